#include "modal.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

void onNextModal(std::function<void(QWidget* dialog)> actions, int timeoutMs)
{
    // Polls from the event loop: exec() has started when the modal widget is
    // there and shown.
    auto* timer = new QTimer(qApp);
    auto elapsed = std::make_shared<int>(0);
    // Held weakly: a new dialog may take the place of one that has gone.
    const QPointer<QWidget> before = QApplication::activeModalWidget();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, elapsed, before, actions, timeoutMs] {
        *elapsed += 10;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != before && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            actions(modal);
            return;
        }
        if (*elapsed > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            qWarning("no modal dialog opened");
        }
    });
    timer->start(10);
}

void cleanupModals()
{
    for (int i = 0; i < 10; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
        QApplication::processEvents();
    }
}
