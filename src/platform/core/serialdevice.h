#pragma once

#include <QByteArray>
#include <QString>

// The modem's serial port, reached as a device file. Each line is written on
// its own: the port is opened, written and closed again, so nothing holds it
// between commands.
namespace SerialDevice {

// How long a line may take to leave before the rest is given up.
constexpr int WriteLimitMs = 2000;

// The device file a port name stands for: "COM" + n (an optional ":" after
// it) is /dev/ttyS(n-1); a name that starts with "/" is a device path, taken
// as typed. Any other name stands for no device: the empty text.
QString devicePath(const QString& port);

struct Result
{
    bool ok = false;
    // When not ok: what went wrong, naming the port and the reason.
    QString reason;
    explicit operator bool() const { return ok; }
};

// Opens the port write-only without waiting for a carrier and without making
// it the controlling terminal, writes `bytes` whole and closes it. The line
// settings are left as the device has them, except that a terminal's output
// processing is turned off for the write (it would make every LF a CR LF).
// Whatever has not left within `limitMs` is discarded, so that closing the
// port does not wait for the driver either.
Result writeLine(const QString& port, const QByteArray& bytes, int limitMs = WriteLimitMs);

} // namespace SerialDevice
