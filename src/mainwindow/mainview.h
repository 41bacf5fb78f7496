#pragma once

#include <QStringList>
#include <QtGlobal>

class QWidget;
struct StoreResult;

// What the dialogs and the print runs may see of the main window and ask of
// it: its place (to centre on it), the open tab, the entry on the card, the
// lines its list shows, and the few things they make it do. The main window
// implements it; a test of a dialog may give a fake one.
class MainView
{
public:
    static constexpr qint16 SearchTab = 27; // "?"
    static constexpr qint16 NoTab = 28;

    virtual ~MainView() = default;

    // The window the dialogs belong to: the owner of their message boxes and
    // what they disable while they are open.
    virtual QWidget* ownerWindow() = 0;
    // Its place and size in twips: Top and Left of its frame, and the client
    // area below the menu bar.
    virtual int topTwips() const = 0;
    virtual int leftTwips() const = 0;
    virtual int widthTwips() const = 0;
    virtual int heightTwips() const = 0;

    virtual qint16 currentTab() const = 0;
    virtual bool entryShown() const = 0;
    // The index row of the entry on the card (valid while entryShown()).
    virtual qint16 currentRow() const = 0;
    virtual void setCurrentRow(qint16 row) = 0;
    // The lines of the entry list, top to bottom.
    virtual QStringList listLines() const = 0;

    // Opens (or closes, when it is open) a tab and gathers its entries.
    virtual void gatherTab(qint16 tab) = 0;
    // Fills the list of the open tab again and empties the card.
    virtual void fillEntryList() = 0;

    // Tells a failed read of the book over `asker` (the owner window when
    // null). When the book was changed by another program, the list is
    // filled again first, the tab kept and the card left empty.
    virtual void tellReadFailure(const StoreResult& r, QWidget* asker = nullptr) = 0;
    // Whether the entry on the card may still be acted on: the book is still
    // the one it was read from; else told as tellReadFailure does.
    virtual bool cardIsCurrent(QWidget* asker = nullptr) = 0;
};
