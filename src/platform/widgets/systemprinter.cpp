// The system's print queue through Qt's printing and CUPS, built as a module
// of its own that the program loads when it first prints (printer.cpp).
#include "platform/widgets/printer.h"
#include "platform/widgets/printerfonts.h"
#include "platform/widgets/printerlines.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cups/cups.h>

#include <cmath>

namespace {

// The width the printed lines are laid out for.
constexpr int LineColumns = 80;

// The scheduler CUPS_SERVER or the client's settings name, as a user would
// look for it: a socket's path, or a host and its port.
QString serviceName()
{
    const QString server = QString::fromLocal8Bit(cupsServer());
    return server.startsWith(u'/') ? server : server + u':' + QString::number(ippPort());
}

// Whether the print service answers at all: without it there is no queue to
// be found, and "no queue set up" would send the user looking in the wrong
// place.
bool serviceReachable()
{
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                5000, nullptr);
    if (!http)
        return false;
    httpClose(http);
    return true;
}

QString unreachable()
{
    return QStringLiteral("The print service (%1) cannot be reached, so nothing was printed. "
                          "Check that it is running, and print again.")
        .arg(serviceName());
}

// True when the queue `name` (without an instance) is stopped: it takes
// jobs and keeps them until it is started again.
bool queueStopped(const QByteArray& name)
{
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return false;
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const bool stopped = state && QByteArray(state).toInt() == IPP_PSTATE_STOPPED;
    cupsFreeDests(1, dest);
    return stopped;
}

class SystemPrinter : public Printer
{
public:
    int fontCount() override
    {
        fillFontList();
        return int(m_fonts.size());
    }

    QString fontName(int index) override
    {
        fillFontList();
        return index >= 0 && index < m_fonts.size() ? m_fonts.at(index) : QString();
    }

    void setFontName(const QString& name) override
    {
        m_fontName = name;
        applyFont();
    }

    void setFontSize(int points) override
    {
        m_pointSize = points;
        applyFont();
    }

    bool printLine(const QString& text) override
    {
        if (!m_printer && !begin())
            return false;
        const QFontMetricsF metrics(m_painter.font(), m_printer.get());
        const auto width = [&](const QString& piece) { return metrics.horizontalAdvance(piece); };
        for (const QString& line : PaperLines(text, m_printer->width(), width))
            printOneLine(line);
        return true;
    }

    bool endDoc() override
    {
        m_notice.clear();
        if (!m_printer)
            return true; // nothing printed, no job
        const bool written = m_painter.end();
        const QString queue = m_queue;
        const QString file = m_file;
        std::unique_ptr<QTemporaryDir> dir = std::move(m_dir);
        m_printer.reset();
        if (!written) {
            m_error = QStringLiteral("The print job for %1 could not be prepared.").arg(queue);
            return false;
        }
        // The queue's name without an instance, as the scheduler knows it.
        const QByteArray name = queue.section(u'/', 0, 0).toLocal8Bit();
        const int job = cupsPrintFile(name.constData(), QFile::encodeName(file).constData(),
                                      "Quintabell", 0, nullptr);
        if (job == 0) {
            m_error = cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE
                          ? unreachable()
                          : QStringLiteral("The printer %1 refused the print job: %2")
                                .arg(queue, QString::fromLocal8Bit(cupsLastErrorString()));
            return false;
        }
        // A stopped queue takes the job without a word; the user waits for
        // paper that does not come.
        if (queueStopped(name))
            m_notice = QStringLiteral("The print job waits in the print queue %1, which is "
                                      "stopped: it is printed when the queue is started again.")
                           .arg(queue);
        return true;
    }

    void abandonDoc() override
    {
        if (!m_printer)
            return;
        m_painter.end();
        m_printer.reset();
        m_dir.reset();
    }

    QString error() const override { return m_error; }
    QString notice() const override { return m_notice; }

private:
    void fillFontList()
    {
        if (m_fontsFilled)
            return;
        m_fontsFilled = true;
        m_fonts = PrinterFontNames();
    }

    QFont font() const
    {
        // Every property set here: what is left open is taken from the
        // application's font when the painter resolves it, and that one is
        // bold.
        QFont f(m_fontName, m_pointSize, QFont::Normal, false);
        f.setStyleHint(QFont::TypeWriter);
        f.setUnderline(false);
        f.setStrikeOut(false);
        f.setStretch(QFont::Unstretched);
        f.setCapitalization(QFont::MixedCase);
        f.setLetterSpacing(QFont::PercentageSpacing, 100);
        f.setWordSpacing(0);
        // Every character one cell wide, so columns line up on paper.
        f.setKerning(false);
        return f;
    }

    void applyFont()
    {
        if (m_painter.isActive())
            m_painter.setFont(font());
    }

    bool begin()
    {
        const QPrinterInfo queue = QPrinterInfo::defaultPrinter();
        if (queue.isNull()) {
            if (!serviceReachable())
                m_error = unreachable();
            else if (QPrinterInfo::availablePrinterNames().isEmpty())
                m_error = QStringLiteral("There is no printer to print to: no print queue is set "
                                         "up on this system.");
            else
                m_error = QStringLiteral("There is no default printer: choose one of the print "
                                         "queues as the default and print again.");
            return false;
        }
        // The job is drawn into a file of our own and handed to the queue at
        // the end, so that a refusal is seen and told.
        auto dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid()) {
            m_error =
                QStringLiteral("The print job could not be prepared: %1").arg(dir->errorString());
            return false;
        }
        auto printer = std::make_unique<QPrinter>(queue, QPrinter::HighResolution);
        printer->setDocName(QStringLiteral("Quintabell"));
        // No ".pdf" ending: the queue's own paper size is kept.
        const QString file = dir->filePath(QStringLiteral("job"));
        printer->setOutputFileName(file);
        centreLines(*printer);
        if (!m_painter.begin(printer.get())) {
            m_error =
                QStringLiteral("The print job for %1 could not be begun.").arg(queue.printerName());
            return false;
        }
        m_queue = queue.printerName();
        m_file = file;
        m_dir = std::move(dir);
        m_printer = std::move(printer);
        m_painter.setFont(font());
        m_painter.setPen(Qt::black);
        m_y = 0;
        return true;
    }

    // The side margins are ours to choose. The lines are laid out for 80
    // columns: those stand in the middle of the paper where it is wide
    // enough, and a line wider than the space between the margins goes on
    // below. Never nearer the edge than the printer can print.
    void centreLines(QPrinter& printer) const
    {
        QPageLayout layout = printer.pageLayout();
        layout.setUnits(QPageLayout::Point);
        const QFontMetricsF metrics(font(), &printer);
        const qreal columns =
            metrics.horizontalAdvance(QString(LineColumns, u'0')) * 72.0 / printer.logicalDpiX();
        // Whole points, rounded down: a line of exactly 80 columns fits.
        const qreal side = std::floor((layout.fullRect().width() - columns) / 2);
        const QMarginsF least = layout.minimumMargins();
        QMarginsF margins = layout.margins();
        margins.setLeft(qMax(side, least.left()));
        margins.setRight(qMax(side, least.right()));
        printer.setPageMargins(margins, QPageLayout::Point);
    }

    void printOneLine(const QString& text)
    {
        const QFontMetricsF metrics(m_painter.font(), m_printer.get());
        const qreal spacing = metrics.lineSpacing();
        if (m_y > 0 && m_y + spacing > m_printer->height()) {
            m_printer->newPage();
            m_y = 0;
        }
        if (!text.isEmpty())
            m_painter.drawText(QPointF(0, m_y + metrics.ascent()), text);
        m_y += spacing;
    }

    QStringList m_fonts;
    bool m_fontsFilled = false;
    QString m_fontName;
    int m_pointSize = 12;
    QString m_error;
    QString m_notice;

    // The job under way.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QPrinter> m_printer;
    QPainter m_painter;
    QString m_queue;
    QString m_file;
    qreal m_y = 0;
};

} // namespace

extern "C" Q_DECL_EXPORT Printer* quintabellNewSystemPrinter()
{
    return new SystemPrinter;
}
