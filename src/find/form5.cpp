#include "find/form5.h"

#include "find/findpicture.h"
#include "mainwindow/controls.h"
#include "mainwindow/mainview.h"
#include "platform/widgets/framebox.h"
#include "platform/widgets/messagebox.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/twips.h"
#include "platform/widgets/valuecheckbox.h"
#include "storage/search.h"
#include "storage/settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

struct Choice
{
    const char* caption;
    int left;
    int top;
};

// By index, which is also the index into FindOptions; laid out in columns.
constexpr Choice Choices[8] = {
    {"&First Name", 270, 300}, {"&Last Name", 270, 660}, {"&Address", 270, 1020},
    {"&City", 1620, 300},      {"&State", 1620, 660},    {"&Telephones", 1620, 1020},
    {"&E-Mail", 2970, 300},    {"C&omments", 2970, 660},
};

} // namespace

Form5::Form5(MainView& main) : ModalDialog(main.ownerWindow()), m_main(main)
{
    build();

    // Load.
    m_main.ownerWindow()->setEnabled(false);
    for (int k = 0; k < 8; ++k) {
        m_loaded[k] = FindOptions[k];
        m_unchanged[k] = true;
        Check2[k]->setValue(FindOptions[k]);
        connect(Check2[k], &QCheckBox::stateChanged, this, [this, k] { m_unchanged[k] = false; });
    }
    Text1->setText(FindText);
    moveToTwips(m_main.leftTwips() + 200, m_main.topTwips() + 200);
}

void Form5::build()
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Find Entries"));
    setFont(windowFont());
    setClientSizeTwips(DesignedWidth, DesignedHeight);
    const QFont font = regularFont();

    Label1 = new QLabel(QStringLiteral("Loo&k for:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(font);
    Twips::place(Label1, 180, 240, 825, 195);

    Text1 = new TextBox(this); // no typing limit
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFont(font);
    Twips::place(Text1, 1080, 180, 3480, 315);
    Label1->setBuddy(Text1); // Alt+K goes to the text, and the "&" is not shown

    Command1 = new QPushButton(QStringLiteral("Find"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFont(font);
    Command1->setDefault(true);
    Twips::place(Command1, 4815, 180, 1005, 375);

    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setFont(font);
    Twips::place(Command2, 4815, 600, 1005, 375);
    setCancelButton(Command2);

    Frame1 = new FrameBox(QStringLiteral("Look in:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFont(font);
    Twips::place(Frame1, 135, 660, 4515, 1815);

    for (int k = 0; k < 8; ++k) {
        Check2[k] = new ValueCheckBox(QLatin1String(Choices[k].caption), Frame1);
        Check2[k]->setObjectName(QStringLiteral("Check2_%1").arg(k));
        Check2[k]->setFont(font);
        Twips::place(Check2[k], Choices[k].left, Choices[k].top, 1230, 255);
    }

    Command4 = new QPushButton(QStringLiteral("All"), Frame1);
    Command4->setObjectName(QStringLiteral("Command4"));
    Command4->setFont(font);
    Twips::place(Command4, 315, 1380, 1230, 315);

    Command3 = new QPushButton(QStringLiteral("Make Default"), Frame1);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setFont(font);
    Twips::place(Command3, 3060, 1380, 1230, 315);

    Image1 = new ImageBox(this, QStringLiteral("Image1"));
    Image1->setFont(font);
    Twips::place(Image1, 4950, 1380, 735, 600);
    Image1->setPicture(FindPicture(Image1->size()));

    connect(Command1, &QPushButton::clicked, this, &Form5::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form5::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form5::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form5::Command4_Click);
}

qint16 Form5::Check2Value(int k) const
{
    const bool showable = m_loaded[k] >= 0 && m_loaded[k] <= 2;
    if (!showable && m_unchanged[k])
        return m_loaded[k];
    return Check2[k]->value();
}

void Form5::takeOptions()
{
    for (int k = 0; k < 8; ++k)
        FindOptions[k] = Check2Value(k);
}

void Form5::Command1_Click()
{
    FindText = Text1->text();
    FindEveryEntry = false;
    takeOptions();
    // Choosing the tab that is already open would close it. Opening it
    // fills it: the search and its lines run once.
    if (m_main.currentTab() != SearchTab)
        m_main.gatherTab(SearchTab);
    else
        m_main.fillEntryList();
    accept();
}

void Form5::Command2_Click()
{
    done(Rejected);
}

void Form5::Command3_Click()
{
    takeOptions();
    // All eight in one write: the file never holds half of the new defaults.
    SettingValues values;
    for (int k = 0; k < 8; ++k)
        values.append({QStringLiteral("op%1").arg(k), QString::number(FindOptions[k])});
    QString error, warning;
    // Success stays silent; a failure must not pass for saved defaults.
    if (!WriteSettings(QStringLiteral("findsettings"), values, &error, &warning))
        MessageBox::ask(this,
                        QStringLiteral("The default fields to look in could not be saved in the "
                                       "settings file %1 (%2).")
                            .arg(SettingsFileName(), error),
                        MessageBox::Buttons::Ok, MessageBox::Icon::Warning);
    else if (!warning.isEmpty())
        MessageBox::ask(this,
                        QStringLiteral("The default fields to look in were saved, but not yet "
                                       "flushed to disk (%1). If the computer stops now, the "
                                       "defaults before may be found again.")
                            .arg(warning),
                        MessageBox::Buttons::Ok, MessageBox::Icon::Warning);
}

void Form5::Command4_Click()
{
    for (ValueCheckBox* box : Check2)
        box->setValue(1);
}

void Form5::done(int result)
{
    // Unload.
    if (!m_unloaded) {
        m_unloaded = true;
        takeOptions();
        m_main.ownerWindow()->setEnabled(true);
    }
    ModalDialog::done(result);
}

void ShowFindDialog(MainView& main)
{
    Form5 dialog(main);
    dialog.showModal();
}
