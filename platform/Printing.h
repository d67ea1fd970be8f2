#pragma once
// The print jobs' checks: a printer that cannot begin a job, start a page or finish the job
// raises an Exception "Printer error: ..." for the application's handler to show.
#include <QString>
#include <QStringList>
#include <memory>

class QFont;
class QPainter;
class QPrinter;
class QTemporaryFile;

// One print job of a painter on a printer: begun by the constructor, finished by End().
// A printer that prints to a PDF file paints into a temporary file beside it, which takes the
// file's place in End() only when it is a whole PDF (Qt's PDF engine reports no write that
// failed): a folder that takes no new file fails at the start ("Printer error: the print job
// could not be started. Cannot write file "<path>". <the system's reason>"), and a full disk
// leaves the old file as it was. The printer keeps its output file name. A job left without End() (an
// exception) ends the painter and leaves no temporary file behind.
class PrintJob {
public:
    PrintJob(QPainter& painter, QPrinter& printer);
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    void End();

private:
    void Close();  // ends the painter, removes the temporary file, gives the printer its file name back

    QPainter& painter;
    QPrinter& printer;
    QString target;                       // the PDF file chosen, for a printer that prints to one
    std::unique_ptr<QTemporaryFile> pdf;  // what the job paints until End()
};

// One job of text lines in the given font, one printed line each, from the top of the page;
// a line that does not fit below the last one starts a new page.
void PrintTextLines(QPrinter& printer, const QFont& font, const QStringList& lines);
