#pragma once

#include <QPoint>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class Form1;

// The program as start-up leaves it, for measuring what a user does in it:
// the benchmarks' phone book in a directory of its own, the main window
// loaded, shown (offscreen) and idle, and message boxes answered Yes.
namespace WindowBench {

class Session
{
public:
    Session();
    ~Session();

    Form1& form() { return *m_form; }

    // Handles every event that is waiting, the repaints included, until
    // none is left: what the user waits for after a click.
    static void settle();
    // The user stops for a moment before the next action: what the program
    // leaves for such moments (the list's orders made ahead of time) is done.
    static void pause();

    // The phone book as it was written first, loaded and listed again.
    void resetBook();

    // Opens `tab` unless it is open; closes whatever tab is open.
    void openTab(int tab);
    void closeTab();

    // Brings the line of entry row `row` into view in the open tab; false
    // when the tab does not list it.
    bool scrollToRow(int row);
    // Where the line of entry row `row` is in the list's view.
    QPoint rowCentre(int row) const;
    // Clicks the line of entry row `row` (brought into view first).
    bool clickRow(int row);

    // The letter tab that lists the most entries under the given sort order.
    int largestLetterTab() const;

    // A message box that was not a Yes/No question: something went wrong.
    QString unexpectedMessage() const { return m_unexpected; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Form1> m_form;
    QString m_unexpected;
};

// The session of this process, made on first use; ended before the
// application goes.
Session& session();
void endSession();

// Runs `actions` on the next modal dialog, from inside its event loop.
void onNextModal(std::function<void(QWidget* dialog)> actions);

// One thing a user does, measured from its click to the window painted
// and idle again.
struct Action
{
    QString name;
    // Brings the window to the state the action starts from; not measured.
    std::function<void(Session&)> prepare;
    // Does it and returns the seconds it took.
    std::function<double(Session&)> run;
    // Puts back what the action changed; not measured.
    std::function<void(Session&)> after;
};

// Every action measured: the tabs, showing an entry, each sort order with
// the "?" tab open, Delete and saving a changed entry, Find, and the window
// greyed under a dialog and back.
std::vector<Action> actions();

// Before the application is made: the offscreen platform unless another
// one is asked for, and without its note at every raise it cannot do.
void useQuietPlatform();

// The row in the middle of the phone book.
constexpr int MiddleRow = 1530;

} // namespace WindowBench
