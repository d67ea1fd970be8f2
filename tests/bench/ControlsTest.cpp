// The main window's own controls: the engineering-page lock, the amplifier radio pairs,
// printing, and the layout of the three pages.
#include "BenchFixture.h"
#include "Exceptions.h"
#include "Files.h"
#include "ui_main.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPrinter>
#include <QRegularExpression>
#include <QStatusBar>
#include <cmath>
#include <gmock/gmock.h>

namespace {
const QString LockMessage = "This page is not enabled, Engineering staff only";

int PdfPages(const QString& pdf)
{
    for (const QString& line : Poppler("pdfinfo", {pdf}).split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return 0;
}

// The words of a PDF's first page with their boxes (points from the top left of the paper),
// in reading order.
struct PdfWord {
    QString text;
    double left, top, bottom;
};
std::vector<PdfWord> PdfWords(const QString& pdf)
{
    std::vector<PdfWord> words;
    static const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    auto it = word.globalMatch(Poppler("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"}));
    while (it.hasNext()) {
        const auto m = it.next();
        words.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(4).toDouble()});
    }
    return words;
}
}  // namespace

// --- engineering-page lock ---------------------------------------------------------------

TEST_F(BenchTest, EngineeringPageIsLockedWithoutEngineeringMode)
{
    TForm1& f = Start();
    f.ui->PageControl1->setCurrentWidget(f.ui->TabSheet2);
    EXPECT_TRUE(dialogsScript.Messages().isEmpty());

    f.ui->PageControl1->setCurrentWidget(f.ui->TabSheet3);
    EXPECT_EQ(dialogsScript.Messages(), QStringList{LockMessage});
    // Back to "Functional Test", not to the page the user came from.
    EXPECT_EQ(f.ui->PageControl1->currentWidget(), f.ui->TabSheet1);
}

TEST_F(BenchTest, EngineeringPageOpensInEngineeringMode)
{
    TForm1& f = Start("nominal.ini", {TestAccessCode});
    ASSERT_TRUE(f.EngineeringMode);
    f.ui->PageControl1->setCurrentWidget(f.ui->TabSheet3);
    EXPECT_EQ(f.ui->PageControl1->currentWidget(), f.ui->TabSheet3);
    EXPECT_FALSE(dialogsScript.Messages().contains(LockMessage));
}

// --- amplifier choice --------------------------------------------------------------------

TEST_F(BenchTest, AmplifierRadioPairsAreOneChoice)
{
    TForm1& f = Start();
    const struct {
        const char* click;
        bool amp1;
    } steps[] = {{"RadioButton2", false}, {"RadioButton3", true}, {"RadioButton4", false}, {"RadioButton1", true}};
    for (const auto& s : steps) {
        Click(s.click);
        EXPECT_EQ(f.Amp1Selected, s.amp1) << s.click;
        EXPECT_EQ(f.ui->RadioButton1->isChecked(), s.amp1) << s.click;
        EXPECT_EQ(f.ui->RadioButton3->isChecked(), s.amp1) << s.click;
        EXPECT_EQ(f.ui->RadioButton2->isChecked(), !s.amp1) << s.click;
        EXPECT_EQ(f.ui->RadioButton4->isChecked(), !s.amp1) << s.click;
    }
}

// --- printing ----------------------------------------------------------------------------

class PrintTest : public BenchTest {
protected:
    QString Pdf(const QString& name)
    {
        const QString path = AppPath(name);
        dialogsScript.PrintToPdf = path;
        return path;
    }
};

TEST_F(PrintTest, MemoPrintsItsLinesOverAsManyPagesAsNeeded)
{
    TForm1& f = Start();
    const QString pdf = Pdf("memo.pdf");
    f.ui->Memo1->setFont(QFont("DejaVu Serif", 14));  // the memo's font, whatever it is
    for (int i = 1; i <= 150; ++i) f.ui->Memo1->appendPlainText(QString("Memo line %1").arg(i));

    f.PrintBtnClick();

    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_GE(PdfPages(pdf), 3);  // about 45 lines of 14 points to a page
    EXPECT_TRUE(Poppler("pdffonts", {pdf}).contains("DejaVuSerif"));
    const std::vector<PdfWord> words = PdfWords(pdf);
    ASSERT_FALSE(words.empty());
    EXPECT_GT(words.front().bottom - words.front().top, 14.0);
    EXPECT_LT(words.front().bottom - words.front().top, 21.0);
    const QString text = PdfText(pdf);
    int last = -1;
    for (int i = 1; i <= 150; ++i) {  // every line once, in order
        const int at = text.indexOf(QRegularExpression(QString("Memo line %1\\b").arg(i)));
        ASSERT_GT(at, last) << i;
        last = at;
    }
    RenderPdf(pdf, PicturesDir(dir.path()) + "/memo");
}

TEST_F(PrintTest, NothingIsPrintedForAnEmptyMemoOrACancelledDialog)
{
    TForm1& f = Start();
    const QString pdf = Pdf("nothing.pdf");
    f.PrintBtnClick();  // empty memo
    f.ui->Memo1->appendPlainText("A line");
    dialogsScript.PrintAnswers = {false};
    f.PrintBtnClick();  // cancelled
    EXPECT_EQ(dialogsScript.Log.filter("PrintDialog").size(), 2);
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// Where a chart page puts things, in points from the top of the paper: the status line's top
// at 0.8 and the chart's bottom at 0.7 of the printer's page height.
struct ChartPageMarks {
    double statusTop, chartBottom;
};
ChartPageMarks MarksOf(QPrinter& printer)
{
    const QRectF paint = printer.pageLayout().paintRectPoints();
    const double pointsPerPixel = 72.0 / printer.resolution();
    return {paint.top() + std::nearbyint(0.8 * printer.height()) * pointsPerPixel,
            paint.top() + std::nearbyint(0.7 * printer.height()) * pointsPerPixel};
}

TEST_F(PrintTest, SystemChecksPrintTheChartWithTheStatusBelowIt)
{
    const QString status = "Pass  HiGain = 0.00dB   LoGain = 0.30dB";
    for (const bool withStatus : {true, false}) {
        TForm1& f = Start();
        f.ui->PageControl1->setCurrentWidget(f.ui->TabSheet2);
        for (int b = 1; b <= 204; ++b) f.SignalSpec->AddXY(b / 20.4, -100.0 + (b % 20 == 0 ? 60.0 : 0.0));
        f.SetStatusText(withStatus ? status : QString());
        const QString pdf = Pdf(withStatus ? "checks.pdf" : "checks-nostatus.pdf");
        QColor backWhilePrinting;
        f.ui->FFTchart->OnAfterDraw = [&](QPainter&) { backWhilePrinting = f.ui->FFTchart->BackColor(); };

        f.PrintBtnClick();
        f.ui->FFTchart->OnAfterDraw = nullptr;

        ASSERT_TRUE(QFileInfo::exists(pdf));
        EXPECT_EQ(PdfPages(pdf), 1);
        EXPECT_EQ(backWhilePrinting, QColor(Qt::white));
        EXPECT_EQ(f.ui->FFTchart->BackColor(), QColor(Qt::black));
        const ChartPageMarks marks = MarksOf(f.Printer());
        QStringList statusWords;
        double chartTop = 1e9, chartBottom = 0;
        for (const PdfWord& w : PdfWords(pdf)) {
            if (w.top > marks.chartBottom) {
                statusWords << w.text;
                EXPECT_NEAR(w.top, marks.statusTop, 3.0) << w.text.toStdString();
                EXPECT_NEAR(w.left, 30.0 * 72.0 / f.Printer().resolution() + f.Printer().pageLayout().paintRectPoints().left(), 3.0);
                break;
            }
            chartTop = std::min(chartTop, w.top);  // the chart's own texts
            chartBottom = std::max(chartBottom, w.bottom);
        }
        // The chart fills the page from its top (title) down to 0.7 of it (bottom axis title).
        EXPECT_NEAR(chartTop, f.Printer().pageLayout().paintRectPoints().top(), 25.0);
        EXPECT_LT(chartBottom, marks.chartBottom + 1.0);
        EXPECT_GT(chartBottom, marks.chartBottom - 20.0);
        EXPECT_EQ(statusWords, withStatus ? QStringList{"Pass"} : QStringList{});
        if (withStatus) {
            EXPECT_TRUE(PdfText(pdf).simplified().contains(status.simplified()));
            RenderPdf(pdf, PicturesDir(dir.path()) + "/checks");
        }
        Close();
    }
}

TEST_F(PrintTest, EngineeringMarksPrintBlackAndAreWhiteAgainAfterwards)
{
    TForm1& f = Start("nominal.ini", {TestAccessCode});
    f.ui->PageControl1->setCurrentWidget(f.ui->TabSheet3);
    const auto marked = [](int b) { return b % 20 == 0; };
    for (int b = 1; b <= 204; ++b)
        f.BarSeries1->AddXY(b / 20.4, -110.0 + (marked(b) ? 50.0 : 0.0), marked(b) ? QColor(Qt::white) : clTeeColor);
    f.LineSeries3->AddXY(1, -50, Qt::white);
    const QString pdf = Pdf("engineering.pdf");

    // The chart as it goes onto paper.
    QColor backWhilePrinting;
    int blackWhilePrinting = 0, whiteWhilePrinting = 0;
    f.ui->Chart1->OnAfterDraw = [&](QPainter&) {
        backWhilePrinting = f.ui->Chart1->BackColor();
        for (TChartSeries* s : {static_cast<TChartSeries*>(f.BarSeries1), static_cast<TChartSeries*>(f.LineSeries3)}) {
            for (int i = 0; i < s->Count(); ++i) {
                blackWhilePrinting += s->ValueColor(i) == QColor(Qt::black);
                whiteWhilePrinting += s->ValueColor(i) == QColor(Qt::white);
            }
        }
    };
    f.PrintBtnClick();
    f.ui->Chart1->OnAfterDraw = nullptr;

    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_EQ(backWhilePrinting, QColor(Qt::white));
    EXPECT_EQ(blackWhilePrinting, 11);
    EXPECT_EQ(whiteWhilePrinting, 0);
    // The screen again: black chart, white marks.
    EXPECT_EQ(f.ui->Chart1->BackColor(), QColor(Qt::black));
    for (int i = 0; i < f.BarSeries1->Count(); ++i)
        EXPECT_EQ(f.BarSeries1->ValueColor(i), marked(i + 1) ? QColor(Qt::white) : clTeeColor) << i;
    EXPECT_EQ(f.LineSeries3->ValueColor(0), QColor(Qt::white));
    RenderPdf(pdf, PicturesDir(dir.path()) + "/engineering");
}

TEST_F(PrintTest, APrintJobThatCannotBeginIsAPrinterErrorOnEveryPage)
{
    TForm1& f = Start("nominal.ini", {TestAccessCode});
    f.ui->Memo1->appendPlainText("A line");
    f.BarSeries1->AddXY(1, -50, Qt::white);
    // A PDF file under a regular file: no one can create it, root neither.
    WriteAppFile("plain.txt", "x");
    Pdf("plain.txt/print.pdf");
    const std::string notStarted = ("Printer error: the print job could not be started. " +
                                    CannotWriteText(AppPath("plain.txt/print.pdf"), "Not a directory")).toStdString();
    for (QWidget* page : {f.ui->TabSheet1, f.ui->TabSheet2, f.ui->TabSheet3}) {
        SCOPED_TRACE(page->objectName().toStdString());
        f.ui->PageControl1->setCurrentWidget(page);
        EXPECT_THAT([&] { f.PrintBtnClick(); },
                    testing::ThrowsMessage<Exception>(testing::StrEq(notStarted)));
        // The charts show their screen colours again.
        EXPECT_EQ(f.ui->FFTchart->BackColor(), QColor(Qt::black));
        EXPECT_EQ(f.ui->Chart1->BackColor(), QColor(Qt::black));
        EXPECT_EQ(f.BarSeries1->ValueColor(0), QColor(Qt::white));
    }
}

TEST_F(PrintTest, PrintSetupShowsTheSetupDialogOnTheWindowsPrinter)
{
    TForm1& f = Start();
    f.PrintSetupBtnClick();
    EXPECT_EQ(dialogsScript.Log.filter("PrinterSetup").size(), 1);
}

// --- layout ------------------------------------------------------------------------------

// Each page's controls lie inside the page, show their whole caption and do not overlap one
// another, and the controls
// below the pages do not cover a page's controls. The pages are saved as PNG files beside the
// test's program folder (or KESTRUM_SCREENSHOTS) to be looked at.
TEST_F(BenchTest, PagesAreLaidOutWithoutOverlaps)
{
    TForm1& f = Start("nominal.ini", {TestAccessCode});
    f.show();
    const QString shots = PicturesDir(dir.path());
    for (QAbstractButton* b : f.findChildren<QAbstractButton*>()) {  // no caption is clipped
        if (!b->text().isEmpty()) {
            EXPECT_LE(b->sizeHint().width(), b->width()) << b->objectName().toStdString();
        }
    }
    const QList<QWidget*> below = {f.ui->ProgressBar1, f.ui->PrintBtn, f.ui->PrintSetupBtn, f.ui->BitBtn4};
    for (QWidget* page : {f.ui->TabSheet1, f.ui->TabSheet2, f.ui->TabSheet3}) {
        f.ui->PageControl1->setCurrentWidget(page);
        QCoreApplication::processEvents();
        // Hidden ones too: "Cancel" and "View error dumps" show when they are needed.
        const QList<QWidget*> controls = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const std::string name = page->objectName().toStdString();
        for (QWidget* w : controls) {
            EXPECT_TRUE(page->rect().contains(w->geometry())) << name << ": " << w->objectName().toStdString();
            const QRect onForm(w->mapTo(&f, QPoint(0, 0)), w->size());
            for (QWidget* b : below)
                EXPECT_FALSE(onForm.intersects(b->geometry()))
                    << w->objectName().toStdString() << " under " << b->objectName().toStdString();
            for (QWidget* o : controls) {
                if (o != w) {
                    EXPECT_FALSE(w->geometry().intersects(o->geometry()))
                        << w->objectName().toStdString() << " overlaps " << o->objectName().toStdString();
                }
            }
        }
        EXPECT_TRUE(f.grab().save(shots + '/' + QString::fromStdString(name) + ".png"));
    }
}
