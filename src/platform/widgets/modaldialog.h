#pragma once

#include <QDialog>

class FramePlacement;
class QAbstractButton;

// The program's modal dialogs: no parent widget (a disabled main window would
// disable them too), stacked over their owner through its window handle; no
// close box; Esc only where the dialog names a cancel button; the window
// manager's close does nothing.
class ModalDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ModalDialog(QWidget* owner);

    QWidget* owner() const { return m_owner; }

    // The button Esc presses; none by default.
    void setCancelButton(QAbstractButton* button) { m_cancel = button; }

    // Shows the dialog modally over its owner and returns when it closes.
    int showModal();

    // Sets the client area's size in twips (the window manager adds its
    // frame) and fixes it.
    void setClientSizeTwips(int width, int height);

    // Top-left of the frame and client size, in twips, like the owner's.
    void moveToTwips(int left, int top);

public slots:
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_owner;
    QAbstractButton* m_cancel = nullptr;
    FramePlacement* m_placement = nullptr;
};
