#pragma once

#include "platform/widgets/modaldialog.h"

#include <QtGlobal>

#include <array>

class MainView;
class ImageBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The print options dialog: what to print, in which style, to the printer or
// the print file; for the list view a second page, "List Options", where at
// most four fields are ticked. It starts the run and closes.
class Form8 : public ModalDialog
{
    Q_OBJECT
public:
    static constexpr int DesignedWidth = 4980;  // twips
    static constexpr int DesignedHeight = 3870; // twips
    // The list fields' boxes are Check1(12) to Check1(23); Check1(0) to
    // Check1(11), the ticks a run prints, are kept as ListFields.
    static constexpr int FirstListBox = 12;

    // Loads the dialog over `main`, which stays disabled until it goes.
    explicit Form8(MainView& main);

    void Option1_Click(int index); // what to print
    void Check1_Click(int index);  // a list field, by its index 12 to 23
    void Check2_Click();           // Print to file
    void Command1_Click();         // Print
    void Command2_Click();         // Cancel
    void Command3_Click();         // Cancel on "List Options"
    void Command4_Click();         // OK on "List Options"

    // Controls, by their names.
    QGroupBox* Frame2 = nullptr;
    std::array<QRadioButton*, 3> Option1{};
    QGroupBox* Frame3 = nullptr;
    ImageBox* Image1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QLabel* Label2 = nullptr;
    ImageBox* Image2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QCheckBox* Check2 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    std::array<QCheckBox*, 12> ListBoxes{}; // Check1(12 + i) for list field i
    QPushButton* Command4 = nullptr;
    QPushButton* Command3 = nullptr;

public slots:
    // Every way of closing ends here: the main window is enabled before the
    // dialog hides.
    void done(int result) override;

private:
    void build();
    void showListOptions();
    // The run chosen under "Choose what to print:", and the message that the
    // print file got it.
    void startRun();

    MainView& m_main;
    bool m_unloaded = false;
};

// File command 6: the print options dialog, shown modally over the main
// window.
void ShowPrintDialog(MainView& main);
