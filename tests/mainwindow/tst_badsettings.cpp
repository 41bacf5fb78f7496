// Start-up with a settings file that was edited by hand, damaged or cannot
// be used: the main window always comes up, each value gives a known result,
// and closing it saves the five window and view keys without losing any
// other line of the file.
#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "platform/widgets/frameplace.h"
#include "platform/widgets/twips.h"
#include "scriptedboxes.h"
#include "storage/settings.h"
#include "unprivileged.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>

#include <cmath>
#include <memory>
#include <sys/fsuid.h>
#include <sys/stat.h>

namespace {

constexpr qint64 Centred = INT64_MIN;

// What a start-up with the settings file shows and keeps. The defaults are
// those of a new settings file.
struct Expected
{
    bool toolbarShown = true;
    int sortkey = 0;
    int sortChecked = 0; // the View > Sort item checked; -1: none
    int quinttips = -1;
    qint64 top = Centred; // twips
    qint64 left = Centred;
    QString modemPort = QStringLiteral("COM2");
    QList<int> find = {1, 1, 0, 0, 0, 0, 0, 0};
    // The name texts listed under tab L of the sample book.
    QStringList tabL = {QStringLiteral("Lee, Ann"), QStringLiteral("Long, Carl")};
};

} // namespace

Q_DECLARE_METATYPE(Expected)

namespace {

// `content` with the value of the first line of `key` replaced.
QByteArray withLine(QByteArray content, const QByteArray& key, const QByteArray& value)
{
    const QByteArray line = "\r\n" + key + '=';
    const qsizetype at = content.indexOf(line);
    Q_ASSERT(at >= 0);
    const qsizetype start = at + line.size();
    content.replace(start, content.indexOf("\r\n", start) - start, value);
    return content;
}

qint64 centred(int screenTwips, int sizeTwips)
{
    return qint64(std::nearbyint((screenTwips - double(sizeTwips)) / 2));
}

qint64 placedTop(const Expected& e)
{
    return e.top == Centred ? centred(Twips::screenHeight(), Form1::DesignedHeight) : e.top;
}
qint64 placedLeft(const Expected& e)
{
    return e.left == Centred ? centred(Twips::screenWidth(), Form1::DesignedWidth) : e.left;
}

// `before` with the five keys the exit writes set as it writes them.
QByteArray savedDefault(const QByteArray& before, const Expected& e)
{
    QByteArray after = withLine(before, "mainx", QByteArray::number(placedTop(e)));
    after = withLine(after, "mainy", QByteArray::number(placedLeft(e)));
    after = withLine(after, "toolbar", e.toolbarShown ? "-1" : "0");
    after = withLine(after, "sortkey", QByteArray::number(e.sortkey));
    return withLine(after, "quinttips", QByteArray::number(e.quinttips));
}

// A file's lines, so that a difference shows where it is.
QList<QByteArray> linesOf(const QByteArray& content)
{
    return content.split('\n');
}

QStringList nameTexts(Form1& w)
{
    QStringList names;
    for (int i = 0; i < w.Combo1->count(); ++i)
        names << w.Combo1->line(i).left(40).trimmed();
    return names;
}

// Checks the loaded window against `e`.
void verifyStart(Form1& w, const Expected& e)
{
    QCOMPARE(w.Picture1->isHidden(), !e.toolbarShown);
    QCOMPARE(w.heightTwips(), e.toolbarShown ? 5775 : 5340);
    QCOMPARE(qbsettings::toolbar, qint16(e.toolbarShown ? -1 : 0));
    QCOMPARE(qbsettings::sortkey, qint16(e.sortkey));
    QCOMPARE(qbsettings::quinttips, qint16(e.quinttips));
    // The place is checked once the window is up, and corrected if need be.
    QPoint place(Twips::toPixels(int(placedLeft(e))), Twips::toPixels(int(placedTop(e))));
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // The test platform keeps a client area from starting left of or
        // above its own 2-pixel frame: a frame placed there ends 2 pixels
        // in. An X server takes the place as it is.
        if (place.x() < 0)
            place.rx() += 2;
        if (place.y() < 0)
            place.ry() += 2;
    }
    QTRY_COMPARE(w.pos(), place);
    // A window the platform kept elsewhere is known as left where it was
    // put once its place has settled: the exit then saves the place read.
    if (auto* placement = w.findChild<FramePlacement*>())
        QTRY_VERIFY_WITH_TIMEOUT(placement->isSettled(), 10000);
    QCOMPARE(ModemPort, e.modemPort);
    QCOMPARE(QList<int>(std::begin(FindOptions), std::end(FindOptions)), e.find);

    emit w.OptionsMenu->aboutToShow();
    QCOMPARE(w.mnuOptionsToolbar->isChecked(), e.toolbarShown);
    for (int k = 0; k < 7; ++k)
        QVERIFY2(w.mnuSortBy[k]->isChecked() == (k == e.sortChecked),
                 qPrintable(QStringLiteral("View > Sort item %1").arg(k)));

    w.GatherTab(11);
    QCOMPARE(nameTexts(w), e.tabL);
    w.GatherTab(11);
}

// Root may read any file. While this lives, this thread's file access is
// checked as the user nobody's instead (the file-system user id alone
// changes, and changes back), so a file nobody may read is unreadable.
class FilesAsNobody
{
public:
    FilesAsNobody()
    {
        if (Unprivileged::isRoot()) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
    }
    ~FilesAsNobody()
    {
        if (Unprivileged::isRoot()) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    FilesAsNobody(const FilesAsNobody&) = delete;
    FilesAsNobody& operator=(const FilesAsNobody&) = delete;
};

} // namespace

class TestBadSettings : public QObject
{
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void badValue_data();
    void badValue();
    void badFile_data();
    void badFile();
    void unusableFile_data();
    void unusableFile();
};

void TestBadSettings::badValue_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<Expected>("expected");

    const QByteArray huge = "99999999999999999999";
    const QByteArray past16 = "40000";
    const QByteArray garbage = "yes please";
    Expected e;

    // The toolbar is shown for -1 alone; any other value hides it and is
    // saved as 0.
    Expected hidden;
    hidden.toolbarShown = false;
    QTest::newRow("toolbar empty") << QByteArray("toolbar") << QByteArray() << hidden;
    QTest::newRow("toolbar garbage") << QByteArray("toolbar") << garbage << hidden;
    QTest::newRow("toolbar huge") << QByteArray("toolbar") << huge << hidden;
    QTest::newRow("toolbar past 16 bits") << QByteArray("toolbar") << past16 << hidden;
    QTest::newRow("toolbar 5") << QByteArray("toolbar") << QByteArray("5") << hidden;
    QTest::newRow("toolbar -2") << QByteArray("toolbar") << QByteArray("-2") << hidden;
    QTest::newRow("toolbar -0.6 rounds to -1") << QByteArray("toolbar") << QByteArray("-0.6") << e;
    QTest::newRow("toolbar -1.5 rounds to -2")
        << QByteArray("toolbar") << QByteArray("-1.5") << hidden;

    // Sorting: a value outside 0 to 6 orders by last name and writes the
    // lines in the form for other sort orders; no View > Sort item is
    // checked, and the value is saved as it was read.
    const auto sortedBy = [](int sortkey, int checked, QStringList tabL) {
        Expected s;
        s.sortkey = sortkey;
        s.sortChecked = checked;
        s.tabL = tabL;
        return s;
    };
    const QStringList otherForm = {"Lee -- Ann Lee", "Long -- Carl Long"};
    QTest::newRow("sortkey empty") << QByteArray("sortkey") << QByteArray() << e;
    QTest::newRow("sortkey garbage") << QByteArray("sortkey") << garbage << e;
    QTest::newRow("sortkey huge") << QByteArray("sortkey") << huge << e;
    QTest::newRow("sortkey past 16 bits") << QByteArray("sortkey") << past16 << e;
    QTest::newRow("sortkey 7") << QByteArray("sortkey") << QByteArray("7")
                               << sortedBy(7, -1, otherForm);
    QTest::newRow("sortkey -1") << QByteArray("sortkey") << QByteArray("-1")
                                << sortedBy(-1, -1, otherForm);
    QTest::newRow("sortkey 32767")
        << QByteArray("sortkey") << QByteArray("32767") << sortedBy(32767, -1, otherForm);
    QTest::newRow("sortkey -32768")
        << QByteArray("sortkey") << QByteArray("-32768") << sortedBy(-32768, -1, otherForm);
    QTest::newRow("sortkey 0.5 rounds to 0") << QByteArray("sortkey") << QByteArray("0.5") << e;
    QTest::newRow("sortkey 3.5 rounds to 4, zip code")
        << QByteArray("sortkey") << QByteArray("3.5") << sortedBy(4, 4, {});
    QTest::newRow("sortkey 6.5 rounds to 6, comments")
        << QByteArray("sortkey") << QByteArray("6.5") << sortedBy(6, 6, {});
    QTest::newRow("sortkey 6.51 rounds to 7")
        << QByteArray("sortkey") << QByteArray("6.51") << sortedBy(7, -1, otherForm);

    // quinttips means nothing to the program: it is only carried over.
    const auto tips = [](int value) {
        Expected t;
        t.quinttips = value;
        return t;
    };
    QTest::newRow("quinttips empty") << QByteArray("quinttips") << QByteArray() << tips(0);
    QTest::newRow("quinttips garbage") << QByteArray("quinttips") << garbage << tips(0);
    QTest::newRow("quinttips huge") << QByteArray("quinttips") << huge << tips(0);
    QTest::newRow("quinttips negative")
        << QByteArray("quinttips") << QByteArray("-32768") << tips(-32768);
    QTest::newRow("quinttips fractional")
        << QByteArray("quinttips") << QByteArray("2.5") << tips(2);

    // The window's top (mainx) and left (mainy): 0, and whatever reads as 0,
    // centre it; any other value is used even off the screen.
    const auto placed = [](qint64 top, qint64 left) {
        Expected p;
        p.top = top;
        p.left = left;
        return p;
    };
    QTest::newRow("mainx empty") << QByteArray("mainx") << QByteArray() << e;
    QTest::newRow("mainx garbage") << QByteArray("mainx") << garbage << e;
    QTest::newRow("mainx huge") << QByteArray("mainx") << huge << e;
    QTest::newRow("mainx past 32 bits") << QByteArray("mainx") << QByteArray("2147483648") << e;
    QTest::newRow("mainx past 16 bits") << QByteArray("mainx") << past16 << placed(40000, Centred);
    QTest::newRow("mainx 32-bit top")
        << QByteArray("mainx") << QByteArray("2147483647") << placed(2147483647, Centred);
    QTest::newRow("mainx negative")
        << QByteArray("mainx") << QByteArray("-3000") << placed(-3000, Centred);
    QTest::newRow("mainx 32-bit bottom")
        << QByteArray("mainx") << QByteArray("-2147483648") << placed(-2147483647 - 1, Centred);
    QTest::newRow("mainx fractional")
        << QByteArray("mainx") << QByteArray("1200.5") << placed(1200, Centred);
    QTest::newRow("mainx -0.4 rounds to 0") << QByteArray("mainx") << QByteArray("-0.4") << e;
    QTest::newRow("mainy empty") << QByteArray("mainy") << QByteArray() << e;
    QTest::newRow("mainy garbage") << QByteArray("mainy") << garbage << e;
    QTest::newRow("mainy huge") << QByteArray("mainy") << huge << e;
    QTest::newRow("mainy past 16 bits") << QByteArray("mainy") << past16 << placed(Centred, 40000);
    QTest::newRow("mainy negative")
        << QByteArray("mainy") << QByteArray("-150") << placed(Centred, -150);
    QTest::newRow("mainy fractional")
        << QByteArray("mainy") << QByteArray("4507.5") << placed(Centred, 4508);

    // The port is a text: taken as it is, upper-cased, at most 254
    // characters; only dialling uses it.
    const auto port = [](const QString& name) {
        Expected p;
        p.modemPort = name;
        return p;
    };
    QTest::newRow("modemport empty") << QByteArray("modemport") << QByteArray() << port("");
    QTest::newRow("modemport garbage") << QByteArray("modemport") << garbage << port("YES PLEASE");
    QTest::newRow("modemport huge")
        << QByteArray("modemport") << QByteArray(400, 'c') << port(QString(254, u'C'));
    QTest::newRow("modemport negative")
        << QByteArray("modemport") << QByteArray("-1") << port("-1");
    QTest::newRow("modemport fractional")
        << QByteArray("modemport") << QByteArray("2.5") << port("2.5");

    // The find dialog's fields: a value it cannot show (7, -1) is kept in
    // memory as read; only 1 searches the field.
    const auto find = [](int k, int value) {
        Expected f;
        f.find[k] = value;
        return f;
    };
    const struct
    {
        const char* kind;
        QByteArray value;
        int read;
    } opValues[] = {{"empty", QByteArray(), 0},  {"garbage", garbage, 0}, {"huge", huge, 0},
                    {"past 16 bits", past16, 0}, {"7", "7", 7},           {"-1", "-1", -1},
                    {"0.7", "0.7", 1},           {"2.5", "2.5", 2}};
    for (int k = 0; k < 8; ++k) {
        const QByteArray opKey = "op" + QByteArray::number(k);
        for (const auto& v : opValues)
            QTest::newRow((opKey + ' ' + v.kind).constData())
                << opKey << v.value << find(k, v.read);
    }
}

void TestBadSettings::badValue()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(Expected, expected);

    const QByteArray before = withLine(DefaultSettingsContent(), key, value);
    ScriptedBoxes boxes; // a value edited by hand is no reason for a message
    FormFixture f(withSampleBook(before));
    f.show();
    f.form().showStartupNotice();
    verifyStart(f.form(), expected);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(f.form().close());
    QCOMPARE(linesOf(readBytes(f.dir().file("quintabl.ini"))),
             linesOf(savedDefault(before, expected)));
    boxes.verifyAllAsked();
}

void TestBadSettings::badFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<Expected>("expected");
    QTest::addColumn<QByteArray>("after");

    const QByteArray def = DefaultSettingsContent();
    const qsizetype findAt = def.indexOf("[findsettings]");
    const QByteArray banner = def.left(def.indexOf("[qbsettings]"));
    const QByteArray qbSection = def.mid(banner.size(), findAt - banner.size());
    const QByteArray findSection = def.mid(findAt);

    // No window section: every key of it reads as 0; the exit adds the
    // section with its five keys at the end of the file.
    Expected none;
    none.toolbarShown = false;
    none.quinttips = 0;
    none.modemPort = QString();
    const int top = centred(Twips::screenHeight(), Form1::DesignedHeight);
    const int left = centred(Twips::screenWidth(), Form1::DesignedWidth);
    const QByteArray added = QStringLiteral("[qbsettings]\r\nmainx=%1\r\nmainy=%2\r\ntoolbar=0\r\n"
                                            "sortkey=0\r\nquinttips=0\r\n")
                                 .arg(top)
                                 .arg(left)
                                 .toLatin1();
    QTest::newRow("window section missing")
        << banner + findSection << none << banner + findSection + added;

    // No find section: no field is searched; the exit leaves it missing.
    Expected noFind;
    noFind.find = {0, 0, 0, 0, 0, 0, 0, 0};
    const auto exitOf = [&](const QByteArray& content) {
        return savedDefault(content, Expected());
    };
    QTest::newRow("find section missing")
        << banner + qbSection << noFind << exitOf(banner + qbSection);

    Expected nothing = none;
    nothing.find = noFind.find;
    QTest::newRow("empty file") << QByteArray("") << nothing << added;
    QTest::newRow("only the banner") << banner << nothing << banner + added;
    const QByteArray junk("\x00\x01\xff\xfe=\r\n[\x00]\n=\n\x7f[\r", 16);
    QTest::newRow("binary junk") << junk << nothing << junk + "\n" + added;

    // A section given twice: the first one counts, for reading and writing;
    // the second is kept as it is.
    const QByteArray second = "[qbsettings]\r\ntoolbar=0\r\nsortkey=2\r\nmodemport=COM9\r\n"
                              "[findsettings]\r\nop7=1\r\n";
    QTest::newRow("both sections twice") << def + second << Expected() << exitOf(def) + second;
    const QByteArray firstShort = "[qbsettings]\r\nmodemport=com1\r\n[findsettings]\r\nop2=1\r\n";
    Expected fromShort = nothing;
    fromShort.modemPort = QStringLiteral("COM1");
    fromShort.find[2] = 1;
    QTest::newRow("first sections without most keys")
        << firstShort + def << fromShort
        << QStringLiteral("[qbsettings]\r\nmodemport=com1\r\nmainx=%1\r\nmainy=%2\r\n"
                          "toolbar=0\r\nsortkey=0\r\nquinttips=0\r\n[findsettings]\r\nop2=1\r\n")
                   .arg(top)
                   .arg(left)
                   .toLatin1() +
               def;

    // A key given twice: the first line counts and is the one replaced.
    Expected twice;
    twice.sortkey = twice.sortChecked = 3;
    twice.tabL = {};
    const QByteArray twiceBefore = withLine(def, "sortkey", "3\r\nsortkey=5");
    QTest::newRow("key twice") << twiceBefore << twice << savedDefault(twiceBefore, twice);

    // Names and blanks as a hand edit may leave them.
    const QByteArray loose = "[ QBSETTINGS ]\r\n Toolbar = 0 \r\n\tSortKey\t=\t1\r\n"
                             "[FindSettings]\r\nOP0 = 0\r\n";
    Expected fromLoose = nothing;
    fromLoose.sortkey = fromLoose.sortChecked = 1;
    fromLoose.tabL = {};
    QTest::newRow("case and blanks")
        << loose << fromLoose
        << QStringLiteral("[ QBSETTINGS ]\r\ntoolbar=0\r\nsortkey=1\r\nmainx=%1\r\nmainy=%2\r\n"
                          "quinttips=0\r\n[FindSettings]\r\nOP0 = 0\r\n")
               .arg(top)
               .arg(left)
               .toLatin1();

    // Line ends as other editors write them.
    QByteArray lf = def;
    lf.replace("\r\n", "\n");
    QByteArray lfAfter = exitOf(def);
    lfAfter.replace("\r\n", "\n");
    QTest::newRow("LF line ends") << lf << Expected() << lfAfter;
    QByteArray noEnd = def.chopped(2);
    QTest::newRow("no line end at the end") << noEnd << Expected() << exitOf(def).chopped(2);

    // A long file: a key line of 100000 characters does not stop the others.
    const QByteArray longLine = "[notes]\r\nnote=" + QByteArray(100000, 'n') + "\r\n";
    QTest::newRow("a very long line") << longLine + def << Expected() << longLine + exitOf(def);
}

void TestBadSettings::badFile()
{
    QFETCH(QByteArray, before);
    QFETCH(Expected, expected);
    QFETCH(QByteArray, after);

    ScriptedBoxes boxes;
    FormFixture f(withSampleBook(before));
    f.show();
    f.form().showStartupNotice();
    verifyStart(f.form(), expected);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(f.form().close());
    QCOMPARE(linesOf(readBytes(f.dir().file("quintabl.ini"))), linesOf(after));
    boxes.verifyAllAsked();
}

void TestBadSettings::unusableFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("a directory") << "directory"
                                 << "it is a folder";
    QTest::newRow("may be written, not read") << "unreadable"
                                              << "Permission denied";
    // Opening a named pipe would wait for a writer: the start-up would hang.
    QTest::newRow("a named pipe") << "pipe"
                                  << "it is not a plain file";
}

void TestBadSettings::unusableFile()
{
    // The usual settings for the run, one message that says so, and the
    // file left as it was at exit: a file that cannot be read cannot be
    // rewritten without losing its lines.
    QFETCH(QString, kind);
    QFETCH(QString, why);

    TestDir dir;
    const QString ini = dir.file("quintabl.ini");
    const QByteArray iniName = QFile::encodeName(ini);
    writeBytes(dir.file("quintabl.dat"), sampleBook());
    const QByteArray edited = withLine(DefaultSettingsContent(), "sortkey", "2");
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("quintabl.ini"));
        writeBytes(ini + "/keep", "x");
    } else if (kind == "pipe") {
        QCOMPARE(::mkfifo(iniName.constData(), 0600), 0);
        QCOMPARE(::chmod(iniName.constData(), 0666), 0);
    } else {
        writeBytes(ini, edited);
        QCOMPARE(::chmod(iniName.constData(), 0222), 0);
    }
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), Unprivileged::writableFolder()), 0);
    {
        FilesAsNobody nobody;
        if (kind == "unreadable" && QFile(ini).open(QIODevice::ReadOnly))
            QSKIP("cannot make the settings file unreadable here");
        ScriptedBoxes boxes;
        boxes.expect({QStringLiteral("The settings file %1 could not be read (%2). Quintabell "
                                     "starts with its usual settings, but changes to them "
                                     "cannot be saved.")
                          .arg(ini, why),
                      QStringLiteral("Quintabell"), MessageBox::Buttons::Ok,
                      MessageBox::Icon::Warning, MessageBox::Answer::Ok});
        auto form = std::make_unique<Form1>();
        form->load();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->showStartupNotice();
        verifyStart(*form, Expected());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(form->close());
        boxes.verifyAllAsked();
    }
    const QFileInfo after(ini);
    if (kind == "directory") {
        QVERIFY(after.isDir());
        QCOMPARE(QDir(ini).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"keep"});
    } else if (kind == "pipe") {
        struct stat st;
        QCOMPARE(::lstat(iniName.constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    } else {
        QCOMPARE(::chmod(iniName.constData(), 0644), 0);
        QCOMPARE(readBytes(ini), edited);
    }
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
             (QStringList{"quintabl.dat", "quintabl.ini"}));
}

QTEST_MAIN(TestBadSettings)
#include "tst_badsettings.moc"
