#pragma once
// The IMD study's print report: one A4 page (portrait, 10 mm margins) with the title, the bar
// chart in the report's colours, the number of averages, the result table and a footer with
// the date and time of printing. Paint draws the page with one painter on whatever device it
// is open on (the preview, a PDF, a printer); Preview shows the print preview, from which the
// user prints.
#include "IMDGraphUnit.h"

#include <QString>
#include <QWidget>

class QPainter;
class QPrinter;
class TBarSeries;
class TChart;

class TIMDGraphReport : public QWidget {
    Q_OBJECT
public:
    explicit TIMDGraphReport(QWidget* owner);

    void SetTitle(const QString& title) { titleText = title; }
    QString Title() const { return titleText; }
    // The study's result in the report's colours and labels.
    void Fill(const IMDGraphUnit::Analysis& a, int aves);

    // Sets the printer to the report's page (A4 portrait, 10 mm margins) and prints the page.
    void Print(QPrinter& printer);
    // The page on a painter open on paintDevice; page: the printable area in device pixels.
    void Paint(QPainter& painter, const QRect& page);
    // The modal print preview (through the modal-window seam).
    void Preview();

    TChart* QRChart1;
    TBarSeries* BarSeries1;
    QString AveLabel;
    std::array<QString, IMDGraphUnit::ValueCount> Values, RelativeValues;

private:
    QString titleText;
};
