// A data prefix on the command line naming a folder where the phone book
// cannot be kept: the program starts with an empty book, tells once why, and
// every later save says so again; nothing is written anywhere.
#include "app/commands.h"
#include "editor/form2.h"
#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/theme.h"
#include "modal.h"
#include "platform/core/programenv.h"
#include "platform/widgets/textbox.h"
#include "scriptedboxes.h"
#include "storage/entrystore.h"
#include "storage/settings.h"
#include "testdir.h"
#include "unprivileged.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using MessageBox::Answer;

namespace {

const QByteArray Lee = recordBytes({"Lee", "Ann", "Q", "12 Main Street", "", "Boston", "MA",
                                    "02101", "(617)555-0101", "()", "()", "", "Likes tea"});
const QByteArray Long =
    recordBytes({"Long", "Carl", "", "", "", "", "", "", "(312)555-0000", "()", "()"});

// Root may write anywhere. While this lives, this thread's file access is
// checked as the user nobody's (only the file-system user id changes).
class FilesAsNobody
{
public:
    explicit FilesAsNobody(bool active) : m_active(active && Unprivileged::isRoot())
    {
        if (m_active) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
    }
    ~FilesAsNobody()
    {
        if (m_active) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    FilesAsNobody(const FilesAsNobody&) = delete;
    FilesAsNobody& operator=(const FilesAsNobody&) = delete;

private:
    bool m_active;
};

// Every file and folder below `dir` but the settings file, with its size, to
// show that nothing was made or changed.
QStringList treeOf(const QString& dir)
{
    QStringList names;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName() == QLatin1String("quintabl.ini"))
            continue;
        names << it.filePath().mid(dir.size()) + u' ' + QString::number(it.fileInfo().size());
    }
    names.sort();
    return names;
}

// Whether a new file can be made in `folder`, by trying.
bool canCreateIn(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder + "probe");
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(name.constData());
    return true;
}

std::unique_ptr<Form1> startMainWindow()
{
    static bool themed = false;
    if (!themed) {
        applyTheme(*qApp);
        themed = true;
    }
    auto w = std::make_unique<Form1>();
    ConnectCommands(*w);
    w->load();
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("the main window was not shown");
    return w;
}

Form2* editorOf(QWidget* modal)
{
    auto* editor = qobject_cast<Form2*>(modal);
    if (!editor)
        qWarning("the modal window is not the editor");
    return editor;
}

// File > New, a last name typed, OK and Yes: the entry cannot be stored, so
// the editor stays open with what was typed. Returns whether it did.
bool addRefused(Form1& w, const QString& lastName)
{
    bool stayed = false;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        if (!e)
            return;
        e->Text[2]->setText(lastName);
        e->Command1->click();
        stayed = e->isVisible() && e->Text[2]->text() == lastName;
        e->Command2->click();
    });
    w.mnuFile_Click(0);
    cleanupModals();
    return stayed;
}

} // namespace

class TestBadPrefix : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { cleanupModals(); }

    void unusableFolder_data();
    void unusableFolder();
    void folderGoneAfterStart();
};

// What the user is told when the phone book cannot be kept in `folder`.
QString cannotKeep(const QString& folder, const QString& why)
{
    return QStringLiteral("The phone book cannot be kept in the folder %1: %2. No entry can be "
                          "added, changed or deleted until it can.")
        .arg(folder, why);
}

ScriptedBoxes::Expected warning(const QString& text, const QString& title)
{
    return {text, title, MessageBox::Buttons::Ok, MessageBox::Icon::Warning, Answer::Ok};
}

void TestBadPrefix::unusableFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("prefix"); // behind the test directory
    QTest::addColumn<QString>("why");    // the folder is named by a placeholder %1

    QTest::newRow("missing folder") << "missing"
                                    << "/book/"
                                    << "it does not exist";
    QTest::newRow("missing folders") << "missing"
                                     << "/no/such/book/"
                                     << "it does not exist";
    QTest::newRow("prefix in a missing folder") << "missing"
                                                << "/book/my"
                                                << "it does not exist";
    QTest::newRow("a file, not a folder") << "file"
                                          << "/book/"
                                          << "it is a file, not a folder";
    QTest::newRow("a file on the way") << "file"
                                       << "/book/inner/"
                                       << "%1 is a file, not a folder";
    QTest::newRow("a folder that may not be written") << "read-only"
                                                      << "/book/"
                                                      << "Quintabell may not write in it";
    QTest::newRow("a folder that may not be opened") << "closed"
                                                     << "/book/"
                                                     << "Quintabell may not open it";
}

void TestBadPrefix::unusableFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, prefix);
    QFETCH(QString, why);

    TestDir dir;
    const QString book = dir.file("book");
    bool asNobody = false;
    if (kind == "file") {
        writeBytes(book, "not a folder");
    } else if (kind == "read-only" || kind == "closed") {
        QVERIFY(QDir(dir.path()).mkdir("book"));
        QCOMPARE(::chmod(QFile::encodeName(book).constData(),
                         kind == "closed" ? 0 : Unprivileged::readOnlyFolder()),
                 0);
        asNobody = true;
    }
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), Unprivileged::writableFolder()), 0);
    writeBytes(dir.file("quintabl.ini"), DefaultSettingsContent());
    const QString folder = QFileInfo(dir.path() + prefix + "quintabl.dat").absolutePath();
    const QString told = cannotKeep(folder, QString(why).replace("%1", book));
    ProgramEnv::setCommandLineText(dir.path() + prefix);
    const QStringList before = treeOf(dir.path());

    {
        FilesAsNobody nobody(asNobody);
        if (kind == "read-only" && canCreateIn(book + u'/'))
            QSKIP("cannot keep this user from writing the folder here");

        ScriptedBoxes boxes;
        boxes.expect(warning(told, "Quintabell"));
        for (int i = 0; i < 2; ++i)
            boxes.question("Add this new entry?", "New Entry", Answer::Yes)
                .expect(warning(told, "New Entry"));
        std::unique_ptr<Form1> w = startMainWindow();
        QCOMPARE(DataPath, dir.path() + prefix);
        QCOMPARE(EntryCount, qint16(0));
        w->showStartupNotice();
        w->showStartupNotice(); // told once

        // Every save says it again, and keeps what was typed.
        QVERIFY(addRefused(*w, "Walker"));
        QVERIFY(addRefused(*w, "Young"));
        boxes.verifyAllAsked();
        QCOMPARE(EntryCount, qint16(0));
        QVERIFY(w->close());
    }
    QCOMPARE(treeOf(dir.path()), before);
}

void TestBadPrefix::folderGoneAfterStart()
{
    // The folder of the phone book goes away while the program runs (a
    // drive taken out, a network folder gone): changes and deletions are
    // refused with the same message, the list stays as it was, and saving
    // works again once the folder is back.
    TestDir dir;
    QVERIFY(QDir(dir.path()).mkdir("book"));
    writeBytes(dir.file("book/quintabl.dat"), Lee + Long);
    ProgramEnv::setCommandLineText(dir.file("book/"));
    std::unique_ptr<Form1> w = startMainWindow();
    QCOMPARE(EntryCount, qint16(2));
    showEntry(*w, 11, "Lee");
    QVERIFY(w->EntryShown);

    QVERIFY(QDir(dir.path()).rename("book", "away"));
    const QString told = cannotKeep(dir.file("book"), "it does not exist");
    ScriptedBoxes boxes;
    boxes.question("Save changes?", "Open Entry", Answer::Yes)
        .expect(warning(told, "Open Entry"))
        .question("Are you sure you want to delete this entry?", "Delete Entry", Answer::Yes)
        .expect(warning(told, "Delete Entry"));
    bool stayed = false;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        if (!e)
            return;
        e->Text[1]->setText("Anne");
        e->Command1->click();
        stayed = e->isVisible() && e->Text[1]->text() == QLatin1String("Anne");
        e->Command2->click();
    });
    w->mnuFile_Click(1);
    QVERIFY(stayed);
    QVERIFY(w->EntryShown);
    w->mnuFile_Click(2);
    boxes.verifyAllAsked();
    QCOMPARE(w->Combo1->count(), 2);
    QCOMPARE(readBytes(dir.file("away/quintabl.dat")), Lee + Long);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"away", "quintabl.ini"}));

    // Back again: the entry shown can be deleted.
    QVERIFY(QDir(dir.path()).rename("away", "book"));
    ScriptedBoxes again;
    again.question("Are you sure you want to delete this entry?", "Delete Entry", Answer::Yes);
    w->mnuFile_Click(2);
    again.verifyAllAsked();
    QCOMPARE(readBytes(dir.file("book/quintabl.dat")), Long);
    QVERIFY(w->close());
}

QTEST_MAIN(TestBadPrefix)
#include "tst_badprefix.moc"
