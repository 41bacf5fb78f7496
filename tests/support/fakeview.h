#pragma once

#include "mainwindow/mainview.h"
#include "storage/storeresult.h"

#include <QStringList>
#include <QWidget>

// A main window as a dialog sees it, without the main window: a plain owner
// window, a place, the state the test gives it, and a record of what the
// dialog asked of it.
class FakeView : public MainView
{
public:
    QWidget owner;
    int top = 0, left = 0, width = 8790, height = 5775; // twips
    qint16 tab = NoTab;
    bool shown = false;
    qint16 row = 0;
    QStringList lines;
    bool current = true; // what cardIsCurrent() answers
    QStringList asked;   // "gather 27", "fill", "row 3", "told: …", "current?"

    QWidget* ownerWindow() override { return &owner; }
    int topTwips() const override { return top; }
    int leftTwips() const override { return left; }
    int widthTwips() const override { return width; }
    int heightTwips() const override { return height; }
    qint16 currentTab() const override { return tab; }
    bool entryShown() const override { return shown; }
    qint16 currentRow() const override { return row; }
    void setCurrentRow(qint16 r) override
    {
        row = r;
        asked << QStringLiteral("row %1").arg(r);
    }
    QStringList listLines() const override { return lines; }
    void gatherTab(qint16 t) override
    {
        tab = tab == t ? NoTab : t;
        asked << QStringLiteral("gather %1").arg(t);
    }
    void fillEntryList() override
    {
        shown = false;
        asked << QStringLiteral("fill");
    }
    void tellReadFailure(const StoreResult& r, QWidget*) override
    {
        asked << QStringLiteral("told: ") + r.reason;
    }
    bool cardIsCurrent(QWidget*) override
    {
        asked << QStringLiteral("current?");
        return current;
    }
};
