#include "platform/core/programenv.h"

namespace {
QString g_programDirectory;
QString g_commandLine;
} // namespace

namespace ProgramEnv {

QString programDirectory()
{
    return g_programDirectory;
}
QString commandLineText()
{
    return g_commandLine;
}
void setProgramDirectory(const QString& dir)
{
    g_programDirectory = dir;
}
void setCommandLineText(const QString& text)
{
    g_commandLine = text;
}

} // namespace ProgramEnv
