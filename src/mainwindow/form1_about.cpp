// Help > About: the about window, which also serves as the splash screen.
#include "mainwindow/form1.h"

#include "mainwindow/form22.h"
#include "platform/widgets/activation.h"

void Form1::ShowAbout()
{
    if (!m_form22) {
        // Owned by the main window: it closes with it and never keeps the
        // program running.
        m_form22 = new Form22(this);
        m_form22->setAttribute(Qt::WA_DeleteOnClose);
        // The window manager need not give the activation back.
        connect(m_form22, &Form22::closed, this, [this] {
            if (isEnabled())
                Activation::giveBack(this);
        });
    }
    m_form22->showAbout();
}

Form22* Form1::aboutWindow() const
{
    return m_form22;
}
