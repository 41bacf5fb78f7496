// Long random use of the whole program through its windows, each step held
// to an account of the phone book that the test keeps itself (bookmodel.h):
// after every action the data file, the entry list, the count, the card, the
// clipboard and the print file must be what that account says.
//
// The run in the test suite uses a fixed seed. A longer one, by hand:
//   QB_MODEL_SEED=7 QB_MODEL_ACTIONS=100000 ./tst_model
// runs sessions of QB_MODEL_SESSION actions (750 unless set), each with a
// fresh program directory and seed, the first with QB_MODEL_SEED; one whose
// seed leaves 3 when divided by 4 starts with a book about as large as the
// program lists. A session that meets a mismatch stops there and the run
// goes on with the next; the test fails at the end, naming each such
// session's seed and step: that seed with as many actions repeats it.

#include "app/commands.h"
#include "bookmodel.h"
#include "copy/form7.h"
#include "editor/form2.h"
#include "find/form5.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/theme.h"
#include "modal.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/valuecheckbox.h"
#include "printing/form8.h"
#include "printing/printrun.h"
#include "randomtext.h"
#include "scriptedboxes.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "testdir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCollator>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

using MessageBox::Answer;
using MessageBox::Buttons;
using MessageBox::Icon;

namespace {

// Hands each modal dialog that opens to the next handler waiting for one,
// from inside the dialog's own event loop; a dialog nobody waits for is
// noted and closed, so a wrong dialog can never hang the run.
class DialogDispatch : public QObject
{
public:
    using Handler = std::function<void(QWidget*)>;

    DialogDispatch()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &DialogDispatch::poll);
    }

    void start()
    {
        m_stray.clear();
        m_queue.clear();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    void expect(Handler handler) { m_queue.push_back(std::move(handler)); }
    int waiting() const { return int(m_queue.size()); }
    QStringList stray() const { return m_stray; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_current)
            return;
        m_current = modal;
        if (m_queue.empty()) {
            m_stray << modal->objectName();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(QDialog::Rejected);
            else
                modal->close();
            return;
        }
        Handler handler = std::move(m_queue.front());
        m_queue.pop_front();
        const QPointer<QWidget> handled = modal;
        handler(modal);
        // A handler that stopped at a mismatch may leave its dialog open.
        if (handled && handled->isVisible() && handled == QApplication::activeModalWidget()) {
            m_stray << handled->objectName() + QStringLiteral(" (left open)");
            if (auto* dialog = qobject_cast<QDialog*>(handled.data()))
                dialog->done(QDialog::Rejected);
            else
                handled->close();
        }
    }

    QTimer m_timer;
    std::deque<Handler> m_queue;
    QPointer<QWidget> m_current;
    QStringList m_stray;
};

// The boxes of the editor: their typing limits and what kind of text goes in.
constexpr int BoxLimit[16] = {0, 50, 50, 5, 50, 50, 50, 3, 11, 3, 20, 3, 20, 3, 20, 50};
constexpr TextMaker::Kind BoxKind[16] = {
    TextMaker::Kind::Name,    TextMaker::Kind::Name,    TextMaker::Kind::Name,
    TextMaker::Kind::Initial, TextMaker::Kind::Address, TextMaker::Kind::Address,
    TextMaker::Kind::Name,    TextMaker::Kind::State,   TextMaker::Kind::Zip,
    TextMaker::Kind::Area,    TextMaker::Kind::Number,  TextMaker::Kind::Area,
    TextMaker::Kind::Number,  TextMaker::Kind::Area,    TextMaker::Kind::Number,
    TextMaker::Kind::EMail};

// What the boxes of an editor hold, box 1 to 15, and its comments.
struct EditorTexts
{
    QString box[16];
    QString comments;
};

EditorTexts textsOf(const Record& r)
{
    EditorTexts t;
    t.box[1] = r[FirstName];
    t.box[2] = r[LastName];
    t.box[3] = r[MiddleInitial];
    t.box[4] = r[Address1];
    t.box[5] = r[Address2];
    t.box[6] = r[City];
    t.box[7] = r[State];
    t.box[8] = r[ZipCode];
    splitTelephone(r[Tel1], &t.box[9], &t.box[10]);
    splitTelephone(r[Tel2], &t.box[11], &t.box[12]);
    splitTelephone(r[FaxBeeper], &t.box[13], &t.box[14]);
    t.box[15] = r[EMail];
    t.comments = r[Comments];
    return t;
}

Record recordOf(const EditorTexts& t)
{
    Record r;
    r[FirstName] = t.box[1];
    r[LastName] = t.box[2];
    r[MiddleInitial] = t.box[3];
    r[Address1] = t.box[4];
    r[Address2] = t.box[5];
    r[City] = t.box[6];
    r[State] = t.box[7];
    r[ZipCode] = t.box[8];
    r[Tel1] = u'(' + t.box[9] + u')' + t.box[10];
    r[Tel2] = u'(' + t.box[11] + u')' + t.box[12];
    r[FaxBeeper] = u'(' + t.box[13] + u')' + t.box[14];
    r[EMail] = t.box[15];
    r[Comments] = t.comments;
    return r;
}

// What a one-line box keeps of a text typed key by key into it, emptied
// first: a character that no longer fits is not taken.
QString typedFit(const QString& text, int limit)
{
    QString kept;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int units = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (limit == 0 || kept.size() + units <= limit)
            kept += text.mid(i, units);
        i += units - 1;
    }
    return kept;
}

// What it keeps of a pasted text: the first line, cut to the limit, never
// half a surrogate pair.
QString pastedFit(const QString& text, int limit)
{
    QString kept = text;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept.at(i) == u'\r' || kept.at(i) == u'\n') {
            kept.truncate(i);
            break;
        }
    }
    if (limit > 0 && kept.size() > limit) {
        kept.truncate(limit);
        if (kept.back().isHighSurrogate())
            kept.chop(1);
    }
    return kept;
}

// Whether keys type every character of `text`: no control characters.
bool typable(const QString& text)
{
    for (char32_t c : text.toUcs4())
        if (!QChar::isPrint(c) && QChar::category(c) != QChar::Other_Format)
            return false;
    return true;
}

// Types `text` key by key; each character (a surrogate pair as one) is the
// text of one key press.
void typeKeys(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int units = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, units),
                            Qt::NoModifier);
        i += units - 1;
    }
}

// Clicks a push button in its middle, a check box or option button on its
// indicator.
void clickButton(QAbstractButton* button)
{
    QPoint at = button->rect().center();
    QStyleOptionButton option;
    option.initFrom(button);
    if (qobject_cast<QCheckBox*>(button))
        at =
            button->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, button).center();
    else if (qobject_cast<QRadioButton*>(button))
        at = button->style()
                 ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button)
                 .center();
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

// A double-click as the window system gives it: press, release, double-click,
// release. (QTest's own sends the double-click event alone.)
void doubleClick(QWidget* widget, QPoint at)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

QString shortened(const QString& text)
{
    QString s = text.size() > 160
                    ? text.left(150) + QStringLiteral("...(%1 characters)").arg(text.size())
                    : text;
    QString out;
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c == QChar::ParagraphSeparator)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return u'"' + out + u'"';
}

const QString Completion =
    QStringLiteral("Printed to file 'quintprn.txt' in Quintabells's home directory.");
const QString TabWarning = QStringLiteral(
    "You have chosen to print all the entries in the current tab using the 'Long View' style. "
    "Assuming 2 entries per page, this will use of about ");
const QString AllWarning = QStringLiteral(
    "You have chosen to print all the entries using the 'Long View' style. Assuming 2 entries "
    "per page, this will use of about ");

struct Figures
{
    qint64 actions = 0;
    qint64 checks = 0;
    qint64 entriesAdded = 0;
    qint64 entriesChanged = 0;
    qint64 entriesDeleted = 0;
    qint64 refusals = 0;
    qint64 printRuns = 0;
    qint64 fieldsCopied = 0;
    qint64 restarts = 0;
    qint64 fullBookSessions = 0;
    qint64 refusedAsFull = 0;
    qint64 changedInFullBook = 0;
};

// One program directory, started afresh at each restart, and the account
// of its phone book.
class Session
{
public:
    // A full book starts at about as many records as the program lists,
    // some of them behind the listed ones.
    Session(quint64 seed, bool fullBook, Figures& figures);
    ~Session();

    // Runs `actions` random actions; false at the first mismatch, which
    // fault() then describes.
    bool run(int actions);
    QString fault() const { return m_fault; }

private:
    Form1& w() { return *m_form; }
    void startProgram();
    void step();

    // The user's actions.
    void clickTab();
    void chooseLine();
    void lineKey();
    void typeInListField();
    void newEntry();
    void openEntry();
    void deleteEntry();
    void sortBy();
    void find();
    void copy();
    void copyField();
    void print();
    void toggleToolbar();
    void greyedButton();
    void restart();
    void removePrintFile();

    // Inside the dialogs.
    void newEditor(QWidget* dialog);
    void openEditor(QWidget* dialog);
    bool finishEditor(Form2* e, EditorTexts& texts, bool isNew, int row);
    void editComments(Form2* e, EditorTexts& texts);
    void findDialog(QWidget* dialog);
    void copyDialog(QWidget* dialog);
    void printDialog(QWidget* dialog);

    // Puts a new text into a box as a user does: all of it selected, then
    // the new text typed or pasted (or the selection deleted).
    void replaceText(QLineEdit* box, const QString& text, int limit, QString* expected);
    void replacePanelText(QPlainTextEdit* box, const QString& text);
    void setClipboard(const QString& text);
    void runCommand(const std::function<void()>& command);
    // Presses a tool button, or triggers the menu item that shares its
    // command when the toolbar is hidden or the dice say so.
    void command(Form1::ToolIndex button, QAction* item);

    void checkAll();
    void checkDataFile();
    void checkList();
    void checkCard();
    // What the card's label i shows.
    QString cardLabel(int i) const;
    void checkPrintFile();
    bool check(bool ok, const QString& what);
    bool same(const QString& got, const QString& want, const QString& what);

    Figures& m_figures;
    quint64 m_seed;
    bool m_fullBook;
    Dice m_dice;
    TextMaker m_make;
    TestDir m_dir;
    std::unique_ptr<Form1> m_form;
    DialogDispatch m_dispatch;
    ScriptedBoxes* m_boxes = nullptr;

    BookModel m;
    bool m_toolbar = true;
    int m_listCurrent = -1; // the list's current line, -1 after a fill
    QString m_listField;    // what the list's edit field holds
    QString m_clipboard;
    QByteArray m_printFile;
    bool m_printFileChecked = true; // else only its size is compared
    QDateTime m_printTime;
    // A run of a tab or of all entries prints the list's lines in the
    // order the list shows them; taken from the list once it is checked.
    struct PendingRun
    {
        bool pending = false;
        bool listView = false;
        ListTicks ticks{};
        QDateTime at;
        // The lines printed; else the list's lines once the step is done.
        bool linesKnown = false;
        QStringList lines;
    } m_run;

    int m_step = 0;
    QString m_action;
    QStringList m_history;
    QString m_fault;
};

Session::Session(quint64 seed, bool fullBook, Figures& figures)
    : m_figures(figures), m_seed(seed), m_fullBook(fullBook), m_dice(seed), m_make(m_dice)
{
    // A book from elsewhere, or none.
    if (fullBook || m_dice.percent(60)) {
        const int n =
            fullBook ? m_dice.between(ListedLimit - 8, ListedLimit + 8) : m_dice.between(1, 40);
        for (int i = 0; i < n; ++i) {
            QByteArray bytes;
            for (int f = 0; f < FieldCount; ++f) {
                // Short comments in a full book, to keep each step quick.
                const QByteArray text = fullBook && f == Comments
                                            ? m_make.foreignField(f).left(m_dice.below(40))
                                            : m_make.foreignField(f);
                bytes += char(text.size() & 0xff);
                bytes += char((text.size() >> 8) & 0xff);
                bytes += text;
            }
            QString why;
            std::vector<Record> one;
            parseDataFile(bytes, &one, &why);
            m.records.push_back(one.at(0));
        }
        writeBytes(m_dir.file(QStringLiteral("quintabl.dat")), m.fileBytes());
    }
    m_clipboard = QStringLiteral("copied elsewhere");
    QGuiApplication::clipboard()->setText(m_clipboard);
    FindText = QString();
    FindEveryEntry = false;
    setPrintClock([this] { return m_printTime; });
    startProgram();
}

Session::~Session()
{
    setPrintClock({});
    cleanupModals();
}

void Session::startProgram()
{
    m_form = std::make_unique<Form1>();
    ConnectCommands(*m_form);
    m_form->load();
    m_form->show();
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        check(false, QStringLiteral("the main window did not show"));
    // Records behind the listed ones are named once at start-up; the file is
    // read only as far as the first of them, so they are not counted.
    const int unlisted = int(m.records.size()) - m.listedRecords();
    QString notice;
    if (unlisted > 0)
        notice = QStringLiteral("The phone book holds more entries than the %1 that can be "
                                "shown; they are kept in the file but cannot be shown.")
                     .arg(ListedLimit);
    same(m_form->startupNotice(), notice, QStringLiteral("the start-up notice"));
}

bool Session::run(int actions)
{
    checkAll();
    for (int i = 0; i < actions && m_fault.isEmpty(); ++i)
        step();
    return m_fault.isEmpty();
}

void Session::step()
{
    ++m_step;
    ++m_figures.actions;
    m_action.clear();
    const bool shown = m.shownRow != 0;
    const int entries = int(m.records.size());
    // The weights keep the book between a few and some eighty entries.
    struct Choice
    {
        int weight;
        void (Session::*act)();
    };
    const Choice choices[] = {
        {14, &Session::clickTab},
        {m.listed.isEmpty() ? 0 : 16, &Session::chooseLine},
        {m.tab == NoTab ? 0 : 4, &Session::lineKey},
        {m.tab == NoTab ? 0 : 1, &Session::typeInListField},
        {entries > 80 && !m_fullBook ? 2 : 10, &Session::newEntry},
        {shown ? 9 : 0, &Session::openEntry},
        {shown ? (entries < 5 ? 1 : 5) : 0, &Session::deleteEntry},
        {3, &Session::sortBy},
        {6, &Session::find},
        {shown ? 5 : 0, &Session::copy},
        {m.tab == NoTab ? 0 : (shown ? 3 : 1), &Session::copyField},
        {4, &Session::print},
        {1, &Session::toggleToolbar},
        {!shown && m_toolbar ? 2 : 0, &Session::greyedButton},
        {1, &Session::restart},
        {m_printFile.size() > 300000 ? 5 : 0, &Session::removePrintFile},
    };
    int total = 0;
    for (const Choice& c : choices)
        total += c.weight;
    int roll = m_dice.below(total);
    void (Session::*act)() = nullptr;
    for (const Choice& c : choices) {
        if (roll < c.weight) {
            act = c.act;
            break;
        }
        roll -= c.weight;
    }

    ScriptedBoxes boxes;
    m_boxes = &boxes;
    (this->*act)();
    m_boxes = nullptr;
    m_history << QStringLiteral("%1: %2").arg(m_step).arg(m_action);
    if (m_history.size() > 25)
        m_history.removeFirst();
    boxes.verifyAllAsked();
    if (QTest::currentTestFailed())
        check(false, QStringLiteral("the message boxes were not the ones expected"));
    if (m_fault.isEmpty())
        checkAll();
    if (!m_fault.isEmpty()) {
        m_fault = QStringLiteral("seed %1, step %2: %3\nlast actions:\n  %4")
                      .arg(m_seed)
                      .arg(m_step)
                      .arg(m_fault, m_history.join(QStringLiteral("\n  ")));
    }
}

bool Session::check(bool ok, const QString& what)
{
    ++m_figures.checks;
    if (!ok && m_fault.isEmpty())
        m_fault = what;
    return ok;
}

bool Session::same(const QString& got, const QString& want, const QString& what)
{
    if (got == want)
        return check(true, QString());
    return check(
        false,
        QStringLiteral("%1: got %2, expected %3").arg(what, shortened(got), shortened(want)));
}

void Session::runCommand(const std::function<void()>& command)
{
    m_dispatch.start();
    command();
    m_dispatch.stop();
    check(m_dispatch.waiting() == 0, QStringLiteral("an expected dialog did not open"));
    check(m_dispatch.stray().isEmpty(),
          QStringLiteral("a dialog opened that should not: ") + m_dispatch.stray().join(u' '));
    if (QApplication::activeModalWidget()) {
        check(false, QStringLiteral("a dialog stayed open"));
        cleanupModals();
    }
}

void Session::command(Form1::ToolIndex button, QAction* item)
{
    if (m_toolbar && m_dice.percent(50)) {
        m_action += QStringLiteral(" (tool button)");
        QTest::mouseClick(w().toolButtons[button][0], Qt::LeftButton);
    } else {
        item->trigger();
    }
}

void Session::setClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    m_clipboard = text;
}

void Session::replaceText(QLineEdit* box, const QString& text, int limit, QString* expected)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Delete);
        expected->clear();
    } else if (m_dice.percent(40) || !typable(text)) {
        setClipboard(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        *expected = pastedFit(text, limit);
    } else {
        typeKeys(box, text);
        *expected = typedFit(text, limit);
    }
    same(box->text(), *expected,
         QStringLiteral("box %1 after %2 was entered").arg(box->objectName(), shortened(text)));
}

void Session::replacePanelText(QPlainTextEdit* box, const QString& text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    const bool typed = text.size() <= 200 &&
                       typable(paragraphs(text).remove(QChar::ParagraphSeparator)) &&
                       m_dice.percent(50);
    if (text.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Delete);
    } else if (typed) {
        const QStringList lines = paragraphs(text).split(QChar::ParagraphSeparator);
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(box, Qt::Key_Return);
            typeKeys(box, lines[i]);
        }
    } else {
        setClipboard(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }
    same(box->document()->toRawText(), paragraphs(text),
         QStringLiteral("the comments panel after %1 was %2")
             .arg(shortened(text), typed ? QStringLiteral("typed") : QStringLiteral("pasted")));
}

// --- The main window ---------------------------------------------------------

void Session::clickTab()
{
    int t = m_dice.below(28);
    if (!m.records.empty() && m_dice.percent(50))
        t = BookModel::tabOf(m.sortKeyOf(m.records[size_t(m_dice.below(int(m.records.size())))]));
    if (m_dice.percent(15) && m.tab != NoTab)
        t = m.tab; // closes it
    // A double-click counts as one click.
    const bool twice = m_dice.percent(15);
    m_action = QStringLiteral("tab %1%2").arg(t).arg(twice ? " (double-click)" : "");
    runCommand([&] {
        if (twice)
            doubleClick(w().Picture2[t], w().Picture2[t]->rect().center());
        else
            QTest::mouseClick(w().Picture2[t], Qt::LeftButton);
    });
    m.gatherTab(t);
    m_listCurrent = -1;
    m_listField.clear();
}

void Session::chooseLine()
{
    LineList* list = w().Combo1->list();
    const int i = m_dice.below(list->count());
    const QString line = w().Combo1->line(i);
    const bool twice = m_dice.percent(10);
    m_action = QStringLiteral("line %1 (row %2)%3")
                   .arg(i)
                   .arg(rowOfLine(line))
                   .arg(twice ? " (double-click)" : "");
    list->scrollToRow(i);
    runCommand([&] {
        const QPoint at = list->visualRowRect(i).center();
        if (twice)
            doubleClick(list->viewport(), at);
        else
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    });
    m_listCurrent = i;
    m_listField = line;
    m.shownRow = rowOfLine(line);
    if (m.shownRow >= 1 && m.shownRow <= int(m.records.size()))
        m.shown = m.records[size_t(m.shownRow - 1)];
    else
        check(false, QStringLiteral("a list line without a row: ") + shortened(line));
}

void Session::lineKey()
{
    static const Qt::Key Keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Home,
                                   Qt::Key_End};
    const Qt::Key key = m_dice.pick(Keys);
    m_action = QStringLiteral("key %1 in the list").arg(QKeySequence(key).toString());
    runCommand([&] { QTest::keyClick(w().Combo1->editField(), key); });
    const int n = int(m.listed.size());
    if (n == 0)
        return;
    int row = 0;
    switch (key) {
    case Qt::Key_Up:
        row = m_listCurrent < 0 ? 0 : std::max(0, m_listCurrent - 1);
        break;
    case Qt::Key_Down:
        row = m_listCurrent < 0 ? 0 : std::min(n - 1, m_listCurrent + 1);
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    default:
        row = n - 1;
        break;
    }
    m_listCurrent = row;
    m_listField = w().Combo1->line(row);
    m.shownRow = rowOfLine(m_listField);
    m.shown = m.records[size_t(m.shownRow - 1)];
}

void Session::typeInListField()
{
    const QString text = m_make.boxText(TextMaker::Kind::Name, 20);
    m_action = QStringLiteral("typed %1 into the list's field").arg(shortened(text));
    runCommand([&] { replaceText(w().Combo1->editField(), text, 0, &m_listField); });
}

void Session::sortBy()
{
    const int k = m_dice.below(7);
    m_action = QStringLiteral("sort by %1").arg(k);
    runCommand([&] { w().mnuSortBy[size_t(k)]->trigger(); });
    m.sortkey = k;
    m.fill();
    m_listCurrent = -1;
    m_listField.clear();
}

void Session::toggleToolbar()
{
    m_action = QStringLiteral("View > Toolbar");
    runCommand([&] { w().mnuOptionsToolbar->trigger(); });
    m_toolbar = !m_toolbar;
}

void Session::greyedButton()
{
    static const Form1::ToolIndex Buttons[] = {Form1::OpButton, Form1::CpButton, Form1::DelButton};
    const Form1::ToolIndex b = m_dice.pick(Buttons);
    m_action = QStringLiteral("greyed tool button %1").arg(int(b));
    runCommand([&] { QTest::mouseClick(w().toolButtons[b][0], Qt::LeftButton); });
}

void Session::restart()
{
    m_action = QStringLiteral("File > Exit and start again");
    runCommand([&] { w().mnuFile[8]->trigger(); });
    check(!w().isVisible(), QStringLiteral("the main window stayed open after File > Exit"));
    m_form.reset();
    FindText = QString(); // what a new process starts with
    FindEveryEntry = false;
    startProgram();
    ++m_figures.restarts;
    m.tab = NoTab;
    m.fill();
    m.findText.clear();
    m.everyEntry = false;
    m.findOptions = m.savedFindOptions;
    m.copyOptions = {1, 1, 1, 1, 1, 0, 0, 0, 0};
    m.copyFormat = 1;
    m_listCurrent = -1;
    m_listField.clear();
}

void Session::removePrintFile()
{
    m_action = QStringLiteral("the print file removed");
    QFile::remove(m_dir.file(QStringLiteral("quintprn.txt")));
    m_printFile.clear();
}

// --- The editor --------------------------------------------------------------

const QString FullBook = QStringLiteral(
    "The phone book is full: it can hold 3060 entries. Delete an entry before you add a new one.");

void Session::newEntry()
{
    m_action = QStringLiteral("File > New");
    runCommand([&] {
        if (m.listedRecords() >= ListedLimit) {
            m_action += QStringLiteral(", refused: the book is full");
            ++m_figures.refusedAsFull;
            m_boxes->expect({FullBook, QStringLiteral("New Entry"), Buttons::Ok, Icon::Information,
                             Answer::Ok});
        } else {
            m_dispatch.expect([this](QWidget* d) { newEditor(d); });
        }
        command(Form1::NuButton, w().mnuFile[0]);
    });
}

void Session::openEntry()
{
    m_action = QStringLiteral("File > Open row %1").arg(m.shownRow);
    runCommand([&] {
        m_dispatch.expect([this](QWidget* d) { openEditor(d); });
        command(Form1::OpButton, w().mnuFile[1]);
    });
}

void Session::newEditor(QWidget* dialog)
{
    auto* e = qobject_cast<Form2*>(dialog);
    if (!check(e, QStringLiteral("File > New opened %1").arg(dialog->objectName()))) {
        cleanupModals();
        return;
    }
    same(e->windowTitle(), QStringLiteral("New Entry"), QStringLiteral("the editor's caption"));
    same(e->Label12->text(), QStringLiteral("Entry #%1").arg(m.records.size() + 1),
         QStringLiteral("the new entry's number"));
    EditorTexts texts;
    for (int i = 1; i <= 15; ++i)
        same(e->Text[i]->text(), QString(), QStringLiteral("new editor box %1").arg(i));
    for (int i = 1; i <= 15; ++i)
        if (m_dice.percent(65))
            replaceText(e->Text[i], m_make.boxText(BoxKind[i], BoxLimit[i]), BoxLimit[i],
                        &texts.box[i]);
    finishEditor(e, texts, true, 0);
}

void Session::openEditor(QWidget* dialog)
{
    auto* e = qobject_cast<Form2*>(dialog);
    if (!check(e, QStringLiteral("File > Open opened %1").arg(dialog->objectName()))) {
        cleanupModals();
        return;
    }
    const int row = m.shownRow;
    same(e->windowTitle(), QStringLiteral("Open Entry"), QStringLiteral("the editor's caption"));
    same(e->Label12->text(), QStringLiteral("Entry #%1").arg(row),
         QStringLiteral("the opened entry's number"));
    EditorTexts texts = textsOf(m.shown);
    for (int i = 1; i <= 15; ++i)
        same(e->Text[i]->text(), texts.box[i], QStringLiteral("opened editor box %1").arg(i));
    same(e->Text16, texts.comments, QStringLiteral("the opened entry's comments"));
    for (int i = 1; i <= 15; ++i) {
        if (!m_dice.percent(25))
            continue;
        const QString text =
            m_dice.percent(15) ? QString() : m_make.boxText(BoxKind[i], BoxLimit[i]);
        replaceText(e->Text[i], text, BoxLimit[i], &texts.box[i]);
    }
    finishEditor(e, texts, false, row);
}

// Comments, then OK (or Enter) until the entry is stored, or Cancel. A text
// the phone book cannot store is refused with a message and fixed or given up.
bool Session::finishEditor(Form2* e, EditorTexts& texts, bool isNew, int row)
{
    const QString title = isNew ? QStringLiteral("New Entry") : QStringLiteral("Open Entry");
    for (int attempt = 0;; ++attempt) {
        if (m_dice.percent(attempt == 0 ? 35 : 15))
            editComments(e, texts);
        if (m_dice.percent(3)) {
            // Esc belongs to the comments panel alone.
            QTest::keyClick(e->Text[1 + m_dice.below(15)], Qt::Key_Escape);
            check(e->isVisible(), QStringLiteral("Esc closed the editor"));
        }
        if (m_dice.percent(attempt == 0 ? 8 : 30)) {
            m_action += QStringLiteral(", Cancel");
            e->Command2->click();
            check(!e->isVisible(), QStringLiteral("Cancel left the editor open"));
            return false;
        }
        const auto pressOk = [&] {
            if (m_dice.percent(30))
                QTest::keyClick(e->Text[1 + m_dice.below(15)], Qt::Key_Return);
            else
                clickButton(e->Command1);
        };
        int bad = 0;
        for (int i = 1; i <= 15 && bad == 0; ++i)
            if (!Cp1252::holds(texts.box[i]))
                bad = i;
        if (bad != 0) {
            ++m_figures.refusals;
            m_action += QStringLiteral(", OK refused (box %1)").arg(bad);
            m_boxes->message(u'"' + Cp1252::firstMissing(texts.box[bad]) +
                             QStringLiteral("\", which the phone book cannot store"));
            pressOk();
            check(e->isVisible() && !e->Frame1->isVisible(),
                  QStringLiteral("the editor closed after a refused text"));
            for (int i = 1; i <= 15; ++i) {
                same(e->Text[i]->text(), texts.box[i],
                     QStringLiteral("box %1 after a refused text").arg(i));
                if (!Cp1252::holds(texts.box[i]) && m_dice.percent(80))
                    replaceText(e->Text[i], m_make.boxText(BoxKind[i], BoxLimit[i], false),
                                BoxLimit[i], &texts.box[i]);
            }
            continue;
        }
        const bool yes = m_dice.percent(85);
        m_boxes->question(isNew ? QStringLiteral("Add this new entry?")
                                : QStringLiteral("Save changes?"),
                          title, yes ? Answer::Yes : Answer::No);
        if (!yes) {
            m_action += QStringLiteral(", OK answered No");
            pressOk();
            check(e->isVisible(), QStringLiteral("No to the question closed the editor"));
            continue;
        }
        const Record r = recordOf(texts);
        if (isNew) {
            const bool another =
                (m.records.size() < 80 || m_fullBook) && m_dice.percent(m_fullBook ? 40 : 20);
            m_boxes->question(QStringLiteral("Do you wish to add another entry?"),
                              QStringLiteral("New Entry"), another ? Answer::Yes : Answer::No);
            m.records.push_back(r);
            ++m_figures.entriesAdded;
            m_action += QStringLiteral(", added as row %1").arg(m.records.size());
            if (another && m.listedRecords() >= ListedLimit) {
                m_action += QStringLiteral(", another refused: the book is full");
                ++m_figures.refusedAsFull;
                m_boxes->expect({FullBook, QStringLiteral("New Entry"), Buttons::Ok,
                                 Icon::Information, Answer::Ok});
            } else if (another) {
                m_action += QStringLiteral(", another");
                m_dispatch.expect([this](QWidget* d) { newEditor(d); });
            }
        } else if (m.listedRecords() >= ListedLimit) {
            // Appended, the changed entry would lie behind the listed ones:
            // it takes the last listed place, ahead of the records there.
            m.records.erase(m.records.begin() + (row - 1));
            m.records.insert(m.records.begin() + (ListedLimit - 1), r);
            ++m_figures.entriesChanged;
            ++m_figures.changedInFullBook;
            m_action += QStringLiteral(", saved in a full book");
        } else {
            m.records.erase(m.records.begin() + (row - 1));
            m.records.push_back(r);
            ++m_figures.entriesChanged;
            m_action += QStringLiteral(", saved");
        }
        m.fill();
        m_listCurrent = -1;
        m_listField.clear();
        pressOk();
        check(!e->isVisible(), QStringLiteral("the editor stayed open after storing"));
        return true;
    }
}

void Session::editComments(Form2* e, EditorTexts& texts)
{
    e->Command3->click();
    check(e->Frame1->isVisible(), QStringLiteral("Comments... did not show the panel"));
    const QString shownRaw = paragraphs(texts.comments);
    same(e->Text17->document()->toRawText(), shownRaw, QStringLiteral("the comments panel"));
    QString raw = shownRaw;
    QString typed = texts.comments;
    for (;;) {
        if (m_dice.percent(75)) {
            typed = m_make.comments();
            replacePanelText(e->Text17, typed);
            raw = paragraphs(typed);
        }
        if (m_dice.percent(15)) {
            if (m_dice.percent(50))
                QTest::keyClick(e->Text17, Qt::Key_Escape);
            else
                e->Command4->click();
            check(!e->Frame1->isVisible() && e->isVisible(), QStringLiteral("the panel's Cancel"));
            same(e->Text16, texts.comments,
                 QStringLiteral("the comments after the panel's Cancel"));
            return;
        }
        // Left as shown, the comments keep their stored text.
        const QString taken = raw == shownRaw ? texts.comments : withCrLf(typed);
        const QString missing = Cp1252::firstMissing(taken);
        const bool tooLong = missing.isEmpty() && Cp1252::bytes(taken).size() > FieldByteLimit;
        if (!missing.isEmpty() || tooLong) {
            ++m_figures.refusals;
            m_action += QStringLiteral(", comments refused");
            m_boxes->message(tooLong ? QStringLiteral("too long")
                                     : u'"' + missing + QStringLiteral("\", which"));
            e->Command5->click();
            check(e->Frame1->isVisible(),
                  QStringLiteral("the panel closed on comments that cannot be stored"));
            same(e->Text17->document()->toRawText(), raw,
                 QStringLiteral("the comments panel after a refusal"));
            continue;
        }
        e->Command5->click();
        check(!e->Frame1->isVisible(), QStringLiteral("the panel's OK left it open"));
        texts.comments = taken;
        same(e->Text16, texts.comments, QStringLiteral("the comments after the panel's OK"));
        return;
    }
}

void Session::deleteEntry()
{
    const bool yes = m_dice.percent(80);
    m_action = QStringLiteral("File > Delete row %1, %2").arg(m.shownRow).arg(yes ? "Yes" : "No");
    m_boxes->question(QStringLiteral("Are you sure you want to delete this entry?"),
                      QStringLiteral("Delete Entry"), yes ? Answer::Yes : Answer::No);
    runCommand([&] { command(Form1::DelButton, w().mnuFile[2]); });
    if (!yes)
        return;
    m.records.erase(m.records.begin() + (m.shownRow - 1));
    ++m_figures.entriesDeleted;
    m.fill();
    m_listCurrent = -1;
    m_listField.clear();
}

// --- Find, copy, print --------------------------------------------------------

void Session::find()
{
    m_action = QStringLiteral("File > Find");
    runCommand([&] {
        m_dispatch.expect([this](QWidget* d) { findDialog(d); });
        command(Form1::FnButton, w().mnuFile[4]);
    });
}

void Session::findDialog(QWidget* dialog)
{
    auto* f = qobject_cast<Form5*>(dialog);
    if (!check(f, QStringLiteral("File > Find opened %1").arg(dialog->objectName()))) {
        cleanupModals();
        return;
    }
    same(f->Text1->text(), m.findText, QStringLiteral("the find dialog's text"));
    std::array<int, 8> options = m.findOptions;
    for (int k = 0; k < 8; ++k)
        check(f->Check2[size_t(k)]->value() == options[size_t(k)],
              QStringLiteral("find check box %1 opened as %2, expected %3")
                  .arg(k)
                  .arg(f->Check2[size_t(k)]->value())
                  .arg(options[size_t(k)]));
    QString text = m.findText;
    if (m_dice.percent(75))
        replaceText(f->Text1, m_make.search(m), 0, &text);
    for (int k = 0; k < 8; ++k) {
        if (m_dice.percent(15)) {
            clickButton(f->Check2[size_t(k)]);
            options[size_t(k)] ^= 1;
        }
    }
    if (m_dice.percent(5)) {
        f->Command4->click(); // All
        options.fill(1);
    }
    for (int k = 0; k < 8; ++k)
        check(f->Check2[size_t(k)]->value() == options[size_t(k)],
              QStringLiteral("find check box %1 after clicks").arg(k));
    if (m_dice.percent(5)) {
        m_action += QStringLiteral(", Make Default");
        f->Command3->click();
        m.savedFindOptions = options;
    }
    QStringList chosen;
    for (int k = 0; k < 8; ++k)
        if (options[size_t(k)])
            chosen << QString::number(k);
    m.findOptions = options;
    const int how = m_dice.below(100);
    if (how < 80) {
        m_action += QStringLiteral(", Find %1 in %2").arg(shortened(text), chosen.join(u','));
        clickButton(f->Command1);
        m.findText = text;
        m.everyEntry = false;
        m.tab = SearchTab;
        m.fill();
        m_listCurrent = -1;
        m_listField.clear();
    } else if (how < 92) {
        m_action += QStringLiteral(", Cancel");
        clickButton(f->Command2);
    } else {
        m_action += QStringLiteral(", Esc");
        QTest::keyClick(f->Text1, Qt::Key_Escape);
    }
    check(!f->isVisible(), QStringLiteral("the find dialog stayed open"));
}

void Session::copy()
{
    m_action = QStringLiteral("Edit > Copy row %1").arg(m.shownRow);
    runCommand([&] {
        m_dispatch.expect([this](QWidget* d) { copyDialog(d); });
        command(Form1::CpButton, w().mnuEdit[0]);
    });
}

void Session::copyDialog(QWidget* dialog)
{
    auto* c = qobject_cast<Form7*>(dialog);
    if (!check(c, QStringLiteral("Edit > Copy opened %1").arg(dialog->objectName()))) {
        cleanupModals();
        return;
    }
    std::array<int, 9> options = m.copyOptions;
    int format = m.copyFormat;
    for (int k = 0; k < 9; ++k)
        check(c->Check1[size_t(k)]->value() == options[size_t(k)],
              QStringLiteral("copy check box %1 opened as %2, expected %3")
                  .arg(k)
                  .arg(c->Check1[size_t(k)]->value())
                  .arg(options[size_t(k)]));
    check(c->Option1->isChecked() == (format == 1) && c->Option2->isChecked() == (format == 2),
          QStringLiteral("the copy format opened as other than %1").arg(format));
    for (int k = 0; k < 9; ++k) {
        if (m_dice.percent(20)) {
            clickButton(c->Check1[size_t(k)]);
            options[size_t(k)] ^= 1;
        }
    }
    if (m_dice.percent(30)) {
        format = 1 + m_dice.below(2);
        clickButton(format == 1 ? c->Option1 : c->Option2);
    }
    m.copyOptions = options;
    m.copyFormat = format;
    const int how = m_dice.below(100);
    if (how < 75) {
        m_action += QStringLiteral(", Copy in format %1").arg(format);
        clickButton(c->Command1);
        m_clipboard = copyText(m.shown, options, format);
    } else if (how < 90) {
        m_action += QStringLiteral(", Cancel");
        clickButton(c->Command2);
    } else {
        m_action += QStringLiteral(", Esc");
        QTest::keyClick(c, Qt::Key_Escape);
    }
    check(!c->isVisible(), QStringLiteral("the copy dialog stayed open"));
}

// The right button on a label of the card, then Copy in its pop-up menu
// (chosen with either button), or Esc.
void Session::copyField()
{
    const int i = m_dice.below(12);
    const bool phone = i == 3 || i == 4;
    const int how = m_dice.below(100);
    m_action = QStringLiteral("right button on card label %1, %2")
                   .arg(i)
                   .arg(how < 85 ? QStringLiteral("Copy") : QStringLiteral("Esc"));
    QAction* item = phone ? w().mnuPhone[3] : w().mnuField[0];
    const QString menuName =
        phone ? QStringLiteral("PhoneOptions") : QStringLiteral("FieldOptions");
    bool opened = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer.stop();
        opened = true;
        same(menu->objectName(), menuName, QStringLiteral("the pop-up menu of label %1").arg(i));
        if (how < 85 && menu->objectName() == menuName)
            QTest::mouseClick(menu, m_dice.percent(50) ? Qt::LeftButton : Qt::RightButton, {},
                              menu->actionGeometry(item).center());
        else
            QTest::keyClick(menu, Qt::Key_Escape);
        if (menu->isVisible()) {
            check(false, QStringLiteral("the pop-up menu stayed open"));
            menu->close();
        }
    });
    timer.start();
    runCommand([&] {
        QTest::mousePress(w().Label1[size_t(i)], Qt::RightButton);
        QTest::mouseRelease(w().Label1[size_t(i)], Qt::RightButton);
    });
    timer.stop();
    check(opened, QStringLiteral("no pop-up menu opened on card label %1").arg(i));
    if (how < 85) {
        m_clipboard = cardLabel(i);
        ++m_figures.fieldsCopied;
    }
}

void Session::print()
{
    m_action = QStringLiteral("File > Print");
    // The header's time: any moment of four centuries.
    const int year = m_dice.between(1900, 2300);
    const int month = m_dice.between(1, 12);
    const int day = m_dice.between(1, 28);
    const int hour = m_dice.below(24);
    const int minute = m_dice.below(60);
    const int second = m_dice.below(60);
    m_printTime = QDateTime(QDate(year, month, day), QTime(hour, minute, second));
    runCommand([&] {
        m_dispatch.expect([this](QWidget* d) { printDialog(d); });
        command(Form1::PrButton, w().mnuFile[6]);
    });
}

void Session::printDialog(QWidget* dialog)
{
    auto* p = qobject_cast<Form8*>(dialog);
    if (!check(p, QStringLiteral("File > Print opened %1").arg(dialog->objectName()))) {
        cleanupModals();
        return;
    }
    const bool shown = m.shownRow != 0;
    check(p->Option1[0]->isChecked() && p->Option3->isChecked() && !p->Check2->isChecked() &&
              !p->Frame1->isVisible(),
          QStringLiteral("the print dialog did not open with its defaults"));
    check(p->Option1[1]->isEnabled() == (m.tab != NoTab),
          QStringLiteral("Current Tab enabled is %1 with tab %2")
              .arg(p->Option1[1]->isEnabled())
              .arg(m.tab));
    check(p->Option1[2]->isEnabled() == shown,
          QStringLiteral("Current Entry enabled is %1").arg(p->Option1[2]->isEnabled()));

    int what = 0;
    bool longView = false;
    const int clicks = m_dice.below(3);
    for (int i = 0; i < clicks; ++i) {
        const int o = m_dice.below(3);
        if (!p->Option1[size_t(o)]->isEnabled())
            continue;
        clickButton(p->Option1[size_t(o)]);
        what = o;
        longView = o == 2; // the entry on the card prints in the long view only
    }
    if (what != 2 && m_dice.percent(50)) {
        clickButton(p->Option2);
        longView = true;
        if (m_dice.percent(20)) {
            clickButton(p->Option3);
            longView = false;
        }
    }
    check(p->Option2->isChecked() == longView && p->Option3->isVisibleTo(p) == (what != 2),
          QStringLiteral("the print style shown for choice %1").arg(what));
    const bool toFile = m_dice.percent(95);
    if (toFile)
        clickButton(p->Check2);
    static const char* const Whats[] = {"Complete", "Current Tab", "Current Entry"};
    m_action += QStringLiteral(", %1 in the %2 view")
                    .arg(QLatin1String(Whats[what]),
                         longView ? QStringLiteral("long") : QStringLiteral("list"));
    if (!toFile || m_dice.percent(6)) {
        m_action += QStringLiteral(", Cancel");
        clickButton(p->Command2);
        check(!p->isVisible(), QStringLiteral("Cancel left the print dialog open"));
        return;
    }

    // How many entries the run gathers, for the page warning.
    int count = 1;
    if (what == 0) {
        BookModel all = m;
        all.findText.clear();
        all.everyEntry = true;
        all.tab = SearchTab;
        all.fill();
        count = int(all.listed.size());
    } else if (what == 1) {
        count = int(m.listed.size());
    }
    const bool warned = longView && what != 2 && count > 2;
    const bool yes = !warned || m_dice.percent(75);
    const auto expectRun = [&] {
        if (warned) {
            const QString pages =
                count % 2 == 0 ? QString::number(count / 2) : QStringLiteral("%1.5").arg(count / 2);
            m_boxes->expect({(what == 0 ? AllWarning : TabWarning) + pages +
                                 QStringLiteral(" pages.\r\rDo you wish to continue?"),
                             QStringLiteral("Printing Warning"), Buttons::YesNo, Icon::Warning,
                             yes ? Answer::Yes : Answer::No});
        }
        if (yes)
            m_boxes->expect(
                {Completion, QStringLiteral("Quintabell"), Buttons::Ok, Icon::None, Answer::Ok});
    };

    // "Current Tab" prints the list as it stands, which is not always what
    // a fill would give now (the find dialog's Cancel keeps its field
    // choices without filling the list again).
    QStringList shownLines;
    for (int i = 0; i < w().Combo1->count(); ++i)
        shownLines << w().Combo1->line(i);
    ListTicks ticks = defaultListTicks();
    if (!longView) {
        clickButton(p->Command1);
        if (!check(p->Frame1->isVisible(), QStringLiteral("List Options did not show")))
            return;
        for (int i = 0; i < 12; ++i)
            check(p->ListBoxes[size_t(i)]->isChecked() == ticks[size_t(i)],
                  QStringLiteral("list field %1 opened wrong").arg(i));
        const int n = m_dice.below(7);
        for (int c = 0; c < n; ++c) {
            const int i = m_dice.below(12);
            clickButton(p->ListBoxes[size_t(i)]);
            int ticked = 0;
            for (bool t : ticks)
                ticked += t ? 1 : 0;
            // A fifth tick does not stay.
            ticks[size_t(i)] = !ticks[size_t(i)] && ticked < 4;
        }
        for (int i = 0; i < 12; ++i)
            check(p->ListBoxes[size_t(i)]->isChecked() == ticks[size_t(i)],
                  QStringLiteral("list field %1 after clicks").arg(i));
        if (m_dice.percent(8)) {
            m_action += QStringLiteral(", Cancel on List Options");
            clickButton(p->Command3);
            check(!p->isVisible(), QStringLiteral("Cancel left the print dialog open"));
            return;
        }
        expectRun();
        clickButton(p->Command4);
    } else {
        expectRun();
        clickButton(p->Command1);
    }
    check(!p->isVisible(), QStringLiteral("the print dialog stayed open after the run"));

    if (what == 0) {
        // The "?" tab gathers every entry before the warning.
        m.findText.clear();
        m.everyEntry = true;
        m.tab = SearchTab;
        m.fill();
        m_listCurrent = -1;
        m_listField.clear();
    }
    if (!yes) {
        m_action += QStringLiteral(", declined");
        return;
    }
    ++m_figures.printRuns;
    if (what == 2) {
        m_printFile +=
            printFileBytes(headerLines(m_printTime, false, ticks) + longViewLines(m.shown));
    } else {
        m.fill();
        m_listCurrent = -1;
        m_listField.clear();
        m_run = PendingRun{true,        !longView, ticks,
                           m_printTime, what == 1, what == 1 ? shownLines : QStringList()};
    }
    m_printFileChecked = false;
}

// --- Checks -------------------------------------------------------------------

void Session::checkAll()
{
    check(m_form && w().isVisible() && w().isEnabled(),
          QStringLiteral("the main window is hidden or disabled"));
    check(!QApplication::activeModalWidget(), QStringLiteral("a dialog is open"));
    checkDataFile();
    check(!QFile::exists(m_dir.file(QStringLiteral("quintabl.tmp"))),
          QStringLiteral("quintabl.tmp was left behind"));
    check(!QFile::exists(m_dir.file(QStringLiteral("quintabl.bad"))),
          QStringLiteral("quintabl.bad was made"));
    checkList();
    checkCard();
    check(w().Picture1->isVisible() == m_toolbar,
          QStringLiteral("the toolbar is %1").arg(m_toolbar ? "hidden" : "shown"));
    same(QGuiApplication::clipboard()->text(), m_clipboard, QStringLiteral("the clipboard"));
    checkPrintFile();
}

void Session::checkDataFile()
{
    const QByteArray got = readBytes(m_dir.file(QStringLiteral("quintabl.dat")));
    const QByteArray want = m.fileBytes();
    if (got == want) {
        check(true, QString());
        return;
    }
    std::vector<Record> records;
    QString why;
    if (!parseDataFile(got, &records, &why)) {
        check(false, QStringLiteral("the data file is damaged: ") + why);
        return;
    }
    if (records.size() != m.records.size()) {
        check(false, QStringLiteral("the data file holds %1 records, expected %2")
                         .arg(records.size())
                         .arg(m.records.size()));
        return;
    }
    for (size_t i = 0; i < records.size(); ++i)
        for (int f = 0; f < FieldCount; ++f)
            if (records[i][size_t(f)] != m.records[i][size_t(f)]) {
                check(false, QStringLiteral("record %1 of the data file, text %2: got %3, "
                                            "expected %4")
                                 .arg(i + 1)
                                 .arg(f + 1)
                                 .arg(shortened(records[i][size_t(f)]),
                                      shortened(m.records[i][size_t(f)])));
                return;
            }
    check(false, QStringLiteral("the data file differs from the records it should hold"));
}

void Session::checkList()
{
    EntryList* list = w().Combo1;
    const bool open = m.tab != NoTab;
    check(list->isVisible() == open && w().Picture4->isVisible() == open,
          QStringLiteral("the list and card are %1 with tab %2")
              .arg(list->isVisible() ? "shown" : "hidden")
              .arg(m.tab));
    check(w().CurrentTab == m.tab,
          QStringLiteral("the open tab is %1, expected %2").arg(w().CurrentTab).arg(m.tab));
    if (!open)
        return;
    QStringList got;
    for (int i = 0; i < list->count(); ++i)
        got << list->line(i);
    QStringList gotSorted = got;
    QStringList want = m.listed;
    std::sort(gotSorted.begin(), gotSorted.end());
    std::sort(want.begin(), want.end());
    if (gotSorted != want) {
        QString detail = QStringLiteral("the list of tab %1 has %2 lines, expected %3")
                             .arg(m.tab)
                             .arg(got.size())
                             .arg(want.size());
        for (const QString& l : gotSorted)
            if (!want.contains(l)) {
                detail += QStringLiteral("; shows %1").arg(shortened(l));
                break;
            }
        for (const QString& l : want)
            if (!gotSorted.contains(l)) {
                detail += QStringLiteral("; lacks %1").arg(shortened(l));
                break;
            }
        check(false, detail);
        return;
    }
    check(true, QString());
    // Ascending without regard to case, by the locale's collation.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int i = 1; i < got.size(); ++i)
        if (!check(collator.compare(got[i - 1], got[i]) <= 0,
                   QStringLiteral("list lines out of order: %1 before %2")
                       .arg(shortened(got[i - 1]), shortened(got[i]))))
            return;
    same(w().Label6->text(), QStringLiteral(" %1 entries").arg(want.size()),
         QStringLiteral("the count"));
    same(list->text(), m_listField, QStringLiteral("the list's edit field"));
}

QString Session::cardLabel(int i) const
{
    if (m.shownRow == 0)
        return QString();
    const Record& r = m.shown;
    const QString labels[12] = {
        r[LastName] + u',', r[FirstName], r[MiddleInitial], r[Tel1], r[Tel2],  r[FaxBeeper],
        r[EMail],           r[Address1],  r[Address2],      r[City], r[State], r[ZipCode]};
    return labels[i];
}

void Session::checkCard()
{
    const bool shown = m.shownRow != 0;
    check(w().EntryShown == shown,
          QStringLiteral("an entry is %1 on the card").arg(w().EntryShown ? "shown" : "not shown"));
    if (shown)
        check(w().CurrentRow == m.shownRow, QStringLiteral("the card shows row %1, expected %2")
                                                .arg(w().CurrentRow)
                                                .arg(m.shownRow));
    const Record& r = m.shown;
    for (int i = 0; i < 12; ++i)
        same(w().Label1[size_t(i)]->text(), cardLabel(i), QStringLiteral("card label %1").arg(i));
    same(w().Text1->document()->toRawText(), paragraphs(r[Comments]),
         QStringLiteral("the card's comments"));
}

void Session::checkPrintFile()
{
    if (m_run.pending) {
        // A run of all entries printed the list it gathered, which the list
        // still shows and which is checked by now.
        m_run.pending = false;
        QStringList lines = headerLines(m_run.at, m_run.listView, m_run.ticks);
        if (!m_run.linesKnown) {
            for (int i = 0; i < w().Combo1->count(); ++i)
                m_run.lines << w().Combo1->line(i);
        }
        for (const QString& line : m_run.lines) {
            const int row = rowOfLine(line);
            if (!check(row >= 1 && row <= int(m.records.size()),
                       QStringLiteral("a printed list line without a row: ") + shortened(line)))
                return;
            const Record& r = m.records[size_t(row - 1)];
            if (m_run.listView)
                lines << listViewLine(r, m_run.ticks);
            else
                lines << longViewLines(r);
        }
        m_printFile += printFileBytes(lines);
    }
    const QString name = m_dir.file(QStringLiteral("quintprn.txt"));
    if (m_printFileChecked) {
        check(QFileInfo(name).size() == m_printFile.size(),
              QStringLiteral("the print file changed"));
        return;
    }
    m_printFileChecked = true;
    const QByteArray got = readBytes(name);
    if (got == m_printFile) {
        check(true, QString());
        return;
    }
    qsizetype at = 0;
    while (at < got.size() && at < m_printFile.size() && got[at] == m_printFile[at])
        ++at;
    const qsizetype lineStart = m_printFile.lastIndexOf('\n', at - 1) + 1;
    check(false, QStringLiteral("the print file differs at byte %1 (%2 bytes, expected %3): got "
                                "%4, expected %5")
                     .arg(at)
                     .arg(got.size())
                     .arg(m_printFile.size())
                     .arg(shortened(Cp1252::text(got.mid(lineStart, 100))),
                          shortened(Cp1252::text(m_printFile.mid(lineStart, 100)))));
}

quint64 envNumber(const char* name, quint64 fallback)
{
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? value : fallback;
}

} // namespace

class TestModel : public QObject
{
    Q_OBJECT
public:
    TestModel()
    {
        // A long run by hand takes longer than a test function may by default.
        const qint64 actions = qint64(envNumber("QB_MODEL_ACTIONS", 0));
        if (actions > 0 && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
            qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(300000 + actions * 100));
    }

private slots:
    void initTestCase();
    void cleanup() { cleanupModals(); }
    void randomUse();
};

// The offscreen platform says for every raised window that it cannot raise
// it; in a long run that would be most of the output.
static QtMessageHandler passOn = nullptr;

static void quietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    passOn(type, context, message);
}

void TestModel::initTestCase()
{
    passOn = qInstallMessageHandler(quietPlatform);
    applyTheme(*qApp);
}

void TestModel::randomUse()
{
    const quint64 seed = envNumber("QB_MODEL_SEED", 20240612);
    const qint64 actions = qint64(envNumber("QB_MODEL_ACTIONS", 3000));
    const qint64 perSession = std::max<qint64>(1, qint64(envNumber("QB_MODEL_SESSION", 750)));
    // Collation differs by language: the list's order is checked in several.
    const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany),
                               QLocale(QLocale::Swedish, QLocale::Sweden),
                               QLocale(QLocale::French, QLocale::France), QLocale::c()};
    Figures figures;
    QStringList faults;
    QElapsedTimer clock;
    clock.start();
    int sessions = 0;
    for (qint64 done = 0; done < actions; ++sessions) {
        const quint64 sessionSeed = seed + quint64(sessions);
        QLocale::setDefault(locales[sessionSeed % 5]);
        // Every fourth session starts with a full book; each of its steps
        // takes longer, so it is a third as long. Drawn from the session's
        // own seed, so that the seed alone repeats the session.
        const bool full = sessionSeed % 4 == 3;
        const qint64 length =
            std::min(full ? std::max<qint64>(1, perSession / 3) : perSession, actions - done);
        done += length;
        figures.fullBookSessions += full ? 1 : 0;
        Session session(sessionSeed, full, figures);
        if (!session.run(int(length))) {
            faults << session.fault();
            qWarning("%s", qPrintable(session.fault()));
            // A message box that was not the expected one fails the test
            // function itself; later sessions could show nothing more.
            if (QTest::currentTestFailed())
                break;
        }
    }
    QLocale::setDefault(QLocale::c());
    qInfo("%lld actions in %d sessions (%lld with a full book) from seed %llu: %lld checks, %lld "
          "sessions stopped at a mismatch; %lld entries added, %lld changed (%lld in a full "
          "book), %lld deleted, %lld texts refused, %lld new entries refused in a full book, "
          "%lld card fields copied, %lld print runs, %lld restarts; %.1f s",
          figures.actions, sessions, figures.fullBookSessions, seed, figures.checks,
          qint64(faults.size()), figures.entriesAdded, figures.entriesChanged,
          figures.changedInFullBook, figures.entriesDeleted, figures.refusals,
          figures.refusedAsFull, figures.fieldsCopied, figures.printRuns, figures.restarts,
          clock.elapsed() / 1000.0);
    if (!faults.isEmpty()) {
        // Each told in full above; here the first line of each.
        QString summary = QStringLiteral("%1 of %2 sessions stopped at a mismatch:")
                              .arg(faults.size())
                              .arg(sessions);
        for (const QString& fault : faults)
            summary += u'\n' + fault.section(u'\n', 0, 0);
        QFAIL(qPrintable(summary));
    }
}

QTEST_MAIN(TestModel)
#include "tst_model.moc"
