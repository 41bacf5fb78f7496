#include "copy/form7.h"

#include "copy/copytext.h"
#include "mainwindow/controls.h"
#include "mainwindow/mainview.h"
#include "platform/widgets/framebox.h"
#include "platform/widgets/twips.h"
#include "platform/widgets/valuecheckbox.h"
#include "storage/entrystore.h"
#include "storage/settings.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace {

struct Part
{
    const char* caption;
    int left;
    int top;
    int width;
};

// By index, which is also the index into CopyOptions.
constexpr Part Parts[9] = {
    {"First Name", 270, 300, 1230},      {"Last Name", 270, 660, 1230},
    {"Middle Initial", 270, 1020, 1455}, {"Full Address", 270, 1380, 1410},
    {"Telephone 1", 2070, 300, 1365},    {"Telephone 2", 2070, 660, 1365},
    {"Fax/Beeper", 2070, 1020, 1320},    {"E-Mail", 2070, 1380, 1230},
    {"Comments", 1215, 1800, 1230},
};

int centred(int ownerStart, int ownerSize, int size)
{
    return ownerStart + int(std::nearbyint((ownerSize - double(size)) / 2));
}

} // namespace

Form7::Form7(MainView& main) : ModalDialog(main.ownerWindow()), m_main(main)
{
    build();

    // Load.
    m_main.ownerWindow()->setEnabled(false);
    for (int k = 0; k < 9; ++k)
        Check1[k]->setValue(CopyOptions[k]);
    if (CopyFormat == 2)
        Option2->setChecked(true);
    else if (CopyFormat == 1)
        Option1->setChecked(true);
    // Captionless buttons: a screen reader reads them by their labels.
    Option1->setAccessibleName(Label3->text());
    Option2->setAccessibleName(Label4->text());
    moveToTwips(centred(m_main.leftTwips(), m_main.widthTwips(), DesignedWidth),
                centred(m_main.topTwips(), m_main.heightTwips(), DesignedHeight));
}

void Form7::build()
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Copy"));
    setFont(windowFont());
    setClientSizeTwips(DesignedWidth, DesignedHeight);
    const QFont font = regularFont();

    Frame1 = new FrameBox(QStringLiteral("Copy what:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFont(font);
    Twips::place(Frame1, 90, 180, 3705, 2175);
    for (int k = 0; k < 9; ++k) {
        Check1[k] = new ValueCheckBox(QLatin1String(Parts[k].caption), Frame1);
        Check1[k]->setObjectName(QStringLiteral("Check1_%1").arg(k));
        Check1[k]->setFont(font);
        Twips::place(Check1[k], Parts[k].left, Parts[k].top, Parts[k].width, 255);
    }

    Frame2 = new FrameBox(QStringLiteral("Format:"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setFont(font);
    Twips::place(Frame2, 90, 2580, 3705, 795);

    // The option buttons carry no caption: their labels stand apart and take
    // no clicks, so only the small buttons choose a layout.
    const auto option = [this, &font](const char* name, int left) {
        auto* button = new QRadioButton(Frame2);
        button->setObjectName(QLatin1String(name));
        button->setFont(font);
        Twips::place(button, left, 300, 240, 255);
        return button;
    };
    const auto label = [this, &font](const char* name, const char* caption, int left, int width) {
        auto* l = new QLabel(QLatin1String(caption), Frame2);
        l->setObjectName(QLatin1String(name));
        l->setFont(font);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        Twips::place(l, left, 240, width, 435);
        return l;
    };
    Option1 = option("Option1", 180);
    Label3 = label("Label3", "Word Processor letterhead", 450, 1455);
    Option2 = option("Option2", 2025);
    Label4 = label("Label4", "Spreadsheet format", 2295, 1095);
    Option1->setChecked(true);

    Command1 = new QPushButton(QStringLiteral("Copy"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFont(font);
    Command1->setDefault(true);
    Twips::place(Command1, 810, 3660, 1095, 375);

    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setFont(font);
    Twips::place(Command2, 2115, 3660, 1095, 375);
    setCancelButton(Command2);

    connect(Command1, &QPushButton::clicked, this, &Form7::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form7::Command2_Click);
}

QString Form7::clipboardText() const
{
    qint16 choices[9];
    for (int k = 0; k < 9; ++k)
        choices[k] = Check1[k]->value();
    return Option2->isChecked() ? SpreadsheetText(CurrentEntry, choices)
                                : LetterheadText(CurrentEntry, choices);
}

void Form7::Command1_Click()
{
    // Nothing is copied from a card whose book another program has changed
    // since: the dialog closes, and the main window shows the book as it is.
    if (const StoreResult r = CheckBookUnchanged(); !r) {
        done(Rejected);
        m_main.tellReadFailure(r);
        return;
    }
    // Plain text only: the clipboard's other formats are replaced with it.
    QGuiApplication::clipboard()->setText(clipboardText(), QClipboard::Clipboard);
    accept();
}

void Form7::Command2_Click()
{
    done(Rejected);
}

void Form7::done(int result)
{
    // Unload.
    if (!m_unloaded) {
        m_unloaded = true;
        for (int k = 0; k < 9; ++k)
            CopyOptions[k] = Check1[k]->value();
        CopyFormat = Option2->isChecked() ? 2 : 1;
        m_main.ownerWindow()->setEnabled(true);
    }
    ModalDialog::done(result);
}

void ShowCopyDialog(MainView& main)
{
    // Without an entry on the card CurrentEntry may hold whatever a search
    // read last: there is nothing to copy.
    if (!main.entryShown())
        return;
    Form7 dialog(main);
    dialog.showModal();
}
