// The modem's serial port: which device a port name opens, the bytes as
// they reach a terminal in its default line settings, and the failures.
#include "platform/core/serialdevice.h"
#include "ptymodem.h"
#include "testdir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <termios.h>

class TestSerialDevice : public QObject
{
    Q_OBJECT
private slots:
    void devicePath_data();
    void devicePath();
    void bytesLeaveAsWritten_data();
    void bytesLeaveAsWritten();
    void failuresNameThePort_data();
    void failuresNameThePort();
    void plainFileIsLeftAlone();
    void heldLineGivesUpInTime_data();
    void heldLineGivesUpInTime();
};

void TestSerialDevice::devicePath_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("device");
    QTest::newRow("COM1") << "COM1"
                          << "/dev/ttyS0";
    QTest::newRow("COM2") << "COM2"
                          << "/dev/ttyS1";
    QTest::newRow("COM10") << "COM10"
                           << "/dev/ttyS9";
    QTest::newRow("leading zero") << "COM02"
                                  << "/dev/ttyS1";
    QTest::newRow("colon after it") << "COM3:"
                                    << "/dev/ttyS2";
    QTest::newRow("lower case") << "com4"
                                << "/dev/ttyS3";
    QTest::newRow("path") << "/dev/ttyUSB0"
                          << "/dev/ttyUSB0";
    QTest::newRow("path keeps its case") << "/dev/serial/by-id/Modem-If00"
                                         << "/dev/serial/by-id/Modem-If00";
    QTest::newRow("COM0") << "COM0"
                          << "";
    QTest::newRow("COM alone") << "COM"
                               << "";
    QTest::newRow("sign") << "COM+2"
                          << "";
    QTest::newRow("blank inside") << "COM 2"
                                  << "";
    QTest::newRow("letters") << "COMX"
                             << "";
    QTest::newRow("other name") << "LPT1"
                                << "";
    QTest::newRow("relative name") << "modem"
                                   << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestSerialDevice::devicePath()
{
    QFETCH(QString, port);
    QFETCH(QString, device);
    QCOMPARE(SerialDevice::devicePath(port), device);
}

void TestSerialDevice::bytesLeaveAsWritten_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("dial line") << QByteArray("ATDT(555)1234\r\r\n");
    QTest::newRow("hang-up line") << QByteArray("ATH0\r\r\n");
    QTest::newRow("lone line feed, tab, high byte") << QByteArray("A\nB\tC\xe9\r\r\n");
}

void TestSerialDevice::bytesLeaveAsWritten()
{
    QFETCH(QByteArray, bytes);
    PtyModem modem;
    QVERIFY(modem.isOpen());
    termios before{};
    QCOMPARE(tcgetattr(modem.slave(), &before), 0);
    // The kernel's defaults, which would turn LF into CR LF.
    QVERIFY(before.c_oflag & OPOST);
    QVERIFY(before.c_oflag & ONLCR);

    const SerialDevice::Result r = SerialDevice::writeLine(modem.path(), bytes);
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(modem.received(), bytes);

    // The device's settings are as they were.
    termios after{};
    QCOMPARE(tcgetattr(modem.slave(), &after), 0);
    QCOMPARE(after.c_oflag, before.c_oflag);
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(cfgetospeed(&after), cfgetospeed(&before));
}

void TestSerialDevice::failuresNameThePort_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("empty setting") << "" << QStringList{"No modem port is set"};
    QTest::newRow("no such port name") << "LPT1" << QStringList{"\"LPT1\"", "names no serial port"};
    QTest::newRow("no such device") << "/dev/quintabell-no-such-modem"
                                    << QStringList{"/dev/quintabell-no-such-modem",
                                                   "cannot be opened", "No such file or directory"};
    QTest::newRow("COM port missing")
        << "COM4000" << QStringList{"COM4000 (/dev/ttyS3999)", "No such file or directory"};
    QTest::newRow("a directory") << "/tmp" << QStringList{"/tmp", "cannot be opened"};
}

void TestSerialDevice::failuresNameThePort()
{
    QFETCH(QString, port);
    QFETCH(QStringList, parts);
    const SerialDevice::Result r = SerialDevice::writeLine(port, "ATDT\r\r\n");
    QVERIFY(!r.ok);
    for (const QString& part : parts)
        QVERIFY2(r.reason.contains(part), qPrintable(r.reason));
}

void TestSerialDevice::plainFileIsLeftAlone()
{
    // A path that names a file is no device: writing would overwrite it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("modem.txt"));
    writeBytes(file, "keep these bytes");
    const SerialDevice::Result r = SerialDevice::writeLine(file, "ATDT123\r\r\n");
    QVERIFY(!r.ok);
    QVERIFY2(r.reason.contains(file + QStringLiteral(" is not a device")), qPrintable(r.reason));
    QCOMPARE(readBytes(file), QByteArray("keep these bytes"));
}

void TestSerialDevice::heldLineGivesUpInTime_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("buffer full, never read") << false;
    QTest::newRow("output stopped by flow control") << true;
}

void TestSerialDevice::heldLineGivesUpInTime()
{
    QFETCH(bool, stopped);
    PtyModem modem;
    QVERIFY(modem.isOpen());
    if (stopped)
        modem.stopOutput();
    else
        modem.fillBuffer();

    QElapsedTimer t;
    t.start();
    const SerialDevice::Result r = SerialDevice::writeLine(modem.path(), "ATDT1234\r\r\n", 400);
    const qint64 took = t.elapsed();
    QVERIFY(!r.ok);
    QVERIFY2(r.reason.contains(QStringLiteral("did not take the whole line within 0.4 seconds")),
             qPrintable(r.reason));
    QVERIFY2(took >= 350 && took < 1500, qPrintable(QString::number(took)));

    // Once the line moves again, the next command goes out whole.
    modem.resumeOutput();
    modem.received(200);
    const SerialDevice::Result again = SerialDevice::writeLine(modem.path(), "ATH0\r\r\n");
    QVERIFY2(again.ok, qPrintable(again.reason));
    QVERIFY(modem.received().endsWith("ATH0\r\r\n"));
}

QTEST_GUILESS_MAIN(TestSerialDevice)
#include "tst_serialdevice.moc"
