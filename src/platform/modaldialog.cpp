#include "modaldialog.h"

#include "twips.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QWindow>

ModalDialog::ModalDialog(QWidget* owner) : QDialog(nullptr), m_owner(owner)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

int ModalDialog::showModal()
{
    winId(); // the window handle must exist to be stacked over the owner
    if (m_owner && m_owner->window()->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(m_owner->window()->windowHandle());
    return exec();
}

void ModalDialog::setClientSizeTwips(int width, int height)
{
    setFixedSize(Twips::toPixels(width), Twips::toPixels(height));
}

void ModalDialog::moveToTwips(int left, int top)
{
    move(Twips::toPixels(left), Twips::toPixels(top));
}

void ModalDialog::reject()
{
    // Esc: only a named cancel button answers it.
    if (m_cancel && m_cancel->isVisible() && m_cancel->isEnabled())
        m_cancel->click();
}

void ModalDialog::closeEvent(QCloseEvent* event)
{
    // There is no close box; a close from outside must not drop what was
    // typed. The dialog's own buttons close it through done().
    event->ignore();
}
