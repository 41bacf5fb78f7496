// The end at the first idle moment that the start's measurement relies on:
// only once the window is painted and nothing waits, with exit code 0, and
// the idle line on stderr holding the wall-clock time of that moment.
#include "platform/widgets/idlequit.h"

#include <QApplication>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace {

qint64 microsecondsSinceEpoch()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class CountingWidget : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Runs the event loop with stderr going to a file; returns the exit code
// and what was written.
int execCapturingStderr(QByteArray* written)
{
    QTemporaryFile file;
    if (!file.open())
        return -1;
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    const int code = QApplication::exec();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    file.seek(0);
    *written = file.readAll();
    return code;
}

} // namespace

class TestIdleQuit : public QObject
{
    Q_OBJECT
private slots:
    void endsOncePaintedAndSaysWhen();
    void keepsRunningWhileTheWindowIsHidden();
};

void TestIdleQuit::endsOncePaintedAndSaysWhen()
{
    CountingWidget window;
    window.resize(200, 100);
    IdleQuit::whenFirstIdle(&window);
    window.show();
    // Work that arrives after the first paint keeps the loop busy a while.
    int ticks = 0;
    QTimer busy;
    busy.setInterval(0);
    QObject::connect(&busy, &QTimer::timeout, [&] {
        if (++ticks == 50)
            busy.stop();
    });
    busy.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(20000);

    const qint64 before = microsecondsSinceEpoch();
    QByteArray written;
    const int code = execCapturingStderr(&written);
    const qint64 after = microsecondsSinceEpoch();

    QCOMPARE(code, 0);
    QVERIFY(window.paints >= 1);
    QCOMPARE(ticks, 50);
    const QList<QByteArray> lines = written.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("idle at "), lines[0].constData());
    bool ok = false;
    const qint64 at = lines[0].mid(8).toLongLong(&ok);
    QVERIFY2(ok, lines[0].constData());
    QVERIFY2(at >= before && at <= after,
             qPrintable(QStringLiteral("%1 not within %2..%3").arg(at).arg(before).arg(after)));
}

void TestIdleQuit::keepsRunningWhileTheWindowIsHidden()
{
    CountingWidget window;
    IdleQuit::whenFirstIdle(&window);
    QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
    QByteArray written;
    QCOMPARE(execCapturingStderr(&written), 7);
    QVERIFY2(!written.contains("idle at"), written.constData());
}

QTEST_MAIN(TestIdleQuit)
#include "tst_idlequit.moc"
