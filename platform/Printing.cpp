#include "Printing.h"
#include "Exceptions.h"
#include "Files.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryFile>

namespace {

// The print preview keeps the printer's PDF settings but paints with an engine of its own.
bool PrintsToPdfFile(QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
           printer.paintEngine()->type() == QPaintEngine::Pdf;
}

}  // namespace

PrintJob::PrintJob(QPainter& painter, QPrinter& printer) : painter(painter), printer(printer)
{
    const QString notStarted = QStringLiteral("Printer error: the print job could not be started.");
    if (PrintsToPdfFile(printer)) {
        target = printer.outputFileName();
        // Beside the file chosen, so that a folder that cannot be written fails here; under a name
        // of its own, which fits however long the chosen name is.
        pdf = std::make_unique<QTemporaryFile>(QFileInfo(target).dir().filePath(QStringLiteral(".USBKestrumPrint.XXXXXX")));
        // The system's reason: no right to make a file there, no free inode, ...
        if (!pdf->open()) throw Exception(notStarted + ' ' + CannotWriteText(target, pdf->errorString()));
        pdf->close();  // the PDF engine opens it by its name
        printer.setOutputFileName(pdf->fileName());
    }
    if (!painter.begin(&printer)) {
        Close();
        throw Exception(notStarted);
    }
}

PrintJob::~PrintJob() { Close(); }

void PrintJob::Close()
{
    if (painter.isActive()) painter.end();
    if (pdf) {
        pdf.reset();
        printer.setOutputFileName(target);
    }
}

void PrintJob::End()
{
    const bool ended = painter.end();
    if (!pdf) {
        if (!ended) throw Exception("Printer error: the print job could not be finished.");
        return;
    }
    QFile file(pdf->fileName());
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QString reason = file.error() == QFileDevice::NoError ? QString() : file.errorString();
    file.close();
    Close();
    const auto cannotFinish = [](const QString& why) {
        return Exception("Printer error: the print job could not be finished. " + why);
    };
    // Qt writes the trailer last ("startxref", the offset, "%%EOF" and a line end), and a write
    // that failed (a full disk) leaves the file without it.
    if (reason.isEmpty() && (!ended || !bytes.endsWith("%%EOF\n")))
        reason = QStringLiteral("The PDF came out incomplete (is the disk full?).");
    if (!reason.isEmpty())
        throw cannotFinish(CannotWriteText(target, reason));
    try {
        WriteWholeFile(target, bytes);
    } catch (const EInOutError& e) {
        throw cannotFinish(e.Message());
    }
}

void PrintTextLines(QPrinter& printer, const QFont& font, const QStringList& lines)
{
    QPainter painter;
    PrintJob job(painter, printer);
    const QFont printerFont(font, &printer);
    painter.setFont(printerFont);
    painter.setPen(Qt::black);
    const QFontMetrics fm(printerFont, &printer);
    const int lineHeight = fm.lineSpacing();
    const int pageHeight = printer.height();
    int y = 0;
    for (const QString& line : lines) {
        if (y > 0 && y + lineHeight > pageHeight) {
            if (!printer.newPage()) throw Exception("Printer error: a new page could not be started.");
            y = 0;
        }
        painter.drawText(0, y + fm.ascent(), line);
        y += lineHeight;
    }
    job.End();
}
