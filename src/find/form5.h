#pragma once

#include "platform/widgets/modaldialog.h"

#include <QtGlobal>

#include <array>

class MainView;
class ImageBox;
class ValueCheckBox;
class QGroupBox;
class QLabel;
class TextBox;
class QPushButton;

// The find dialog: the search text and the eight fields to look in. Its
// results go to FindText and FindOptions and show under the "?" tab.
class Form5 : public ModalDialog
{
    Q_OBJECT
public:
    static constexpr int DesignedWidth = 5985;  // twips
    static constexpr int DesignedHeight = 2640; // twips
    static constexpr int SearchTab = 27;

    // Loads the dialog over `main`, which stays disabled until it goes.
    explicit Form5(MainView& main);

    // The value of Check2(k) as the program keeps it: 0 clear, 1 ticked,
    // 2 greyed; or the value it was loaded with, when that was none of these
    // (a hand-edited settings file) and the box has not changed since.
    qint16 Check2Value(int k) const;

    void Command1_Click(); // Find
    void Command2_Click(); // Cancel
    void Command3_Click(); // Make Default
    void Command4_Click(); // All

    // Controls, by their names.
    QLabel* Label1 = nullptr;
    TextBox* Text1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QGroupBox* Frame1 = nullptr;
    std::array<ValueCheckBox*, 8> Check2{};
    QPushButton* Command4 = nullptr;
    QPushButton* Command3 = nullptr;
    ImageBox* Image1 = nullptr;

public slots:
    // Every way of closing ends here: the boxes are taken back into
    // FindOptions and the main window is enabled before the dialog hides.
    void done(int result) override;

private:
    void build();
    void takeOptions();

    MainView& m_main;
    // What each box was loaded with, and whether it still shows that.
    std::array<qint16, 8> m_loaded{};
    std::array<bool, 8> m_unchanged{};
    bool m_unloaded = false;
};

// File command 4: the find dialog, shown modally over the main window.
void ShowFindDialog(MainView& main);
