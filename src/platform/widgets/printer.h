#pragma once

#include <QString>

#include <memory>

// The printer as the print runs see it: a list of font names, a font name and
// size, one line of text below the last, the end of the document. The job
// begins with the first line; a full page goes on to the next by itself.
class Printer
{
public:
    virtual ~Printer() = default;

    // The names of the fonts the printer can print in, by index from 0.
    virtual int fontCount() = 0;
    virtual QString fontName(int index) = 0;

    // The font of the lines that follow.
    virtual void setFontName(const QString& name) = 0;
    virtual void setFontSize(int points) = 0;

    // Prints `text` as one line below the last one, at the left margin; an
    // empty text advances by one line, and a line break inside the text, or a
    // line wider than the page, goes on at the left margin of the next line:
    // nothing is cut. The first line begins the job.
    // False when the job cannot be begun (no print queue); error() says why,
    // and the job is abandoned.
    virtual bool printLine(const QString& text) = 0;

    // Ends the document and hands the job to the print queue. False when the
    // queue refuses it; error() says why. Without a line printed there is no
    // job and nothing is sent.
    virtual bool endDoc() = 0;

    // Drops a job begun, sending nothing: the end of a run that failed.
    virtual void abandonDoc() = 0;

    // Why the last call failed, in a sentence for a message box.
    virtual QString error() const = 0;

    // After endDoc() took the job: what the user should know about it (it
    // waits in a stopped queue), or empty.
    virtual QString notice() const = 0;
};

// The printer the program prints to: the system's default print queue unless
// a test has put another one in its place.
Printer& ThePrinter();

// Puts `printer` in the place of the system's (nullptr: the system's again).
// The caller keeps ownership.
void setPrinter(Printer* printer);

// The system's default print queue, through Qt's printing and CUPS, from the
// module quintabell-printer beside the program, loaded on first use. Without
// the module, a printer that prints nothing and says why.
std::unique_ptr<Printer> makeSystemPrinter();
