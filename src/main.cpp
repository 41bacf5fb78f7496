#include "entrystore.h"
#include "programenv.h"
#include "settings.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ProgramEnv::setProgramDirectory(QCoreApplication::applicationDirPath());
    ProgramEnv::setCommandLineText(QCoreApplication::arguments().mid(1).join(u' '));
    LoadSettings();
    LoadIndex();
    QLabel label(QStringLiteral("Quintabell: %1 entries").arg(EntryCount));
    label.show();
    return app.exec();
}
