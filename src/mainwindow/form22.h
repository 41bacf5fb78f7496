#pragma once

#include <QDialog>

class Form1;
class QLabel;
class QPushButton;

// The about window, also shown as the splash screen while the program
// starts: borderless, centred on the screen and kept above other windows.
// It is never modal; only the about window shows its OK button.
class Form22 : public QDialog
{
    Q_OBJECT
public:
    static constexpr int DesignedWidth = 6795;  // twips
    static constexpr int DesignedHeight = 4170; // twips

    // Loads the window (topmost, centred), not yet shown. `owner`, when
    // given, keeps it in front of that window and deletes it with it.
    explicit Form22(QWidget* owner = nullptr);

    // The about role: shows the window and then its OK button.
    void showAbout();

    QLabel* Label1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* Command1 = nullptr;

    // The product picture, drawn in code.
    static QPixmap productPicture();

signals:
    // Closed by OK or by start-up.
    void closed();

public slots:
    // Esc and the window manager's close do not close it: it has no cancel
    // button and no close box.
    void reject() override {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Command1_Click();
};

// Start-up's showing of the main window, with the splash around it: the
// window is shown and painted, `form` loads and is shown, and the splash is
// unloaded.
void LoadWithSplash(Form1& form);
