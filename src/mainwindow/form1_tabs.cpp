// The letter tabs and the entry list of the main window.
#include "mainwindow/form1.h"

#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/listline.h"
#include "mainwindow/sortedrows.h"
#include "platform/widgets/messagebox.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTimer>

#include <utility>

namespace {

QString TabCaption(int tab)
{
    if (tab < 26)
        return QString(QChar(65 + tab));
    if (tab == 26)
        return QStringLiteral("...");
    if (tab == 27)
        return QStringLiteral("?");
    return QString();
}

} // namespace

void Form1::Picture2_Click(int index)
{
    GatherTab(qint16(index));
}

void Form1::OpenNeighbourTab(int step)
{
    constexpr int Tabs = 28;
    const int next = CurrentTab == NoTab ? (step > 0 ? 0 : Tabs - 1)
                                         : ((CurrentTab + step) % Tabs + Tabs) % Tabs;
    Picture2_Click(next);
}

void Form1::connectTabKeys()
{
    // The keys of a row of tabs elsewhere on the desktop. A window shortcut:
    // it works wherever the focus is in the window, and not while a dialog
    // holds the window disabled.
    const struct
    {
        QKeyCombination keys;
        int step;
    } keys[] = {{Qt::CTRL | Qt::Key_PageDown, 1}, {Qt::CTRL | Qt::Key_PageUp, -1}};
    for (const auto& k : keys) {
        auto* shortcut = new QShortcut(QKeySequence(k.keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        const int step = k.step;
        connect(shortcut, &QShortcut::activated, this, [this, step] { OpenNeighbourTab(step); });
    }
}

void Form1::drawTab(int tab, bool open)
{
    PictureBox* box = Picture2[tab];
    box->setSelected(open);
    if (open)
        box->raise();
    else
        box->lower();
    // The caption is printed again over the old one; the box keeps both.
    box->print(TabCaption(tab), 65, 20, open ? bgr(0x00FF0000) : bgr(0x00000000), windowFont());
}

void Form1::GatherTab(qint16 tab)
{
    EntryShown = false;
    if (tab == CurrentTab) {
        drawTab(tab, false);
        CurrentTab = NoTab;
        FillEntryList();
        return;
    }
    drawTab(CurrentTab, false);
    drawTab(tab, true);
    CurrentTab = tab;
    ShowTip(QStringLiteral("Gathering entries..."));
    FillEntryList();
    ShowTip(QString());
    QCoreApplication::processEvents();
    if (isEnabled())
        Combo1->setFocus();
}

void Form1::clearCard()
{
    for (CardLabel* label : Label1)
        label->clear();
    Text1->clear();
}

void Form1::FillEntryList()
{
    // The list's lines stay until the new ones replace them, with nothing
    // painted in between; a refill with the same lines (a Find of the text
    // the "?" tab shows) keeps the list's items.
    Combo1->clearText();
    clearCard();
    EntryShown = false;
    ShowEntryButtons();

    if (CurrentTab == NoTab) {
        Combo1->clear();
        // A hidden box keeps the focus when no other can take it, and its
        // caret would go on waking the program twice a second: let it go.
        if (QWidget* focus = focusWidget(); focus && Combo1->isAncestorOf(focus))
            focus->clearFocus();
        Combo1->hide();
        Picture4->hide();
        return;
    }
    Combo1->show();
    Picture4->show();

    QStringList lines;
    lines.reserve(EntryCount);
    QString readAgain;
    if (CurrentTab == 27) {
        StoreResult r = SearchEntries(FindText);
        // Changed by another program: the index was read again, and the
        // search runs on it; the user is told once the list is filled.
        if (r.bookChanged) {
            readAgain = r.reason;
            r = SearchEntries(FindText);
        }
        if (!r) {
            Combo1->clear(); // the message is shown over an empty list
            MessageBox::ask(isEnabled() ? this : nullptr, r.reason, MessageBox::Buttons::Ok,
                            MessageBox::Icon::Warning);
        }
    }
    const auto listed = [this](int row) {
        return CurrentTab == 27 ? FoundFlags[row] != 0
                                : TabOfSortKey(EntryIndex[row].SortKey) == CurrentTab;
    };
    // In the order made ahead of time when there is one for the index as it
    // is (the search above may have read it again), else sorted by the list.
    const std::vector<qint16>* order = SortedRows::find(qbsettings::sortkey);
    if (order) {
        for (const qint16 row : *order)
            if (listed(row))
                lines << ListLine(EntryIndex[row], row, qbsettings::sortkey);
    } else {
        for (int row = 1; row <= EntryCount; ++row)
            if (listed(row))
                lines << ListLine(EntryIndex[row], row, qbsettings::sortkey);
    }
    Combo1->setLines(std::move(lines), order != nullptr);
    Label6->setText(QStringLiteral(" %1 entries").arg(Combo1->count()));
    makeSortedRowsLater();
    if (!readAgain.isEmpty())
        MessageBox::ask(isEnabled() ? this : nullptr, readAgain, MessageBox::Buttons::Ok,
                        MessageBox::Icon::Information);
}

void Form1::makeSortedRowsLater()
{
    if (SortedRows::done())
        return;
    if (!m_sortedRowsTimer) {
        m_sortedRowsTimer = new QTimer(this);
        m_sortedRowsTimer->setSingleShot(true);
        connect(m_sortedRowsTimer, &QTimer::timeout, this, [this] {
            if (SortedRows::makeNext(qbsettings::sortkey))
                m_sortedRowsTimer->start(0);
        });
    }
    // A tenth of a second without a fill: the user has stopped for a moment.
    m_sortedRowsTimer->start(100);
}

void Form1::Combo1_GotFocus()
{
    QLineEdit* edit = Combo1->editField();
    edit->deselect();
    edit->setCursorPosition(0);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // The list keeps the keyboard focus while a tab is open: the comments box
    // and the hidden text box hand it straight back.
    if (event->type() == QEvent::FocusIn && (watched == Text1 || watched == Text2)) {
        Combo1->setFocus();
        Combo1_GotFocus();
    }
    return QMainWindow::eventFilter(watched, event);
}

QStringList Form1::listLines() const
{
    QStringList lines;
    const int count = Combo1->count();
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << Combo1->line(i);
    return lines;
}
