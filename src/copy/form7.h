#pragma once

#include "platform/widgets/modaldialog.h"

#include <QtGlobal>

#include <array>

class MainView;
class ValueCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The copy dialog: puts the entry on the main window's card on the clipboard
// as plain text, in the letterhead or the spreadsheet layout.
class Form7 : public ModalDialog
{
    Q_OBJECT
public:
    static constexpr int DesignedWidth = 3915;  // twips
    static constexpr int DesignedHeight = 4200; // twips

    // Loads the dialog over `main`, which stays disabled until it goes.
    explicit Form7(MainView& main);

    // The text Copy places on the clipboard with the choices shown now.
    QString clipboardText() const;

    void Command1_Click(); // Copy
    void Command2_Click(); // Cancel

    // Controls, by their names.
    QGroupBox* Frame1 = nullptr;
    std::array<ValueCheckBox*, 9> Check1{};
    QGroupBox* Frame2 = nullptr;
    QRadioButton* Option1 = nullptr;
    QLabel* Label3 = nullptr;
    QRadioButton* Option2 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;

public slots:
    // Every way of closing ends here: the choices are kept for the next
    // opening and the main window is enabled before the dialog hides.
    void done(int result) override;

private:
    void build();

    MainView& m_main;
    bool m_unloaded = false;
};

// Edit > Copy...: the copy dialog, shown modally over the main window.
void ShowCopyDialog(MainView& main);
