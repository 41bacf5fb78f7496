#include "platform/widgets/helpviewer.h"

#include "platform/widgets/messagebox.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QVariant>
#include <QWidget>

namespace HelpViewer {

namespace {

const char* const ContextProperty = "quintabellHelpContext";

QString g_helpFile;
Opener g_opener;

bool openWithDesktop(const QString& file, int context)
{
    // The desktop's handler takes a file and nothing else, so the topic
    // cannot be chosen: it opens at the contents. The context stays in the
    // interface for a viewer that can jump to it.
    Q_UNUSED(context);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void tell(QWidget* window, const QString& text)
{
    MessageBox::ask(window, text, MessageBox::Buttons::Ok, MessageBox::Icon::Warning);
}

} // namespace

void setHelpFile(const QString& path)
{
    g_helpFile = path;
}

QString helpFile()
{
    return g_helpFile;
}

void setHelpContext(QWidget* window, int context)
{
    if (window)
        window->setProperty(ContextProperty, context);
}

int helpContext(const QWidget* window)
{
    return window ? window->property(ContextProperty).toInt() : 0;
}

bool showHelp(QWidget* window)
{
    const QFileInfo info(g_helpFile);
    if (g_helpFile.isEmpty() || !info.isFile()) {
        tell(window, QStringLiteral("The help file %1 was not found.").arg(g_helpFile));
        return false;
    }
    if (!info.isReadable()) {
        tell(window, QStringLiteral("The help file %1 cannot be read.").arg(g_helpFile));
        return false;
    }
    const int context = helpContext(window);
    const bool opened =
        g_opener ? g_opener(g_helpFile, context) : openWithDesktop(g_helpFile, context);
    if (!opened)
        tell(window, QStringLiteral("The help file %1 could not be opened: no program to show "
                                    "it was found.")
                         .arg(g_helpFile));
    return opened;
}

void setOpener(Opener opener)
{
    g_opener = std::move(opener);
}

} // namespace HelpViewer
