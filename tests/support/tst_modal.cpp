// The helper that acts on modal dialogs: a dialog its actions leave open, or
// that a test leaves open, fails the test at once and by name instead of
// holding exec() until the timeout; a wait left over from one test never
// acts on the next test's dialog.
#include "modal.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTest>
#include <QTimer>

class TestModal : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { cleanupModals(); }

    void leftOpenFailsByName_data();
    void leftOpenFailsByName();
    void pendingWaitEndsWithItsTest();
    void closedByTheActionsPasses();

    // Run only in a child process by leftOpenFailsByName.
    void leftOpenAfterActions();
    void leftOpenAtTheEnd();
};

namespace {

bool inChild()
{
    return qEnvironmentVariableIsSet("QB_MODAL_CHILD");
}

} // namespace

void TestModal::leftOpenFailsByName_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("told");
    QTest::newRow("after the actions")
        << "leftOpenAfterActions"
        << "the dialog Probe (QDialog, \"Kept open\") was left open after the test's actions";
    QTest::newRow("when the test ended")
        << "leftOpenAtTheEnd"
        << "the dialog Probe (QDialog, \"Kept open\") was left open when the test ended";
}

void TestModal::leftOpenFailsByName()
{
    if (inChild())
        QSKIP("in the child");
    QFETCH(QString, function);
    QFETCH(QString, told);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QB_MODAL_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {function});
    QVERIFY(child.waitForStarted());
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        QFAIL(qPrintable("the test did not end: " + QString::fromUtf8(child.readAll())));
    }
    const QString out = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 1,
             qPrintable(out));
    QVERIFY2(out.contains(told), qPrintable(out));
}

void TestModal::pendingWaitEndsWithItsTest()
{
    // A wait whose dialog never came, then the end of its test ...
    bool ran = false;
    onNextModal([&](QWidget* dialog) {
        ran = true;
        static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
    });
    cleanupModals();
    // ... and the next test's dialog: only its own code closes it.
    QDialog next;
    QTimer::singleShot(300, &next, [&] { next.done(QDialog::Accepted); });
    QCOMPARE(next.exec(), int(QDialog::Accepted));
    QVERIFY(!ran);
}

void TestModal::closedByTheActionsPasses()
{
    QDialog d;
    QTimer closer;
    onNextModal([&](QWidget*) {
        // A close the actions only set going, a moment later.
        closer.setSingleShot(true);
        connect(&closer, &QTimer::timeout, &d, &QDialog::accept);
        closer.start(200);
    });
    QCOMPARE(d.exec(), int(QDialog::Accepted));
}

void TestModal::leftOpenAfterActions()
{
    if (!inChild())
        QSKIP("run by leftOpenFailsByName");
    QDialog d;
    d.setObjectName(QStringLiteral("Probe"));
    d.setWindowTitle(QStringLiteral("Kept open"));
    // Actions that stop early, as at a failed check.
    onNextModal([](QWidget*) {});
    d.exec();
}

void TestModal::leftOpenAtTheEnd()
{
    if (!inChild())
        QSKIP("run by leftOpenFailsByName");
    auto* d = new QDialog;
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setObjectName(QStringLiteral("Probe"));
    d->setWindowTitle(QStringLiteral("Kept open"));
    d->open();
    QTRY_VERIFY(QApplication::activeModalWidget() == d);
}

QTEST_MAIN(TestModal)
#include "tst_modal.moc"
