#include "printing/form8.h"

#include "mainwindow/controls.h"
#include "mainwindow/mainview.h"
#include "platform/widgets/framebox.h"
#include "platform/widgets/messagebox.h"
#include "platform/widgets/twips.h"
#include "printing/printoptions.h"
#include "printing/printrun.h"
#include "printing/stylepictures.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace {

int centred(int ownerStart, int ownerSize, int size)
{
    return ownerStart + int(std::nearbyint((ownerSize - double(size)) / 2));
}

} // namespace

Form8::Form8(MainView& main) : ModalDialog(main.ownerWindow()), m_main(main)
{
    build();

    // Load.
    m_main.ownerWindow()->setEnabled(false);
    ResetPrintOptions();
    if (m_main.currentTab() == MainView::NoTab) {
        Option1[1]->setEnabled(false);
        Option1[2]->setEnabled(false);
    }
    if (!m_main.entryShown())
        Option1[2]->setEnabled(false);
    moveToTwips(centred(m_main.leftTwips(), m_main.widthTwips(), DesignedWidth),
                centred(m_main.topTwips(), m_main.heightTwips(), DesignedHeight));
}

void Form8::build()
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Print Options"));
    setFont(windowFont());
    setClientSizeTwips(DesignedWidth, DesignedHeight);
    const QFont font = regularFont();

    const auto frame = [this, &font](const char* name, const char* caption) {
        auto* f = new FrameBox(QLatin1String(caption), this);
        f->setObjectName(QLatin1String(name));
        f->setFont(font);
        return f;
    };
    const auto button = [&font](QWidget* parent, const char* name, const char* caption) {
        auto* b = new QPushButton(QLatin1String(caption), parent);
        b->setObjectName(QLatin1String(name));
        b->setFont(font);
        return b;
    };
    const auto label = [&font](QWidget* parent, const char* name, const QString& caption) {
        auto* l = new QLabel(caption, parent);
        l->setObjectName(QLatin1String(name));
        l->setFont(font);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    };
    const auto option = [&font](QWidget* parent, const QString& name, const char* caption) {
        auto* o = new QRadioButton(QLatin1String(caption), parent);
        o->setObjectName(name);
        o->setFont(font);
        return o;
    };

    Frame2 = frame("Frame2", "Choose what to print:");
    Twips::place(Frame2, 135, 120, 3300, 1575);
    const char* const whats[3] = {"Complete", "Current Tab", "Current Entry"};
    for (int i = 0; i < 3; ++i) {
        Option1[i] = option(Frame2, QStringLiteral("Option1_%1").arg(i), whats[i]);
        Twips::place(Option1[i], 225, 300 + 420 * i, 2000, 255);
    }
    Option1[0]->setChecked(true);

    Frame3 = frame("Frame3", "Choose which printing style to use:");
    Twips::place(Frame3, 135, 1860, 3300, 1875);
    Image1 = new ImageBox(Frame3, QStringLiteral("Image1"));
    Twips::place(Image1, 720, 420, 570, 645);
    Image1->setPicture(LongViewPicture(Image1->size()));
    Option2 = option(Frame3, QStringLiteral("Option2"), "");
    Twips::place(Option2, 900, 1080, 330, 255);
    Label2 = label(Frame3, "Label2", QStringLiteral("Long view"));
    Twips::place(Label2, 585, 1320, 960, 255);
    Image2 = new ImageBox(Frame3, QStringLiteral("Image2"));
    Twips::place(Image2, 1890, 420, 570, 645);
    Image2->setPicture(ListViewPicture(Image2->size()));
    Option3 = option(Frame3, QStringLiteral("Option3"), "");
    Twips::place(Option3, 2070, 1080, 330, 255);
    Label3 = label(Frame3, "Label3", QStringLiteral("Short/list view"));
    Twips::place(Label3, 1800, 1320, 960, 375);
    Option3->setChecked(true);
    // Captionless buttons: a screen reader reads them by their labels.
    Option2->setAccessibleName(Label2->text());
    Option3->setAccessibleName(Label3->text());

    Command1 = button(this, "Command1", "Print");
    Twips::place(Command1, 3645, 240, 1140, 375);
    Command2 = button(this, "Command2", "Cancel");
    Twips::place(Command2, 3645, 660, 1140, 375);
    Check2 = new QCheckBox(QStringLiteral("Print to file"), this);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check2->setFont(font);
    Twips::place(Check2, 3645, 1320, 1185, 375);

    // The second page lies over all of the first one.
    Frame1 = frame("Frame1", "List Options");
    Frame1->setAutoFillBackground(true); // it hides what lies beneath
    Twips::place(Frame1, 45, 60, 4875, 3735);
    Label1 = label(Frame1, "Label1",
                   QStringLiteral("Choose what to include in the list. You will only be allowed "
                                  "to choose 4 things"));
    Twips::place(Label1, 630, 300, 3660, 435);
    const ListTicks ticks = DefaultListTicks();
    for (int i = 0; i < ListFieldCount; ++i) {
        auto* box = new QCheckBox(ListFieldCaption(i), Frame1);
        box->setObjectName(QStringLiteral("Check1_%1").arg(FirstListBox + i));
        box->setFont(font);
        box->setChecked(ticks[i] == 1);
        // Fields 0 to 6 in the left column, 7 to 11 in the right one.
        if (i < 7)
            Twips::place(box, 720, 900 + 300 * i, 1815, 255);
        else
            Twips::place(box, 2565, 900 + 300 * (i - 7), 1815, 255);
        ListBoxes[i] = box;
    }
    Command4 = button(Frame1, "Command4", "OK");
    Twips::place(Command4, 2295, 3120, 1140, 375);
    Command4->setDefault(true);
    Command3 = button(Frame1, "Command3", "Cancel");
    Twips::place(Command3, 3555, 3120, 1140, 375);
    // Esc and Enter answer only while the page is shown.
    setCancelButton(Command3);
    Frame1->hide();
    Frame1->raise();

    for (int i = 0; i < 3; ++i)
        connect(Option1[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                Option1_Click(i);
        });
    for (int i = 0; i < ListFieldCount; ++i)
        connect(ListBoxes[i], &QCheckBox::clicked, this,
                [this, i] { Check1_Click(FirstListBox + i); });
    connect(Check2, &QCheckBox::clicked, this, &Form8::Check2_Click);
    connect(Command1, &QPushButton::clicked, this, &Form8::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form8::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form8::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form8::Command4_Click);
}

void Form8::Option1_Click(int index)
{
    // The entry on the card is printed in the long view only.
    const bool list = index != 2;
    Image2->setVisible(list);
    Option3->setVisible(list);
    Label3->setVisible(list);
    if (list)
        Option3->setChecked(true);
    else
        Option2->setChecked(true);
}

void Form8::Check1_Click(int index)
{
    if (index < FirstListBox || index >= FirstListBox + ListFieldCount)
        return;
    int ticked = 0;
    for (QCheckBox* box : ListBoxes)
        ticked += box->isChecked() ? 1 : 0;
    if (ticked > 4)
        ListBoxes[index - FirstListBox]->setChecked(false);
}

void Form8::Check2_Click()
{
    PrintToFile = Check2->isChecked();
}

void Form8::Command1_Click()
{
    // The printer's fonts are asked only when it is printed on.
    if (!PrintToFile && !ChoosePrinterFont(this)) {
        done(Rejected);
        return;
    }
    if (!Option2->isChecked()) {
        PrintStyle = 2;
        showListOptions();
        return;
    }
    PrintStyle = 1;
    startRun();
    done(Accepted);
}

void Form8::showListOptions()
{
    // What lies under the page must not take the keys either.
    for (QWidget* covered : {static_cast<QWidget*>(Frame2), static_cast<QWidget*>(Frame3),
                             static_cast<QWidget*>(Command1), static_cast<QWidget*>(Command2),
                             static_cast<QWidget*>(Check2)})
        covered->setEnabled(false);
    Frame1->show();
    Frame1->raise();
    ListBoxes[0]->setFocus();
}

void Form8::Command2_Click()
{
    done(Rejected);
}

void Form8::Command3_Click()
{
    done(Rejected);
}

void Form8::Command4_Click()
{
    for (int i = 0; i < ListFieldCount; ++i)
        ListFields[i] = ListBoxes[i]->isChecked() ? 1 : 0;
    startRun();
    done(Accepted);
}

void Form8::startRun()
{
    PrintResult result = PrintResult::Done;
    if (Option1[0]->isChecked())
        result = PrintAllEntries(m_main, this);
    else if (Option1[1]->isChecked())
        result = PrintCurrentTab(m_main, this);
    else
        result = PrintCurrentEntry(m_main, this);
    if (PrintToFile && result == PrintResult::Done)
        MessageBox::ask(this,
                        QStringLiteral("Printed to file 'quintprn.txt' in Quintabells's home "
                                       "directory."),
                        MessageBox::Buttons::Ok, MessageBox::Icon::None);
}

void Form8::done(int result)
{
    // Unload.
    if (!m_unloaded) {
        m_unloaded = true;
        m_main.ownerWindow()->setEnabled(true);
    }
    ModalDialog::done(result);
}

void ShowPrintDialog(MainView& main)
{
    Form8 dialog(main);
    dialog.showModal();
}
