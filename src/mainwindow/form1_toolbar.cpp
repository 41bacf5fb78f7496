// The toolbar buttons, the menus' opening and sorting, the mouse tips and
// the F1 key.
#include "mainwindow/form1.h"

#include "mainwindow/controls.h"
#include "platform/widgets/helpviewer.h"
#include "platform/widgets/messagebox.h"
#include "storage/entrystore.h"
#include "storage/settings.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

namespace {

// The looks kept in elements 1 to 3 of each button.
constexpr int Normal = 1;
constexpr int Pressed = 2;

// What each button runs: a File command number, or Edit's Copy....
struct ToolCommand
{
    bool edit;
    int index;
};
constexpr ToolCommand ToolCommands[6] = {
    {false, 0}, // NuButton: New
    {false, 1}, // OpButton: Open
    {false, 6}, // PrButton: Print...
    {false, 4}, // FnButton: Find...
    {true, 0},  // CpButton: Copy...
    {false, 2}, // DelButton: Delete
};

const char* const ToolTips[6] = {
    "Create a new entry",
    "Open the displayed entry for editing",
    "Print entries",
    "Find specific entries",
    "Copy the displayed entry in to the Windows clipboard",
    "Delete displayed entry",
};

bool needsEntry(int button)
{
    return button == Form1::OpButton || button == Form1::CpButton || button == Form1::DelButton;
}

// Sets the tip of the surface under the mouse. A move that reaches a surface
// from a child passed it on (a line edit, a list, a text box): that child is
// what is under the mouse, and it leaves the tip alone. Every move stops at
// the first surface, so a button's tip is not cleared by the strip beneath.
class TipSurfaces : public QObject
{
public:
    explicit TipSurfaces(Form1& form) : QObject(&form), m_form(form) {}

    void add(QWidget* surface, const QString& tip)
    {
        surface->setMouseTracking(true);
        surface->installEventFilter(this);
        m_tips.insert(surface, tip);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseMove)
            return false;
        const auto found = m_tips.constFind(watched);
        if (found == m_tips.constEnd())
            return false;
        const auto* surface = static_cast<QWidget*>(watched);
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Setting the same text again would only repaint the label.
        if (!surface->childAt(at) && m_form.StatusLabel->text() != *found)
            m_form.ShowTip(*found);
        return true;
    }

private:
    Form1& m_form;
    QHash<const QObject*, QString> m_tips;
};

// F1 in any window of the program opens the help at that window's context.
class HelpKey : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Key presses reach the window handle first and then the widget with
        // the focus: act on the widget's only.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        // A held key or a key pressed over the help's own message opens no
        // second one.
        if (!key->isAutoRepeat() && !m_busy) {
            m_busy = true;
            HelpViewer::showHelp(helpWindow(static_cast<QWidget*>(watched)));
            m_busy = false;
        }
        return true;
    }

private:
    // An open menu is a window of its own; the help is that of its owner.
    static QWidget* helpWindow(QWidget* widget)
    {
        QWidget* window = widget->window();
        while (window->windowType() == Qt::Popup && window->parentWidget())
            window = window->parentWidget()->window();
        return window;
    }

    bool m_busy = false;
};

} // namespace

void Form1::connectCommands()
{
    for (int b = 0; b < 6; ++b) {
        ImageBox* button = toolButtons[b][0];
        button->setAccess(ImageBox::Access::Button);
        button->setAccessibleName(QLatin1String(ToolTips[b]));
        connect(button, &ImageBox::pressed, this, [this, b] { ToolButton_MouseDown(b); });
        connect(button, &ImageBox::released, this, [this, b] { ToolButton_MouseUp(b); });
        connect(button, &ImageBox::doubleClicked, this, [this, b] { ToolButton_DblClick(b); });
        connect(button, &ImageBox::clicked, this, [this, b] { ToolButton_Click(b); });
    }

    connect(FileMenu, &QMenu::aboutToShow, this, &Form1::FileMenu_Open);
    connect(EditMenu, &QMenu::aboutToShow, this, &Form1::EditMenu_Open);
    for (int k = 0; k < 7; ++k)
        connect(mnuSortBy[k], &QAction::triggered, this, [this, k] { mnuSortBy_Click(k); });
    for (int i : {0, 2})
        connect(mnuHelp[i], &QAction::triggered, this, [this, i] { mnuHelp_Click(i); });

    auto* tips = new TipSurfaces(*this);
    for (int b = 0; b < 6; ++b)
        tips->add(toolButtons[b][0], QLatin1String(ToolTips[b]));
    QWidget* const blank[] = {m_central, Picture1, Picture1->client(), MotherFrame, Picture3,
                              Picture4,  Frame3};
    for (QWidget* surface : blank)
        tips->add(surface, QString());
    for (PictureBox* tab : Picture2)
        tips->add(tab, QString());

    qApp->installEventFilter(new HelpKey(this));
}

// --- Toolbar ----------------------------------------------------------------

void Form1::showLook(int button, int element)
{
    toolButtons[button][0]->setPicture(toolButtons[button][element]->picture());
}

// Open, Copy and Delete keep their greyed look and do nothing while no entry
// is shown; ShowEntryButtons gives them that look.

void Form1::ToolButton_MouseDown(int button)
{
    if (needsEntry(button) && !EntryShown)
        return;
    showLook(button, Pressed);
}

void Form1::ToolButton_MouseUp(int button)
{
    if (needsEntry(button) && !EntryShown)
        return;
    showLook(button, Normal);
}

void Form1::ToolButton_DblClick(int button)
{
    if (needsEntry(button) && !EntryShown)
        return;
    // The click has run the command already; New and Find look pressed again
    // until the button is let go, the others stay raised.
    showLook(button, button == NuButton || button == FnButton ? Pressed : Normal);
}

void Form1::ToolButton_Click(int button)
{
    if (needsEntry(button) && !EntryShown)
        return;
    // The same handlers as the menu items, called directly: the items'
    // enabled state is only set while their menu opens.
    const ToolCommand& command = ToolCommands[button];
    if (command.edit)
        mnuEdit_Click(command.index);
    else
        mnuFile_Click(command.index);
}

// --- Menus ------------------------------------------------------------------

void Form1::FileMenu_Open()
{
    mnuFile[1]->setEnabled(EntryShown);
    mnuFile[2]->setEnabled(EntryShown);
}

void Form1::EditMenu_Open()
{
    mnuEdit[0]->setEnabled(EntryShown);
}

void Form1::mnuSortBy_Click(int index)
{
    // Kept in memory; the settings file gets it at exit.
    qbsettings::sortkey = qint16(index);
    if (StoreResult r = LoadIndex(qbsettings::sortkey); !r)
        MessageBox::ask(this, r.reason, MessageBox::Buttons::Ok, MessageBox::Icon::Warning);
    FillEntryList();
}

void Form1::mnuHelp_Click(int index)
{
    switch (index) {
    case 0: {
        // As if the user had pressed F1 here: the key's handler opens the help.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(this, &press);
        QCoreApplication::sendEvent(this, &release);
        break;
    }
    case 2:
        ShowAbout();
        break;
    default:
        break;
    }
}
