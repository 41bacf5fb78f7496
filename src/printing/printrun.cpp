#include "printing/printrun.h"

#include "mainwindow/listline.h"
#include "mainwindow/mainview.h"
#include "platform/widgets/messagebox.h"
#include "platform/widgets/printer.h"
#include "printing/printfile.h"
#include "printing/printlayout.h"
#include "printing/printoptions.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "storage/textcodec.h"

#include <QCoreApplication>

namespace {

std::function<QDateTime()> g_clock;

QDateTime now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

void tell(QWidget* asker, const QString& text)
{
    MessageBox::ask(asker, text, MessageBox::Buttons::Ok, MessageBox::Icon::Warning);
}

// Where a run's lines go. The first failure is told once and ends the
// output: nothing is sent after it.
class PrintOutput
{
public:
    explicit PrintOutput(QWidget* asker) : m_asker(asker), m_toFile(PrintToFile) {}

    ~PrintOutput()
    {
        if (!m_toFile && !m_ended)
            ThePrinter().abandonDoc();
    }

    bool failed() const { return m_failed; }

    // Sends `lines`, each as one line; the print file is opened once for
    // them all.
    void send(const QStringList& lines)
    {
        if (m_failed)
            return;
        if (m_toFile) {
            QByteArray bytes;
            for (const QString& line : lines)
                bytes += TextCodec::encode(line) + "\r\n";
            QString why;
            if (!AppendToFile(PrintFileName(), bytes, &why))
                fail(why + QStringLiteral(" The print-out stops here."));
            return;
        }
        for (const QString& line : lines) {
            if (!ThePrinter().printLine(line)) {
                fail(ThePrinter().error());
                return;
            }
        }
    }

    // Ends the job on the printer; the print file needs nothing more.
    void finish()
    {
        if (m_toFile || m_failed)
            return;
        m_ended = true;
        if (!ThePrinter().endDoc())
            fail(ThePrinter().error());
        else if (const QString notice = ThePrinter().notice(); !notice.isEmpty())
            tell(m_asker, notice);
    }

    // Ends the output after a failure of the run itself.
    void fail(const QString& why)
    {
        if (m_failed)
            return;
        m_failed = true;
        if (!m_toFile) {
            ThePrinter().abandonDoc();
            m_ended = true;
        }
        tell(m_asker, why);
    }

private:
    QWidget* m_asker;
    bool m_toFile;
    bool m_failed = false;
    bool m_ended = false;
};

void PrintHeader(PrintOutput& out)
{
    // Each header line is a line of its own in the print file.
    for (const QString& line : HeaderLines(now(), PrintStyle, ListFields))
        out.send({line});
}

void PrintLongEntry(PrintOutput& out, const PrintFields& fields)
{
    out.send(LongEntryLines(fields));
}

void PrintListLine(PrintOutput& out, const PrintFields& fields)
{
    out.send({ListEntryLine(ListFields, fields)});
}

const QString TabWarning = QStringLiteral(
    "You have chosen to print all the entries in the current tab using the 'Long View' style. "
    "Assuming 2 entries per page, this will use of about ");
const QString AllWarning = QStringLiteral(
    "You have chosen to print all the entries using the 'Long View' style. Assuming 2 entries "
    "per page, this will use of about ");

PrintResult printTab(MainView& main, QWidget* asker, const QString& warning)
{
    // The list's row numbers are the index's: nothing is printed by them
    // from a book changed by another program since (a change during the run
    // stops it at the next entry).
    if (const StoreResult r = CheckBookUnchanged(); !r) {
        main.tellReadFailure(r, asker);
        return PrintResult::Failed;
    }
    // The lines the list shows now: the run fills the list again at its end.
    const QStringList lines = main.listLines();
    const int count = int(lines.size());
    if (PrintStyle == 1 && count > 2) {
        if (MessageBox::ask(asker, PageWarningText(warning, count), MessageBox::Buttons::YesNo,
                            MessageBox::Icon::Warning,
                            QStringLiteral("Printing Warning")) != MessageBox::Answer::Yes)
            return PrintResult::Declined;
    }

    PrintOutput out(asker);
    PrintHeader(out);
    for (const QString& line : lines) {
        if (out.failed())
            break;
        const int row = ListLineRow(line);
        if (row < 1 || row > EntryCount)
            continue;
        main.setCurrentRow(qint16(row));
        if (StoreResult r = ReadEntryAt(EntryIndex[row].Offset); !r) {
            out.fail(r.reason + QStringLiteral(" The print-out stops here."));
            break;
        }
        const PrintFields fields = PrintFieldsOf(CurrentEntry);
        if (PrintStyle == 1)
            PrintLongEntry(out, fields);
        else
            PrintListLine(out, fields);
    }
    out.finish();

    // Closing and opening the tab again refills the list and empties the card.
    const qint16 tab = main.currentTab();
    main.gatherTab(tab);
    QCoreApplication::processEvents();
    main.gatherTab(tab);
    return out.failed() ? PrintResult::Failed : PrintResult::Done;
}

} // namespace

bool ChoosePrinterFont(QWidget* asker)
{
    Printer& printer = ThePrinter();
    QString chosen;
    const int count = printer.fontCount();
    for (int i = 0; i < count; ++i) {
        const QString name = printer.fontName(i);
        if (name == QLatin1String("Courier") || name == QLatin1String("Courier New")) {
            chosen = name;
            break;
        }
    }
    if (chosen.isEmpty()) {
        MessageBox::ask(asker,
                        QStringLiteral("You do not have either of the 'Courier' or 'Courier New' "
                                       "fonts installed on your system. Quintabell needs one of "
                                       "these fonts to print."),
                        MessageBox::Buttons::Ok, MessageBox::Icon::Warning,
                        QStringLiteral("Quintabell"));
        return false;
    }
    printer.setFontName(chosen);
    printer.setFontSize(12);
    return true;
}

PrintResult PrintCurrentEntry(MainView& main, QWidget* asker)
{
    if (!main.cardIsCurrent(asker))
        return PrintResult::Failed;
    PrintOutput out(asker);
    PrintHeader(out);
    PrintLongEntry(out, PrintFieldsOf(CurrentEntry));
    out.finish();
    return out.failed() ? PrintResult::Failed : PrintResult::Done;
}

PrintResult PrintCurrentTab(MainView& main, QWidget* asker)
{
    return printTab(main, asker, TabWarning);
}

PrintResult PrintAllEntries(MainView& main, QWidget* asker)
{
    constexpr qint16 SearchTab = MainView::SearchTab;
    // Every entry, whatever the find options: an entry whose searched fields
    // are all empty is an entry all the same.
    FindText = QString();
    FindEveryEntry = true;
    // Selected afresh, so the search runs now.
    if (main.currentTab() == SearchTab)
        main.gatherTab(SearchTab);
    main.gatherTab(SearchTab);
    QCoreApplication::processEvents();
    return printTab(main, asker, AllWarning);
}

void setPrintClock(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}
