// Print jobs to a PDF file: the file chosen is replaced only by a whole PDF, and the printer
// keeps the name chosen.
#include "Exceptions.h"
#include "Files.h"
#include "Printing.h"
#include "TestSupport.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool WholePdf(const QByteArray& bytes) { return bytes.startsWith("%PDF-") && bytes.endsWith("%%EOF\n"); }

void PrintLines(QPrinter& printer, const QString& path, const QStringList& lines)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    PrintTextLines(printer, QFont(), lines);
}

class PdfPrint : public testing::Test {
protected:
    QTemporaryDir dir;
    QPrinter printer;
};

TEST_F(PdfPrint, AGoodPrintReplacesTheFileWithAWholePdf)
{
    const QString path = dir.filePath("report.pdf");
    WriteWholeFile(path, "old file\n");
    PrintLines(printer, path, {"a line"});
    const QByteArray printed = ReadFileBytes(path);
    EXPECT_TRUE(WholePdf(printed)) << printed.right(40).toStdString();
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"report.pdf"});
    EXPECT_EQ(printer.outputFileName(), path);
}

TEST_F(PdfPrint, AJobLeftByAnExceptionLeavesTheOldFileAndNoTemporaryFile)
{
    const QString path = dir.filePath("report.pdf");
    WriteWholeFile(path, "old file\n");
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    EXPECT_THROW(
        {
            QPainter painter;
            PrintJob job(painter, printer);
            painter.drawText(0, 100, "a line");
            throw Exception("the page could not be painted");
        },
        Exception);
    EXPECT_EQ(ReadFileBytes(path), "old file\n");
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"report.pdf"});
    EXPECT_EQ(printer.outputFileName(), path);
}

TEST_F(PdfPrint, AFileWhoseNameIsAsLongAsTheFolderTakesIsPrintedAgainAndAgain)
{
    const QString name = QString(251, 'r') + ".pdf";  // 255 bytes
    const QString path = dir.filePath(name);
    for (const char* line : {"the first report", "the second report"}) {
        SCOPED_TRACE(line);
        PrintLines(printer, path, {line});
        EXPECT_TRUE(WholePdf(ReadFileBytes(path)));
        EXPECT_EQ(FilesIn(dir.path()), QStringList{name});
        EXPECT_EQ(printer.outputFileName(), path);
    }
}

// A folder in which no file can be made stops the job at its start, with the system's reason;
// the old file stays as it was.
TEST_F(PdfPrint, AFolderThatTakesNoNewFileStopsTheJobAtItsStartWithTheSystemsReason)
{
    const auto expectNotStarted = [](QPrinter& printer, const QString& path, const QString& reason) {
        try {
            PrintLines(printer, path, {"a line"});
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), ("Printer error: the print job could not be started. " + CannotWriteText(path, reason)).toStdString());
        }
        EXPECT_EQ(ReadFileBytes(path), "old file\n");
        EXPECT_EQ(printer.outputFileName(), path);
    };

    // A disk with no free inode.
    SmallDisk disk(dir.filePath("disk"), 256, 16);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString onDisk = dir.filePath("disk/report.pdf");
    WriteWholeFile(onDisk, "old file\n");
    disk.FillInodes();
    expectNotStarted(printer, onDisk, "No space left on device");

    // A folder the user may not write (a file it may write).
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (!user.why.isEmpty()) GTEST_SKIP() << user.why.toStdString();
    const QString path = dir.filePath("report.pdf");
    WriteWholeFile(path, "old file\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    ExpectAsUnprivilegedUser([&] { expectNotStarted(printer, path, "Permission denied"); });
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"report.pdf"});
}

TEST_F(PdfPrint, OnAFullDiskTheOldPdfStaysAsItWasAndThePrinterErrorIsRaised)
{
    SmallDisk disk(dir.filePath("disk"), 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString folder = dir.filePath("disk");
    const QString path = folder + "/report.pdf";
    PrintLines(printer, path, {"the old report"});
    const QByteArray old = ReadFileBytes(path);
    ASSERT_TRUE(WholePdf(old));

    // One line stays in the file device's buffer until the job ends; many pages reach the disk
    // while the job runs. Each on a printer of its own: once a write failed while a job ran,
    // Qt's PDF engine writes nothing more for that printer.
    for (const int lineCount : {1, 600}) {
        SCOPED_TRACE(lineCount);
        QPrinter full;
        disk.Fill();
        try {
            PrintLines(full, path, QStringList(lineCount, "a line of the new report"));
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith("Printer error: the print job could not be finished.")) << e.what();
            EXPECT_TRUE(e.Message().contains('"' + path + '"')) << e.what();
        }
        EXPECT_EQ(ReadFileBytes(path), old);
        EXPECT_EQ(FilesIn(folder), (QStringList{"filler", "report.pdf"}));
        EXPECT_EQ(full.outputFileName(), path);
        disk.Free();
    }
}

}  // namespace
