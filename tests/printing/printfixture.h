#pragma once

#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "modal.h"
#include "platform/widgets/printer.h"
#include "printing/form8.h"
#include "printing/printrun.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>

#include <functional>

// Stands in for the system's printer while it lives: offers the fonts it is
// given and keeps every line printed, with the font it was printed in.
class RecordingPrinter : public Printer
{
public:
    struct Line
    {
        QString text;
        QString font;
        int size;
    };

    explicit RecordingPrinter(const QStringList& fontList = {QStringLiteral("Liberation Sans"),
                                                             QStringLiteral("Courier New")})
        : fonts(fontList)
    {
        setPrinter(this);
    }
    ~RecordingPrinter() override { setPrinter(nullptr); }

    // What it offers and how it fails.
    QStringList fonts;
    bool noQueue = false;      // no line can be printed
    bool refuseJob = false;    // the job is refused at its end
    bool stoppedQueue = false; // the job is taken, and waits

    // What it was asked.
    int fontQuestions = 0;
    QString font;
    int size = 0;
    QList<Line> lines;   // of the jobs sent and the one under way
    int jobsSent = 0;    // ended and taken by the queue
    int jobsDropped = 0; // abandoned or refused

    QStringList texts() const
    {
        QStringList out;
        for (const Line& l : lines)
            out << l.text;
        return out;
    }

    int fontCount() override
    {
        ++fontQuestions;
        return int(fonts.size());
    }
    QString fontName(int index) override { return fonts.value(index); }
    void setFontName(const QString& name) override { font = name; }
    void setFontSize(int points) override { size = points; }
    bool printLine(const QString& text) override
    {
        if (noQueue) {
            m_error = QStringLiteral("There is no printer to print to.");
            return false;
        }
        m_open = true;
        lines.append({text, font, size});
        return true;
    }
    bool endDoc() override
    {
        m_notice.clear();
        if (!m_open)
            return true;
        m_open = false;
        if (refuseJob) {
            ++jobsDropped;
            m_error = QStringLiteral("The printer refused the print job.");
            return false;
        }
        ++jobsSent;
        if (stoppedQueue)
            m_notice = QStringLiteral("The print job waits in a stopped queue.");
        return true;
    }
    void abandonDoc() override
    {
        if (m_open)
            ++jobsDropped;
        m_open = false;
    }
    QString error() const override { return m_error; }
    QString notice() const override { return m_notice; }

private:
    bool m_open = false;
    QString m_error;
    QString m_notice;
};

// The header's date and time, fixed while it lives.
class FixedClock
{
public:
    explicit FixedClock(const QDateTime& at)
    {
        setPrintClock([this] { return m_at; });
        m_at = at;
    }
    ~FixedClock() { setPrintClock({}); }
    void set(const QDateTime& at) { m_at = at; }

private:
    QDateTime m_at;
};

// Opens the tab `tab` of the window by a click on it.
inline void openTab(Form1& w, int tab)
{
    QTest::mouseClick(w.Picture2[tab], Qt::LeftButton);
}

// Shows entry `line` of the open tab's list on the card.
inline void showLine(Form1& w, int line)
{
    LineList* list = w.Combo1->list();
    QVERIFY(list->count() > line);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRowRect(line).center());
    QVERIFY(w.EntryShown);
}

// Opens the print dialog through File > Print... and runs `actions` on it
// inside its event loop; closes it afterwards if the actions did not.
inline void withPrintDialog(Form1& w, const std::function<void(Form8&)>& actions)
{
    bool ran = false;
    onNextModal([&](QWidget* dialog) {
        ran = true;
        auto* form8 = qobject_cast<Form8*>(dialog);
        QVERIFY(form8);
        actions(*form8);
        if (form8->isVisible())
            form8->done(QDialog::Rejected);
    });
    w.mnuFile[6]->trigger();
    cleanupModals();
    QVERIFY2(ran, "the print dialog did not open");
}

inline void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The choices of a run, made in the dialog as a user makes them.
struct RunChoice
{
    int what = 0; // Option1 index
    bool longView = false;
    bool toFile = false;
    QList<int> toggled{}; // list fields clicked on "List Options", by field index
};

// Makes the choices and presses Print, then OK when the list view asks for
// its fields.
inline void runFromDialog(Form8& d, const RunChoice& c)
{
    if (c.what != 0)
        click(d.Option1[c.what]);
    if (c.longView)
        click(d.Option2);
    if (c.toFile)
        click(d.Check2);
    click(d.Command1);
    if (d.isVisible() && d.Frame1->isVisible()) {
        for (int i : c.toggled)
            click(d.ListBoxes[i]);
        click(d.Command4);
    }
}
