#pragma once

#include <QDialog>

#include <memory>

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

    // Whether the window has been painted since it was last shown.
    bool isPainted() const { return m_painted; }

    QLabel* Label1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* Command1 = nullptr;

    // The product picture: a card index book with letter tabs, and the bell
    // of the program's name.
    static QPixmap productPicture();

signals:
    // Closed by OK or by start-up.
    void closed();

public slots:
    // Esc and the window manager's close do not close it: it has no cancel
    // button and no close box.
    void reject() override {}

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Command1_Click();

    bool m_painted = false;
};

// Start-up's splash: the window is shown at once, without waiting for it.
// The window manager maps it while the main window is being built.
std::unique_ptr<Form22> ShowSplash();

// Start-up's showing of the main window, with the splash around it: the
// splash is painted, `form` loads and is shown, and the splash is unloaded.
void LoadWithSplash(Form1& form, std::unique_ptr<Form22> splash);
