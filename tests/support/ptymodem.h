#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal standing in for a modem: the program writes to its slave
// side by the device path, the test reads what arrived from the master side.
// The slave is left in the kernel's default line settings (output processing
// on), as a serial port is after boot.
class PtyModem
{
public:
    PtyModem();
    ~PtyModem();
    PtyModem(const PtyModem&) = delete;
    PtyModem& operator=(const PtyModem&) = delete;

    bool isOpen() const { return m_master >= 0; }
    QString path() const { return m_path; }
    int slave() const { return m_slave; }

    // What arrived since the last call: waits up to `waitMs` for the first
    // byte, then reads until the line is quiet.
    QByteArray received(int waitMs = 500);

    // Makes the line take nothing more: its buffer filled and left unread,
    // or its output stopped as by flow control.
    void fillBuffer();
    void stopOutput();
    void resumeOutput();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};
