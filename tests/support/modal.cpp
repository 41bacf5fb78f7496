#include "modal.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

// How long a dialog may take to close once the actions are done: a close
// that the actions only set going comes within this.
constexpr int CloseGraceMs = 3000;

// The pending waits of onNextModal(), so that cleanupModals() can end those
// of a test that is over: a wait that outlived its test would run its
// actions, and the references they hold, on the next test's dialog.
QList<QPointer<QTimer>>& pending()
{
    static QList<QPointer<QTimer>> timers;
    return timers;
}

void forget(QTimer* timer)
{
    timer->stop();
    pending().removeAll(timer);
    timer->deleteLater();
}

QString describe(const QWidget* w)
{
    return QStringLiteral("%1 (%2, \"%3\")")
        .arg(w->objectName().isEmpty() ? QStringLiteral("a window") : w->objectName(),
             QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
}

void close(QWidget* w)
{
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->done(QDialog::Rejected);
    else
        w->close();
}

// Fails the running test: `w` was left open; then closes it.
void failLeftOpen(QWidget* w, const char* when)
{
    const QByteArray message =
        (QStringLiteral("the dialog %1 was left open %2").arg(describe(w), QLatin1String(when)))
            .toUtf8();
    QTest::qFail(message.constData(), __FILE__, __LINE__);
    close(w);
}

// Polls until `dialog` has closed; fails the test and closes it when it
// is still open after the grace.
void awaitClose(QPointer<QWidget> dialog)
{
    auto* timer = new QTimer(qApp);
    pending().append(timer);
    const QDeadlineTimer deadline(CloseGraceMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, dialog, deadline] {
        if (!dialog || !dialog->isVisible()) {
            forget(timer);
            return;
        }
        if (deadline.hasExpired()) {
            forget(timer);
            failLeftOpen(dialog, "after the test's actions");
        }
    });
    timer->start(10);
}

} // namespace

void onNextModal(std::function<void(QWidget* dialog)> actions, int timeoutMs)
{
    // Polls from the event loop: exec() has started when the modal widget is
    // there and shown.
    auto* timer = new QTimer(qApp);
    pending().append(timer);
    const QDeadlineTimer deadline(timeoutMs);
    // Held weakly: a new dialog may take the place of one that has gone.
    const QPointer<QWidget> before = QApplication::activeModalWidget();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, before, actions] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != before && modal->isVisible()) {
            forget(timer);
            const QPointer<QWidget> dialog = modal;
            actions(modal);
            if (dialog && dialog->isVisible())
                awaitClose(dialog);
            return;
        }
        if (deadline.hasExpired()) {
            forget(timer);
            qWarning("no modal dialog opened");
        }
    });
    timer->start(10);
}

void cleanupModals()
{
    for (const QPointer<QTimer>& timer : QList<QPointer<QTimer>>(pending()))
        if (timer)
            forget(timer);
    pending().clear();
    for (int i = 0; i < 10; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        failLeftOpen(modal, "when the test ended");
        QApplication::processEvents();
    }
}
