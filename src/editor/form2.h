#pragma once

#include "platform/widgets/modaldialog.h"

#include <QString>

#include <array>

class MainView;
class ImageBox;
class MultiLineTextBox;
class TextBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The entry editor: one box per field of an entry, in New mode (adds an
// entry) or Open mode (replaces the entry on the main window's card).
class Form2 : public ModalDialog
{
    Q_OBJECT
public:
    enum class Mode { New, Open };

    // Loads a fresh editor over `main`, which stays disabled until it goes.
    // A help context of 0 leaves the window without one.
    Form2(MainView& main, Mode mode, int helpContext);
    ~Form2() override;

    // After OK in New mode: the user asked for another new entry.
    bool wantsAnother() const { return m_another; }

    // The boxes, by their names: Text[1] to Text[15].
    std::array<TextBox*, 16> Text{};
    QString Text16; // the comments while the editor is open
    QLabel* Label12 = nullptr;
    ImageBox* Image1 = nullptr;
    ImageBox* Image2 = nullptr;
    QPushButton* Command1 = nullptr; // OK
    QPushButton* Command2 = nullptr; // Cancel
    QPushButton* Command3 = nullptr; // Comments...
    QGroupBox* Frame1 = nullptr;
    MultiLineTextBox* Text17 = nullptr;
    QPushButton* Command4 = nullptr; // the panel's Cancel
    QPushButton* Command5 = nullptr; // the panel's OK

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();

public slots:
    void done(int result) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void fillFromCurrentEntry();
    void fillCurrentEntry() const;
    // The first box whose text the data file cannot hold, with a message
    // naming it; empty when all can be stored. *box is that box's number,
    // 0 for the comments.
    QString unstorableField(int* box) const;
    // Selects the first place of `character` in the comments panel.
    void selectInPanel(const QString& character);
    bool saveNew();
    bool saveChanged();
    // The stored text of telephone field `field` (0 to 2) from its boxes.
    QString telephoneText(int field) const;
    // The comments as the panel holds them, with CR LF line ends.
    QString panelText() const;

    MainView& m_main;
    bool m_another = false;

    // An opened entry's telephone texts and what their boxes were given: a
    // text the boxes cannot give back whole is stored as it was until the
    // user changes one of its boxes.
    struct ShownTelephone
    {
        bool opened = false;
        QString stored, area, number;
    };
    std::array<ShownTelephone, 3> m_telephones;
    QString m_panelShown; // what the comments panel was opened with
};

// A stored telephone text "(" + area code + ")" + number, split into its two
// boxes. Returns true when "(" + area + ")" + number gives the text back.
bool SplitTelephone(const QString& stored, QString* area, QString* number);
