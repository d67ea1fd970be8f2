// TForm1: the window's own controls: the lock of the engineering page, the amplifier choice
// shared by the two test pages, printing and printer set-up.
#include "main.h"
#include "ui_main.h"

#include "Dialogs.h"
#include "Formatting.h"
#include "Printing.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

QPrinter& TForm1::Printer()
{
    // Created on first use and then kept, so printing, the print dialog and printer set-up all
    // share one QPrinter and its settings.
    if (!printer) printer = std::make_unique<QPrinter>();
    return *printer;
}

// --- engineering-page lock ---------------------------------------------------------------

void TForm1::PageControl1Change()
{
    // Without EngineeringMode, choosing the engineering page shows a message and switches back to
    // the first page.
    if (ui->PageControl1->currentWidget() == ui->TabSheet3 && !EngineeringMode) {
        dialogs().ShowMessage("This page is not enabled, Engineering staff only");
        ui->PageControl1->setCurrentWidget(ui->TabSheet1);
    }
}

// --- amplifier choice: the two radio pairs are one choice --------------------------------

void TForm1::RadioButton1Click()
{
    Amp1Selected = true;
    // Each button of one pair checks its partner in the other pair and runs that handler. The
    // partner then finds this button already checked, so the calls stop there.
    if (!ui->RadioButton3->isChecked()) {
        ui->RadioButton3->setChecked(true);
        RadioButton3Click();
    }
}

void TForm1::RadioButton2Click()
{
    Amp1Selected = false;
    if (!ui->RadioButton4->isChecked()) {
        ui->RadioButton4->setChecked(true);
        RadioButton4Click();
    }
}

void TForm1::RadioButton3Click()
{
    Amp1Selected = true;
    if (!ui->RadioButton1->isChecked()) {
        ui->RadioButton1->setChecked(true);
        RadioButton1Click();
    }
}

void TForm1::RadioButton4Click()
{
    Amp1Selected = false;
    if (!ui->RadioButton2->isChecked()) {
        ui->RadioButton2->setChecked(true);
        RadioButton2Click();
    }
}

// --- printing ----------------------------------------------------------------------------

namespace {
// The memo's lines as the memo counts them: an empty memo has none, and a final line break
// opens no further line.
QStringList MemoTextLines(const QString& text)
{
    // A text ending in a line break, e.g. two lines plus a final break, splits into three items.
    // The empty last item is dropped, leaving two lines.
    if (text.isEmpty()) return {};
    QStringList lines = text.split('\n');
    if (lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Restores a chart's screen colours when printing ends, also when the printer raises.
class ScreenColours {
public:
    ScreenColours(TChart* chart, bool swapWhitePoints) : chart(chart), swap(swapWhitePoints)
    {
        // This runs before the chart is printed. The destructor undoes it, putting back the black
        // background and the white marks.
        if (swap) Recolour(Qt::white, Qt::black);  // white marks print black on paper
        chart->SetBackColor(Qt::white);
    }
    ~ScreenColours()
    {
        chart->SetBackColor(Qt::black);
        if (swap) Recolour(Qt::black, Qt::white);
    }
    ScreenColours(const ScreenColours&) = delete;
    ScreenColours& operator=(const ScreenColours&) = delete;

private:
    void Recolour(const QColor& from, const QColor& to)
    {
        // Matches colours on RGB alone and skips points that have no valid colour of their own.
        for (int s = 0; s < chart->SeriesCount(); ++s) {
            TChartSeries* series = chart->Series(s);
            for (int i = 0; i < series->Count(); ++i)
                if (series->ValueColor(i).isValid() && series->ValueColor(i).rgb() == from.rgb())
                    series->SetValueColor(i, to);
        }
    }
    TChart* chart;
    bool swap;
};
}  // namespace

void TForm1::PrintBtnClick()
{
    // Nothing prints when the dialog is cancelled; the visible page decides whether the memo or a
    // chart is printed.
    if (!dialogs().PrintDialog(Printer())) return;
    QWidget* page = ui->PageControl1->currentWidget();
    if (page == ui->TabSheet1) {
        PrintMemo();
    } else if (page == ui->TabSheet2) {
        // The colours object lives until the end of this branch, so the screen look returns after
        // PrintChart, even when it throws.
        ScreenColours colours(ui->FFTchart, false);
        PrintChart(ui->FFTchart);
    } else if (page == ui->TabSheet3) {
        ScreenColours colours(ui->Chart1, true);
        PrintChart(ui->Chart1);
    }
}

void TForm1::PrintMemo()
{
    const QStringList lines = MemoTextLines(ui->Memo1->toPlainText());
    if (lines.isEmpty()) return;
    PrintTextLines(Printer(), ui->Memo1->font(), lines);
}

void TForm1::PrintChart(TChart* chart)
{
    QPrinter& prn = Printer();
    QPainter painter;
    PrintJob job(painter, prn);
    QFont font("Arial");
    font.setPointSize(12);
    // The font is built for the printer device, so 12 points keep their size at the printer's
    // resolution.
    painter.setFont(QFont(font, &prn));
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // In printer units the chart fills the top 70% of the page and the status text's top sits at
    // 80%. A 6000-unit page gives chart rows 0..4200 and text starting at 4800.
    const int width = prn.width();
    const int height = prn.height();
    const QString status = StatusText();
    if (!status.isEmpty()) {
        const QFontMetrics fm(painter.font(), &prn);
        painter.drawText(30, RangeChecked<int>(Round(0.8 * height)) + fm.ascent(), status);
    }
    chart->PrintRect(painter, QRect(0, 0, width - 1, RangeChecked<int>(Round(0.7 * height))));
    job.End();
}

void TForm1::PrintSetupBtnClick() { dialogs().PrinterSetup(Printer()); }
