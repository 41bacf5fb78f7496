// The system's print queue through Qt's printing and CUPS, built as a module
// of its own that the program loads when it first prints (printer.cpp).
#include "printer.h"
#include "printerfonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <cups/cups.h>

namespace {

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
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        for (const QString& part : text.split(lineBreak))
            printOneLine(part);
        return true;
    }

    bool endDoc() override
    {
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
            m_error = QStringLiteral("The printer %1 refused the print job: %2")
                          .arg(queue, QString::fromLocal8Bit(cupsLastErrorString()));
            return false;
        }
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
            m_error = QPrinterInfo::availablePrinterNames().isEmpty()
                          ? QStringLiteral("There is no printer to print to: no print queue is "
                                           "set up on this system.")
                          : QStringLiteral("There is no default printer: choose one of the print "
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
        // No ".pdf" ending: the queue's own page size and margins are kept.
        const QString file = dir->filePath(QStringLiteral("job"));
        printer->setOutputFileName(file);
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
