/*
 * Builds the window from its generated form and sets up a chart of three overlapping bar series
 * with a fixed one-decibel x ticker. The measurement fills the series and the label through the
 * public pointers copied here. FormCreate sizes the window from the laid-out geometry, and the
 * copy button grabs the whole window.
 */
#include "ADCnoiseDistUnit.h"
#include "ui_ADCnoiseDistUnit.h"

#include "Chart.h"
#include "Forms.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStyle>

// The destructor clears it only while it still points at that window.
TADCnoiseDistForm* ADCnoiseDistForm = nullptr;

TADCnoiseDistForm::TADCnoiseDistForm(QWidget* parent) : QDialog(parent), ui(new Ui::TADCnoiseDistForm)
{
    ui->setupUi(this);
    SetSingleBorder(*this);
    NoDefaultButton(*this);
    Chart1 = ui->Chart1;
    Label1 = ui->Label1;
    ui->SpeedButton1->setIcon(QIcon::fromTheme("edit-copy", style()->standardIcon(QStyle::SP_DialogSaveButton)));

    Chart1->SetBackColor(Qt::white);
    Chart1->SetTitle("Noise Distribution");
    // Class c is drawn at x = c − 10, so the range −10 … 60 shows classes up to 70.
    Chart1->SetBottomAxis(-10, 60);
    Chart1->SetBottomAxisTitle("dB re 1bit rms");
    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    ticker->setTickStep(1.0);  // every decibel, or a multiple of it where the labels would crowd
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    Chart1->xAxis->setTicker(ticker);
    Chart1->SetLeftAxisAutomatic(true);
    Chart1->SetLeftAxisTitle("N");
    Chart1->legend->setVisible(true);
    // Full-width bars that overlap where the histograms share a class.
    Series1 = Chart1->AddBarSeries("ADC noise", Qt::red);
    Series2 = Chart1->AddBarSeries("Amp Noise", Qt::magenta);
    Series3 = Chart1->AddBarSeries("Probe noise", Qt::blue);
    for (TBarSeries* s : {Series1, Series2, Series3}) s->SetBarWidth(100);

    connect(ui->BitBtn1, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(ui->SpeedButton1, &QAbstractButton::clicked, this, [this] { SpeedButton1Click(); });
    FormCreate();
}

TADCnoiseDistForm::~TADCnoiseDistForm()
{
    if (ADCnoiseDistForm == this) ADCnoiseDistForm = nullptr;
    delete ui;
}

void TADCnoiseDistForm::FormCreate()
{
    const QRect chart = Chart1->geometry();
    const QRect ok = ui->BitBtn1->geometry();
    // Fixed size: the chart's right edge and the OK button's bottom edge, each with an 8-pixel
    // margin.
    setFixedSize(chart.x() + chart.width() + 8, ok.y() + ok.height() + 8);
}

void TADCnoiseDistForm::SpeedButton1Click() { QGuiApplication::clipboard()->setImage(grab().toImage()); }
