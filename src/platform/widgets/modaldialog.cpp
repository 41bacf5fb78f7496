#include "platform/widgets/modaldialog.h"

#include "platform/widgets/activation.h"
#include "platform/widgets/frameplace.h"
#include "platform/widgets/twips.h"
#include "platform/widgets/windowbuttons.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

ModalDialog::ModalDialog(QWidget* owner) : QDialog(nullptr), m_owner(owner)
{
    setWindowFlags(Qt::Dialog);
    WindowButtons::set(this, WindowButtons::None);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

int ModalDialog::showModal()
{
    winId(); // the window handle must exist to be stacked over the owner
    if (m_owner && m_owner->window()->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(m_owner->window()->windowHandle());
    const int result = exec();
    Activation::giveBack(m_owner);
    return result;
}

void ModalDialog::setClientSizeTwips(int width, int height)
{
    setFixedSize(Twips::toPixels(width), Twips::toPixels(height));
}

void ModalDialog::moveToTwips(int left, int top)
{
    delete m_placement;
    m_placement = new FramePlacement(this, QPoint(Twips::toPixels(left), Twips::toPixels(top)));
}

void ModalDialog::reject()
{
    // Esc: only a named cancel button answers it.
    if (m_cancel && m_cancel->isVisible() && m_cancel->isEnabled())
        m_cancel->click();
}

void ModalDialog::changeEvent(QEvent* event)
{
    // A modal dialog has no minimise button, but some window managers offer
    // one all the same; minimised, it would take its owner out of sight
    // with it and leave no way back. It comes back at once.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
    QDialog::changeEvent(event);
}

void ModalDialog::closeEvent(QCloseEvent* event)
{
    // There is no close box; a close from outside must not drop what was
    // typed. The dialog's own buttons close it through done().
    event->ignore();
}
