#include "windowbench.h"

#include "app/commands.h"
#include "book.h"
#include "editor/form2.h"
#include "find/form5.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/form22.h"
#include "mainwindow/listline.h"
#include "mainwindow/sortedrows.h"
#include "mainwindow/theme.h"
#include "platform/core/programenv.h"
#include "platform/widgets/messagebox.h"
#include "platform/widgets/textbox.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "storage/settings.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace WindowBench {

namespace {

// Counts every event the application delivers, so settle() knows when none
// is left.
class EventCounter : public QObject
{
public:
    quint64 count = 0;
    quint64 paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        ++count;
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

EventCounter* counter()
{
    static EventCounter* c = [] {
        auto* e = new EventCounter;
        qApp->installEventFilter(e);
        return e;
    }();
    return c;
}

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

Session::Session()
{
    ProgramEnv::setProgramDirectory(m_dir.path());
    ProgramEnv::setCommandLineText(QString());
    if (!BenchBook::write(m_dir.path() + u'/')) {
        std::fprintf(stderr, "cannot write the phone book in %s\n", qPrintable(m_dir.path()));
        std::abort();
    }
    MessageBox::setAnswerer([this](const MessageBox::Question& q) {
        if (q.buttons == MessageBox::Buttons::YesNo)
            return MessageBox::Answer::Yes;
        m_unexpected = q.text;
        std::fprintf(stderr, "message: %s\n", qPrintable(q.text));
        return MessageBox::Answer::Ok;
    });
    applyTheme(*qApp);
    std::unique_ptr<Form22> splash = ShowSplash();
    m_form = std::make_unique<Form1>();
    ConnectCommands(*m_form);
    LoadWithSplash(*m_form, std::move(splash));
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        std::fprintf(stderr, "the main window was not shown\n");
    settle();
}

Session::~Session()
{
    MessageBox::setAnswerer({});
}

void Session::settle()
{
    EventCounter* c = counter();
    for (int i = 0; i < 1000; ++i) {
        const quint64 before = c->count;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (c->count == before) {
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                std::fprintf(stderr, "settle: %d rounds, %llu paints\n", i, c->paints);
            return;
        }
    }
}

void Session::pause()
{
    QElapsedTimer waited;
    waited.start();
    while (!SortedRows::done() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    settle();
}

void Session::resetBook()
{
    BenchBook::write(DataPath);
    LoadIndex(qbsettings::sortkey);
    m_form->FillEntryList();
    settle();
}

void Session::openTab(int tab)
{
    if (m_form->CurrentTab != tab)
        m_form->GatherTab(qint16(tab));
    settle();
}

void Session::closeTab()
{
    if (m_form->CurrentTab != Form1::NoTab)
        m_form->GatherTab(m_form->CurrentTab);
    settle();
}

bool Session::scrollToRow(int row)
{
    LineList* list = m_form->Combo1->list();
    for (int i = 0; i < list->count(); ++i) {
        if (ListLineRow(list->lines()->lines().at(i)) == row) {
            list->scrollToRow(i, QAbstractItemView::PositionAtCenter);
            settle();
            return true;
        }
    }
    return false;
}

QPoint Session::rowCentre(int row) const
{
    LineList* list = m_form->Combo1->list();
    for (int i = 0; i < list->count(); ++i)
        if (ListLineRow(list->lines()->lines().at(i)) == row)
            return list->visualRowRect(i).center();
    return QPoint(-1, -1);
}

bool Session::clickRow(int row)
{
    if (!scrollToRow(row))
        return false;
    QTest::mouseClick(m_form->Combo1->list()->viewport(), Qt::LeftButton, {}, rowCentre(row));
    return true;
}

int Session::largestLetterTab() const
{
    int counts[27] = {};
    for (int row = 1; row <= EntryCount; ++row)
        ++counts[TabOfSortKey(EntryIndex[row].SortKey)];
    int best = 0;
    for (int t = 1; t < 26; ++t)
        if (counts[t] > counts[best])
            best = t;
    return best;
}

namespace {
std::unique_ptr<Session> g_session;
}

Session& session()
{
    if (!g_session)
        g_session = std::make_unique<Session>();
    return *g_session;
}

void endSession()
{
    g_session.reset();
}

void onNextModal(std::function<void(QWidget* dialog)> actions)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, actions] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && modal->windowHandle() &&
            modal->windowHandle()->isExposed()) {
            timer->stop();
            timer->deleteLater();
            actions(modal);
        }
    });
    timer->start(1);
}

namespace {

// The sort orders of View > Sort, by their index.
const char* const SortNames[7] = {"last_name", "first_name", "city",    "state",
                                  "zip_code",  "telephone",  "comments"};

constexpr int DotsTab = 26;
constexpr int SearchTab = 27;

void setSortOrder(Session& s, int key)
{
    if (qbsettings::sortkey != key) {
        s.form().mnuSortBy[size_t(key)]->trigger();
        s.settle();
    }
}

// A tab clicked while no tab is open.
Action tabAction(const QString& name, std::function<int(Session&)> tab)
{
    return {name,
            [](Session& s) {
                setSortOrder(s, 0);
                s.closeTab();
            },
            [tab](Session& s) {
                const int t = tab(s);
                QElapsedTimer timer;
                timer.start();
                QTest::mouseClick(s.form().Picture2[size_t(t)], Qt::LeftButton);
                s.settle();
                return seconds(timer);
            },
            {}};
}

// The middle entry shown on the card, with the "?" tab open.
void showMiddleEntry(Session& s)
{
    setSortOrder(s, 0);
    s.openTab(SearchTab);
    if (!s.clickRow(MiddleRow))
        std::fprintf(stderr, "the middle entry is not listed\n");
    s.settle();
}

} // namespace

std::vector<Action> actions()
{
    std::vector<Action> list;
    list.push_back(
        tabAction(QStringLiteral("tab_letter"), [](Session& s) { return s.largestLetterTab(); }));
    list.push_back(tabAction(QStringLiteral("tab_dots"), [](Session&) { return DotsTab; }));
    list.push_back(tabAction(QStringLiteral("tab_search"), [](Session&) { return SearchTab; }));

    // A line in the middle of the largest letter tab, other than the one
    // shown last, so the card changes.
    static int entryRow = 0;
    list.push_back({QStringLiteral("show_entry"),
                    [](Session& s) {
                        setSortOrder(s, 0);
                        s.openTab(s.largestLetterTab());
                        LineList* l = s.form().Combo1->list();
                        const int middle = l->count() / 2;
                        entryRow = ListLineRow(l->lines()->lines().at(middle));
                        if (s.form().EntryShown && entryRow == s.form().CurrentRow)
                            entryRow = ListLineRow(l->lines()->lines().at(middle + 1));
                        s.scrollToRow(entryRow);
                    },
                    [](Session& s) {
                        LineList* l = s.form().Combo1->list();
                        const QPoint at = s.rowCentre(entryRow);
                        QElapsedTimer timer;
                        timer.start();
                        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
                        s.settle();
                        return seconds(timer);
                    },
                    {}});

    for (int k = 0; k < 7; ++k) {
        list.push_back({QStringLiteral("sort_by_%1").arg(QLatin1String(SortNames[k])),
                        [k](Session& s) {
                            // From another order, as a user changes it.
                            setSortOrder(s, k == 0 ? 1 : 0);
                            s.openTab(SearchTab);
                        },
                        [k](Session& s) {
                            QElapsedTimer timer;
                            timer.start();
                            s.form().mnuSortBy[size_t(k)]->trigger();
                            s.settle();
                            return seconds(timer);
                        },
                        {}});
    }

    list.push_back({QStringLiteral("delete_entry"), showMiddleEntry,
                    [](Session& s) {
                        QElapsedTimer timer;
                        timer.start();
                        s.form().mnuFile[2]->trigger();
                        s.settle();
                        return seconds(timer);
                    },
                    [](Session& s) { s.resetBook(); }});

    list.push_back({QStringLiteral("save_changed_entry"), showMiddleEntry,
                    [](Session& s) {
                        QElapsedTimer timer;
                        onNextModal([&timer](QWidget* dialog) {
                            auto* editor = qobject_cast<Form2*>(dialog);
                            editor->Text[15]->setText(QStringLiteral("someone@example.org"));
                            timer.start();
                            editor->Command1->click();
                        });
                        s.form().mnuFile[1]->trigger();
                        s.settle();
                        return seconds(timer);
                    },
                    [](Session& s) { s.resetBook(); }});

    // The main window greyed and back, as under a dialog that opens and
    // closes: the whole window painted twice, a line chosen in a letter tab.
    list.push_back({QStringLiteral("grey_and_back"),
                    [](Session& s) {
                        setSortOrder(s, 0);
                        s.openTab(s.largestLetterTab());
                        LineList* l = s.form().Combo1->list();
                        s.clickRow(ListLineRow(l->lines()->lines().at(l->count() / 2)));
                        s.settle();
                    },
                    [](Session& s) {
                        QElapsedTimer timer;
                        timer.start();
                        s.form().setEnabled(false);
                        s.settle();
                        s.form().setEnabled(true);
                        s.settle();
                        return seconds(timer);
                    },
                    {}});

    const auto find = [](const QString& name, const QString& text) {
        return Action{name,
                      [](Session& s) {
                          setSortOrder(s, 0);
                          s.closeTab();
                      },
                      [text](Session& s) {
                          QElapsedTimer timer;
                          onNextModal([&timer, text](QWidget* dialog) {
                              auto* find = qobject_cast<Form5*>(dialog);
                              find->Text1->setText(text);
                              timer.start();
                              find->Command1->click();
                          });
                          s.form().mnuFile[4]->trigger();
                          s.settle();
                          return seconds(timer);
                      },
                      [](Session&) { FindText.clear(); }};
    };
    list.push_back(find(QStringLiteral("find_few"), BenchBook::rareName()));
    list.push_back(find(QStringLiteral("find_all"), QString()));
    return list;
}

namespace {

QtMessageHandler standardHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    standardHandler(type, context, message);
}

} // namespace

void useQuietPlatform()
{
    standardHandler = qInstallMessageHandler(quietHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace WindowBench
