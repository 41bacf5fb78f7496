#include "platform/widgets/printer.h"
#include "platform/widgets/printerfonts.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {

// Where the system's printer lives: a module beside the program. Qt's
// printing and CUPS bring a score of libraries with them (encryption,
// Kerberos, service discovery); linked into the program, every start would
// load them, for a print run that most starts never make.
const char* const ModuleName = "quintabell-printer";
const char* const FactoryName = "quintabellNewSystemPrinter";

// The printer when the module cannot be loaded: it lists the fonts as the
// system's printer does, so the run gets as far as its first line, and then
// prints nothing and says why.
class MissingPrinter : public Printer
{
public:
    explicit MissingPrinter(const QString& why) : m_error(why), m_fonts(PrinterFontNames()) {}

    int fontCount() override { return int(m_fonts.size()); }
    QString fontName(int index) override { return m_fonts.value(index); }
    void setFontName(const QString&) override {}
    void setFontSize(int) override {}
    bool printLine(const QString&) override { return false; }
    bool endDoc() override { return true; }
    void abandonDoc() override {}
    QString error() const override { return m_error; }
    QString notice() const override { return QString(); }

private:
    QString m_error;
    QStringList m_fonts;
};

Printer* g_override = nullptr;

} // namespace

std::unique_ptr<Printer> makeSystemPrinter()
{
    // Never unloaded: the printer's code lives in it.
    QLibrary module(QCoreApplication::applicationDirPath() + u'/' + QLatin1String(ModuleName));
    using Factory = Printer* (*)();
    if (auto make = reinterpret_cast<Factory>(module.resolve(FactoryName)))
        return std::unique_ptr<Printer>(make());
    return std::make_unique<MissingPrinter>(
        QStringLiteral("Printing is not available: the printing part of the program could not "
                       "be loaded (%1).")
            .arg(module.errorString()));
}

Printer& ThePrinter()
{
    if (g_override)
        return *g_override;
    static std::unique_ptr<Printer> system = makeSystemPrinter();
    return *system;
}

void setPrinter(Printer* printer)
{
    g_override = printer;
}
