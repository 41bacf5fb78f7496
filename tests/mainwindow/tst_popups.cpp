// The card fields under the mouse: the magnifier, the Field Options and
// Phone Options menus, copying, and dialling through a modem that a
// pseudo-terminal stands in for.
#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/form4.h"
#include "platform/widgets/twips.h"
#include "ptymodem.h"
#include "scriptedboxes.h"
#include "storage/settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const char* const NoSuchModem = "/dev/quintabell-no-such-modem";

// Lee under L with Tel1 "(555)1234"; Long under L with a name far wider
// than its label.
QByteArray book()
{
    return recordBytes({"Lee", "Ann", "Q", "12 Main Street", "Flat 4", "Boston", "MA", "02101",
                        "(555)1234", "(617)555-0102", "(617)555-0199", "ann@example.com",
                        "Likes tea"}) +
           recordBytes({"Longname-Worthington-Fairweather-Smythe", "Carl", "", "", "", "Chicago",
                        "IL", "", "(312)555-0000"});
}

// A main window with tab L open and the modem port set as given; `line`
// chooses the entry shown (-1: none, the card's labels stay empty).
struct Card
{
    explicit Card(const QByteArray& modemPort, int line = 0)
        : f(FormFixture::Files{settingsWith("modemport", modemPort), book(), true})
    {
        f.show();
        Form1& w = f.form();
        QTest::mouseClick(w.Picture2[11], Qt::LeftButton);
        QVERIFY(w.Picture4->isVisible());
        if (line < 0)
            return;
        LineList* list = w.Combo1->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRowRect(line).center());
        QVERIFY(w.EntryShown);
    }
    Form1& form() { return f.form(); }
    FormFixture f;
};

// Runs `actions` on the pop-up menu that opens next, from inside its event
// loop, and closes the menu if it is still open afterwards.
void onNextPopup(std::function<void(QMenu*)> actions)
{
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, actions] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (!menu)
            return;
        actions(menu);
        if (menu->isVisible())
            menu->close();
    });
    timer->start(10);
}

// Presses the right button on Label1(index) and hands the menu that opens
// to `actions`; returns the menu's name, or an empty text when none opened.
QString rightClick(Form1& w, int index, std::function<void(QMenu*)> actions = {})
{
    QString opened;
    onNextPopup([&](QMenu* menu) {
        opened = menu->objectName();
        if (actions)
            actions(menu);
    });
    QTest::mousePress(w.Label1[index], Qt::RightButton);
    QTest::mouseRelease(w.Label1[index], Qt::RightButton);
    return opened;
}

// Chooses `item` in the open menu with the given mouse button.
void choose(QMenu* menu, QAction* item, Qt::MouseButton button = Qt::LeftButton)
{
    QVERIFY(item->isEnabled());
    QTest::mouseClick(menu, button, {}, menu->actionGeometry(item).center());
}

// The right button on a telephone label, then the menu's item k.
void phoneCommand(Form1& w, int label, int k, Qt::MouseButton button = Qt::LeftButton)
{
    const QString opened =
        rightClick(w, label, [&](QMenu* menu) { choose(menu, w.mnuPhone[k], button); });
    QCOMPARE(opened, QStringLiteral("PhoneOptions"));
}

// The first item's caption and whether "Dial..." is enabled, as the phone
// menu shows them when it opens.
QString phoneMenuState(Form1& w, int label)
{
    QString state;
    rightClick(w, label, [&](QMenu*) {
        state = w.mnuPhone[0]->text() +
                (w.mnuPhone[1]->isEnabled() ? QStringLiteral(", Dial") : QStringLiteral(""));
    });
    return state;
}

// How many descriptors of this process are open on `device`.
int openDescriptors(const QString& device)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            ++n;
    return n;
}

} // namespace

class TestPopups : public QObject
{
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void popupPerLabel_data();
    void popupPerLabel();
    void copyTheCaption_data();
    void copyTheCaption();
    void magnifierSizeAndPlace_data();
    void magnifierSizeAndPlace();
    void magnifierCloses();
    void quickDialAndHangUp();
    void dialWithTheInputBox_data();
    void dialWithTheInputBox();
    void quickDialWithNoEntryShown();
    void portFailuresKeepOffHook_data();
    void portFailuresKeepOffHook();
    void hangUpFailureStaysOffHook();
};

void TestPopups::popupPerLabel_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("menu");
    const char* const names[] = {"last name", "first name", "middle initial", "Tel1",
                                 "Tel2",      "fax/beeper", "e-mail",         "address 1",
                                 "address 2", "city",       "state",          "zip code"};
    for (int i = 0; i < 12; ++i)
        QTest::newRow(names[i]) << i
                                << QString::fromLatin1(i == 3 || i == 4 ? "PhoneOptions"
                                                                        : "FieldOptions");
}

void TestPopups::popupPerLabel()
{
    QFETCH(int, index);
    QFETCH(QString, menu);
    Card c(NoSuchModem);
    Form1& w = c.form();
    w.PopupField = qint16(index == 0 ? 11 : 0);
    QCOMPARE(rightClick(w, index), menu);
    QCOMPARE(w.PopupField, qint16(index));
    // The right button opens a menu, never the magnifier.
    QVERIFY(!w.magnifier()->isVisible());
    QCOMPARE(w.FieldOptions->title(), QStringLiteral("Field Options"));
    QCOMPARE(w.PhoneOptions->title(), QStringLiteral("Phone Options"));
    // Neither menu is in the menu bar.
    for (QAction* a : w.menuBar()->actions())
        QVERIFY(a->menu() != w.FieldOptions && a->menu() != w.PhoneOptions);
}

void TestPopups::copyTheCaption_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("item"); // -1: Field Options' Copy, else Phone Options' item
    QTest::addColumn<QString>("copied");
    QTest::newRow("last name with its comma") << 0 << 0 << -1 << "Lee,";
    QTest::newRow("long last name whole")
        << 1 << 0 << -1 << "Longname-Worthington-Fairweather-Smythe,";
    QTest::newRow("zip code") << 0 << 11 << -1 << "02101";
    QTest::newRow("Tel1 from the phone menu") << 0 << 3 << 3 << "(555)1234";
    QTest::newRow("Tel2 from the phone menu") << 0 << 4 << 3 << "(617)555-0102";
    QTest::newRow("no entry shown: the empty text") << -1 << 7 << -1 << "";
}

void TestPopups::copyTheCaption()
{
    QFETCH(int, line);
    QFETCH(int, index);
    QFETCH(int, item);
    QFETCH(QString, copied);
    Card c(NoSuchModem, line);
    Form1& w = c.form();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    rightClick(w, index, [&](QMenu* menu) {
        // Chosen with the right button, which the menus take as well.
        choose(menu, item < 0 ? w.mnuField[0] : w.mnuPhone[item], Qt::RightButton);
    });
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void TestPopups::magnifierSizeAndPlace_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text"); // set on the label when not null
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("widerThanScreen");
    QTest::newRow("state, left button") << 0 << 10 << QString() << Qt::LeftButton << false;
    QTest::newRow("last name with its comma, middle button")
        << 1 << 0 << QString() << Qt::MiddleButton << false;
    QTest::newRow("empty field: an empty strip")
        << 0 << 2 << QString("") << Qt::LeftButton << false;
    QTest::newRow("wider than the screen")
        << 0 << 7 << QString(400, u'W') << Qt::LeftButton << true;
}

void TestPopups::magnifierSizeAndPlace()
{
    QFETCH(int, line);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, widerThanScreen);
    Card c(NoSuchModem, line);
    Form1& w = c.form();
    if (!text.isNull())
        w.Label1[index]->setText(text);
    const QString caption = w.Label1[index]->text();

    QTest::mousePress(w.Label1[index], button);
    Form4* m = w.magnifier();
    QVERIFY(m->isVisible());
    QVERIFY(m->isWindow());
    QVERIFY(m->windowFlags() & Qt::FramelessWindowHint);
    // The main window keeps the activation.
    QCOMPARE(QApplication::activeWindow(), &w);

    // The whole text, in the card's font, on yellow.
    QCOMPARE(m->Label1->text(), caption);
    QCOMPARE(m->Label1->font(), w.Label1[index]->font());
    QVERIFY(m->Label1->width() >= m->Label1->fontMetrics().horizontalAdvance(caption));
    QCOMPARE(m->Label1->pos(), QPoint(Twips::toPixels(45), Twips::toPixels(60)));
    const QImage look = m->grab().toImage();
    QCOMPARE(look.pixelColor(1, 1), QColor(255, 255, 0));
    QCOMPARE(look.pixelColor(look.width() - 2, look.height() - 2), QColor(255, 255, 0));

    // 330 twips high, 100 twips wider than its label.
    QCOMPARE(m->height(), Twips::toPixels(330));
    QVERIFY2(qAbs(m->width() - m->Label1->width() - Twips::toPixels(100)) <= 1,
             qPrintable(QStringLiteral("%1 / %2").arg(m->width()).arg(m->Label1->width())));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect g = m->geometry();
    QVERIFY2(qAbs(g.center().y() - screen.center().y()) <= 1, qPrintable(QString::number(g.y())));
    if (widerThanScreen) {
        QVERIFY(g.width() > screen.width());
        QCOMPARE(g.right(), screen.right()); // its right edge on the screen's
    } else {
        QVERIFY2(qAbs(g.center().x() - screen.center().x()) <= 1,
                 qPrintable(QString::number(g.x())));
    }

    QTest::mouseRelease(w.Label1[index], button);
    QVERIFY(!m->isVisible());
}

void TestPopups::magnifierCloses()
{
    Card c(NoSuchModem);
    Form1& w = c.form();
    Form4* m = w.magnifier();

    // A click on the label inside leaves it open; one on its margin closes it.
    QTest::mousePress(w.Label1[1], Qt::LeftButton);
    QVERIFY(m->isVisible());
    QTest::mouseClick(m->Label1, Qt::LeftButton);
    QVERIFY(m->isVisible());
    QTest::mouseClick(m, Qt::LeftButton, {}, QPoint(1, 1));
    QVERIFY(!m->isVisible());
    QTest::mouseRelease(w.Label1[1], Qt::LeftButton);
    QVERIFY(!m->isVisible());

    // A double-click shows it again at its second press; the release closes it.
    QTest::mouseDClick(w.Label1[9], Qt::LeftButton);
    QVERIFY(m->isVisible());
    QCOMPARE(m->Label1->text(), QStringLiteral("Boston"));
    QTest::mouseRelease(w.Label1[9], Qt::LeftButton);
    QVERIFY(!m->isVisible());
}

void TestPopups::quickDialAndHangUp()
{
    PtyModem modem;
    QVERIFY(modem.isOpen());
    Card c(modem.path().toLocal8Bit());
    Form1& w = c.form();
    QCOMPARE(ModemPort, modem.path()); // a device path keeps its case
    QVERIFY(!w.OffHook);
    QCOMPARE(phoneMenuState(w, 3), QStringLiteral("QuickDial, Dial"));

    phoneCommand(w, 3, 0);
    QCOMPARE(modem.received(), QByteArray("ATDT(555)1234\r\r\n"));
    QVERIFY(w.OffHook);
    // Closed again: only the modem's own descriptor is left on the line.
    QCOMPARE(openDescriptors(modem.path()), 1);

    // Off hook, for both telephones: Hangup, and no Dial...
    QCOMPARE(phoneMenuState(w, 4), QStringLiteral("Hangup"));
    QCOMPARE(phoneMenuState(w, 3), QStringLiteral("Hangup"));
    QVERIFY(modem.received(100).isEmpty());

    // Chosen with the right button, as the menus allow.
    phoneCommand(w, 4, 0, Qt::RightButton);
    QCOMPARE(modem.received(), QByteArray("ATH0\r\r\n"));
    QVERIFY(!w.OffHook);
    QCOMPARE(openDescriptors(modem.path()), 1);
    QCOMPARE(phoneMenuState(w, 3), QStringLiteral("QuickDial, Dial"));

    // The next dial works on the number of the label it was opened on.
    phoneCommand(w, 4, 0);
    QCOMPARE(modem.received(), QByteArray("ATDT(617)555-0102\r\r\n"));
    QVERIFY(w.OffHook);
}

void TestPopups::dialWithTheInputBox_data()
{
    QTest::addColumn<QString>("typed"); // null: Cancel
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("as preset") << "(555)1234" << QByteArray("ATDT(555)1234\r\r\n");
    QTest::newRow("changed, nothing filtered")
        << "9, 1-(555) 1234#" << QByteArray("ATDT9, 1-(555) 1234#\r\r\n");
    QTest::newRow("Cancel") << QString() << QByteArray();
    QTest::newRow("OK on an emptied box") << "" << QByteArray();
}

void TestPopups::dialWithTheInputBox()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, written);
    PtyModem modem;
    QVERIFY(modem.isOpen());
    Card c(modem.path().toLocal8Bit());
    Form1& w = c.form();
    {
        ScriptedBoxes boxes;
        boxes.input(QStringLiteral("Phone number:"), QStringLiteral("Dial"),
                    QStringLiteral("(555)1234"), typed);
        phoneCommand(w, 3, 1);
        boxes.verifyAllAsked();
    }
    QCOMPARE(modem.received(written.isEmpty() ? 200 : 500), written);
    QCOMPARE(w.OffHook, !written.isEmpty());
}

void TestPopups::quickDialWithNoEntryShown()
{
    PtyModem modem;
    QVERIFY(modem.isOpen());
    Card c(modem.path().toLocal8Bit(), -1);
    Form1& w = c.form();
    QVERIFY(!w.EntryShown);
    phoneCommand(w, 3, 0);
    QCOMPARE(modem.received(), QByteArray("ATDT\r\r\n"));
    QVERIFY(w.OffHook);
}

void TestPopups::portFailuresKeepOffHook_data()
{
    QTest::addColumn<QByteArray>("port"); // "pty": a modem whose line is held
    QTest::addColumn<QString>("typed");   // dialled through Dial... when not null
    QTest::addColumn<QStringList>("told");
    QTest::newRow("no such device") << QByteArray(NoSuchModem) << QString()
                                    << QStringList{"The number could not be dialled.", NoSuchModem,
                                                   "No such file or directory"};
    QTest::newRow("COM port missing") << QByteArray("com4000") << QString()
                                      << QStringList{"COM4000 (/dev/ttyS3999)", "cannot be opened"};
    QTest::newRow("empty setting")
        << QByteArray("") << QString() << QStringList{"No modem port is set"};
    QTest::newRow("line held by flow control")
        << QByteArray("pty") << QString()
        << QStringList{"did not take the whole line within 2 seconds"};
    QTest::newRow("character the line cannot carry")
        << QByteArray("pty") << QStringLiteral("555\u260e1234")
        << QStringList{"\"\u260e\"", "Nothing was dialled."};
}

void TestPopups::portFailuresKeepOffHook()
{
    QFETCH(QByteArray, port);
    QFETCH(QString, typed);
    QFETCH(QStringList, told);
    std::unique_ptr<PtyModem> modem;
    if (port == "pty") {
        modem = std::make_unique<PtyModem>();
        QVERIFY(modem->isOpen());
        port = modem->path().toLocal8Bit();
        if (typed.isNull())
            modem->stopOutput();
    }
    Card c(port);
    Form1& w = c.form();

    QStringList asked;
    {
        ScriptedBoxes boxes;
        if (!typed.isNull())
            boxes.input(QStringLiteral("Phone number:"), QStringLiteral("Dial"),
                        QStringLiteral("(555)1234"), typed);
        boxes.message(told.first());
        QElapsedTimer t;
        t.start();
        phoneCommand(w, 3, typed.isNull() ? 0 : 1);
        QVERIFY2(t.elapsed() < 4000, "the window waited too long for the port");
        boxes.verifyAllAsked();
        asked = boxes.asked();
    }
    for (const QString& part : told)
        QVERIFY2(asked.last().contains(part), qPrintable(asked.last()));
    QVERIFY(asked.last().startsWith(QStringLiteral("Quintabell: ")));
    QVERIFY(!w.OffHook);
    QCOMPARE(phoneMenuState(w, 3), QStringLiteral("QuickDial, Dial"));
    if (modem) {
        modem->resumeOutput();
        if (!typed.isNull())
            QVERIFY(modem->received(200).isEmpty());
    }
}

void TestPopups::hangUpFailureStaysOffHook()
{
    PtyModem modem;
    QVERIFY(modem.isOpen());
    Card c(modem.path().toLocal8Bit());
    Form1& w = c.form();
    phoneCommand(w, 3, 0);
    QCOMPARE(modem.received(), QByteArray("ATDT(555)1234\r\r\n"));
    QVERIFY(w.OffHook);

    // The modem's port has gone away since.
    ModemPort = QString::fromLatin1(NoSuchModem);
    {
        ScriptedBoxes boxes;
        boxes.message(QStringLiteral("The modem could not be hung up."));
        phoneCommand(w, 3, 0);
        boxes.verifyAllAsked();
    }
    QVERIFY(w.OffHook);
    QCOMPARE(phoneMenuState(w, 3), QStringLiteral("Hangup"));

    ModemPort = modem.path();
    phoneCommand(w, 3, 0);
    QCOMPARE(modem.received(), QByteArray("ATH0\r\r\n"));
    QVERIFY(!w.OffHook);
}

QTEST_MAIN(TestPopups)
#include "tst_popups.moc"
