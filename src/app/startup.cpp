#include "app/startup.h"

#include "app/commands.h"
#include "mainwindow/accessibility.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/form22.h"
#include "mainwindow/theme.h"
#include "platform/core/programenv.h"
#include "platform/core/singleinstance.h"
#include "platform/widgets/idlequit.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

// Under Wayland a window can neither be placed nor tell where it is, and the
// program restores its window's place: ask for X11 unless told otherwise.
// Returns false when there is no display to show the window on.
bool choosePlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (x11)
        qputenv("QT_QPA_PLATFORM", "xcb");
    return x11 || wayland;
}

// Qt reads the system's font configuration the first time any text is
// measured, which takes a good part of the start. The font database may be
// used from any thread: this one reads it while the windows are built, and
// the first text waits only for what is left of it.
class FontDatabaseReader
{
public:
    FontDatabaseReader() : m_thread([] { QFontDatabase::families(); }) {}
    ~FontDatabaseReader() { m_thread.join(); }
    FontDatabaseReader(const FontDatabaseReader&) = delete;
    FontDatabaseReader& operator=(const FontDatabaseReader&) = delete;

private:
    std::thread m_thread;
};

// "--help", "-h" and "--version" as the whole command line are answered on
// standard output, before anything is read, made or shown; any other text
// is the data prefix, as it stands.
bool answerCommandLine(int argc, char** argv)
{
    if (argc != 2)
        return false;
    const QByteArray arg = argv[1];
    if (arg == "--version") {
        std::printf("quintabell %s\n", QUINTABELL_VERSION);
        return true;
    }
    if (arg != "--help" && arg != "-h")
        return false;
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QByteArray dir = QFile::encodeName(folder.endsWith(u'/') ? folder : folder + u'/');
    std::printf("Usage: quintabell [DATA-PREFIX]\n"
                "       quintabell --help | -h | --version\n"
                "\n"
                "Quintabell, a phone book for the desktop.\n"
                "\n"
                "The whole command line, its words joined by single blanks, is the data prefix:\n"
                "it is put in front of the phone book's file names as it stands, so a folder\n"
                "needs its trailing \"/\" (\"quintabell /home/me/book/\" keeps the book in\n"
                "/home/me/book/quintabl.dat). Without it, the book lies beside the program.\n"
                "\n"
                "Files:\n"
                "  DATA-PREFIX + \"quintabl.dat\"  the phone book; without a prefix\n"
                "                                %squintabl.dat\n"
                "  DATA-PREFIX + \"quintabl.tmp\"  the new book, for a moment while it replaces\n"
                "                                the old one\n"
                "  DATA-PREFIX + \"quintabl.bad\"  unreadable bytes found at the book's end\n"
                "  %squintabl.ini\n"
                "                                the settings, always beside the program\n"
                "  %squintprn.txt\n"
                "                                what File > Print to file appends\n"
                "  %squintabl.hlp\n"
                "                                the help file that F1 opens\n"
                "\n"
                "quintabell-convert, beside the program, brings contacts in and out (vCard,\n"
                "CSV); see quintabell-convert --help.\n",
                dir.constData(), dir.constData(), dir.constData(), dir.constData());
    return true;
}

} // namespace

int RunProgram(int argc, char** argv)
{
    if (answerCommandLine(argc, argv))
        return 0;
    if (!choosePlatform()) {
        std::fprintf(stderr, "quintabell: no display found (DISPLAY is not set); run it on a "
                             "desktop or under a virtual X server, e.g. xvfb-run -a quintabell\n");
        return 1;
    }

    QApplication app(argc, argv);
    ProgramEnv::setProgramDirectory(QCoreApplication::applicationDirPath());
    ProgramEnv::setCommandLineText(QCoreApplication::arguments().mid(1).join(u' '));

    // Before anything is read or written: a second copy only wakes the first.
    SingleInstance instance(ProgramEnv::programDirectory());
    if (!instance.claim())
        return 0;
    if (!instance.problem().isEmpty())
        std::fprintf(stderr, "quintabell: cannot make sure that only one copy runs (%s)\n",
                     qUtf8Printable(instance.problem()));
    const FontDatabaseReader fonts;

    applyTheme(app);
    Accessibility::install(); // before the first window, the splash
    // The splash first: it comes up while the main window is built.
    std::unique_ptr<Form22> splash = ShowSplash();
    Form1 form;
    ConnectCommands(form);
    if (IdleQuit::requested())
        IdleQuit::whenFirstIdle(&form);
    LoadWithSplash(form, std::move(splash));
    QObject::connect(&instance, &SingleInstance::activationRequested, &form, &Form1::bringToFront);
    QObject::connect(&form, &Form1::closed, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &form, &Form1::showStartupNotice);
    // Once the window is up and painted, while the user looks at it: the
    // list's glyphs, which the first tab would otherwise make as it paints.
    QTimer::singleShot(250, form.Combo1, &EntryList::loadGlyphs);
    return app.exec();
}
