/*
 * Keeps a whole raw capture in memory and, at load, averages all of its whole blocks except the
 * last. After that it draws one block at a time, moving only within 0..lastBlock. LoadRawFile has
 * to run before the dialog is shown, because the first show draws block 0 from what was loaded.
 * Closing frees the stream and sets both block indices to zero, so ShowBlock draws nothing after
 * that. The DC level, which is the mean of the average, is subtracted from both charts together,
 * and the zoom buttons scale both level axes in step.
 */
#include "ViewRawFilesUnit.h"
#include "ui_ViewRawFilesUnit.h"

#include "Chart.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "Files.h"
#include "Formatting.h"
#include "Forms.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QtEndian>
#include <cmath>

TViewRawFilesForm* ViewRawFilesForm = nullptr;

TViewRawFilesForm::TViewRawFilesForm(QWidget* parent) : QDialog(parent), ui(new Ui::TViewRawFilesForm)
{
    ui->setupUi(this);
    SetSingleBorder(*this);
    NoDefaultButton(*this);  // the arrows step through the blocks, Return does nothing
    new KeyPreview(this, [this](int key) { return FormKeyDown(key); });

    // Both charts get the same setup; each entry names the member that receives its new series.
    const struct {
        TChart* chart;
        const char* title;
        TLineSeries** series;
        const char* name;
    } charts[] = {{ui->RespChart, "Waveform viewer", &RespSeries1, "RespSeries1"},
                  {ui->AveChart, "Average Waveform", &Series2, "Series2"}};
    for (const auto& c : charts) {
        c.chart->SetBackColor(Qt::white);
        c.chart->SetGridVisible(false);
        c.chart->SetTitle(c.title);
        c.chart->SetBottomAxis(0, 512);
        // This is the full int16 range and the widest the zoom allows, since BitBtn3Click refuses
        // to grow past it.
        c.chart->SetLeftAxis(-32768, 32768);
        c.chart->SetLeftAxisTitle("bits");
        *c.series = c.chart->AddLineSeries(c.name, Qt::red);
    }
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    ui->BitBtn3->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    ui->BitBtn4->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    // The track bar only shows where the block lies in the file.
    ui->TrackBar1->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(ui->BitBtn1, &QAbstractButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui->BitBtn2, &QAbstractButton::clicked, this, [this] { BitBtn2Click(); });
    connect(ui->BitBtn3, &QAbstractButton::clicked, this, [this] { BitBtn3Click(); });
    connect(ui->BitBtn4, &QAbstractButton::clicked, this, [this] { BitBtn4Click(); });
    connect(ui->DCoffset, &QAbstractButton::clicked, this, [this] { DCoffsetClick(); });
    FormCreate();
}

TViewRawFilesForm::~TViewRawFilesForm()
{
    if (ViewRawFilesForm == this) ViewRawFilesForm = nullptr;
    delete ui;
}

void TViewRawFilesForm::FormCreate()
{
    const QRect resp = ui->RespChart->geometry();
    const QRect ave = ui->AveChart->geometry();
    // The width comes from the top chart's right edge and the height from the bottom chart's
    // bottom edge, each with an 8-pixel margin.
    setFixedSize(resp.right() + 1 + 8, ave.bottom() + 1 + 8);
    stream.clear();
    firstShow = true;
}

void TViewRawFilesForm::FormClose()
{
    stream = QByteArray();
    // ShowBlock returns early while lastBlock is below 1, so the charts keep their last drawing.
    currentBlock = lastBlock = 0;  // nothing left to show
}

void TViewRawFilesForm::closeEvent(QCloseEvent* e)
{
    FormClose();
    QDialog::closeEvent(e);
}

bool TViewRawFilesForm::LoadRawFile(const QString& name)
{
    const QString shown = QDir::toNativeSeparators(name);
    WholeFileRead read = ReadWholeFile(name, [&](qint64 size) {
        // MaxFileBytes is 65536 blocks of 1024 bytes, and the lower limit is 2048 bytes.
        if (size > MaxFileBytes)
            return QStringLiteral("\"%1\" is not a raw capture: it holds %2 bytes, more than %3.")
                .arg(shown, QString::number(size), QString::number(MaxFileBytes));
        if (size < 2 * BlockBytes)
            return QStringLiteral("\"%1\" holds %2 bytes: a raw capture needs at least two blocks of %3 bytes.")
                .arg(shown, QString::number(size), QString::number(BlockBytes));
        return QString();
    });
    // The refusal returns before any member changes, so a capture loaded earlier stays as it was.
    if (read.Refused()) {
        dialogs().MessageDlg(read.refusal, MsgType::Error, mbOK);
        return false;
    }
    // 1. The whole file; bytes after the last whole block are not shown.
    fileName = name;
    stream = std::move(read.bytes);
    const qint64 size = stream.size();
    currentBlock = 0;
    // Only whole blocks count, numbered from zero. For example, 3000 bytes hold 2 whole blocks
    // with 952 bytes left over, so lastBlock is 1. The two-block minimum keeps lastBlock at 1 or
    // more, which matters because the average below divides by it.
    lastBlock = int32_t(size / BlockBytes) - 1;
    ui->TrackBar1->setValue(0);

    // 2., 3. The average of every block but the last.
    sums.fill(0);
    // Blocks 0..lastBlock-1 are summed. With at most 65536 blocks, a 64-bit sum of 16-bit samples
    // cannot overflow.
    for (int32_t b = 0; b < lastBlock; ++b) {
        const char* p = stream.constData() + qsizetype(b) * BlockBytes;
        for (int i = 0; i < BlockSamples; ++i) sums[i] += qFromLittleEndian<int16_t>(p + 2 * i);
    }
    double total = 0;
    for (int i = 0; i < BlockSamples; ++i) {
        average[i] = double(sums[i]) / lastBlock;
        total += average[i];
    }
    // 4., 5.
    dcLevel = total / BlockSamples;
    // The block chart is not drawn here; it is drawn at the first show, or by the next navigation.
    DrawAverage();
    return true;
}

// This is read at every draw, so ticking the box only takes effect through DCoffsetClick's redraw.
double TViewRawFilesForm::Offset() const { return ui->DCoffset->isChecked() ? dcLevel : 0.0; }

void TViewRawFilesForm::DrawAverage()
{
    Series2->Clear();
    const double offset = Offset();
    for (int i = 1; i <= BlockSamples; ++i) Series2->AddXY(i, average[i - 1] - offset);
}

void TViewRawFilesForm::ShowBlock()
{
    if (lastBlock < 1) return;  // nothing loaded
    const char* p = stream.constData() + qsizetype(currentBlock) * BlockBytes;
    for (int i = 0; i < BlockSamples; ++i) block[i] = qFromLittleEndian<int16_t>(p + 2 * i);
    RespSeries1->Clear();
    const double offset = Offset();
    for (int i = 1; i <= BlockSamples; ++i) RespSeries1->AddXY(i, block[i - 1] - offset);
    // The track bar spans 0..1000 across the file. For example, block 1 with lastBlock 4 sets it
    // to 250.
    ui->TrackBar1->setValue(int(Round(double(currentBlock) / lastBlock * 1000.0)));
}

void TViewRawFilesForm::BitBtn1Click()
{
    // At block 0 the index stays put but the block is still redrawn, which is how FormShow draws
    // the first block.
    if (currentBlock > 0) --currentBlock;
    ShowBlock();
}

void TViewRawFilesForm::BitBtn2Click()
{
    // This can reach lastBlock, the one block left out of the average.
    if (currentBlock < lastBlock) ++currentBlock;
    ShowBlock();
}

void TViewRawFilesForm::BitBtn3Click()
{
    // Only the waveform chart's top is checked, since both charts are always scaled together. For
    // example, 16384 doubles back to 32768, and after that further clicks do nothing.
    if (ui->RespChart->LeftMax() >= 32000) return;
    for (TChart* c : {ui->RespChart, ui->AveChart}) c->SetLeftAxis(c->LeftMin() * 2, c->LeftMax() * 2);
}

void TViewRawFilesForm::BitBtn4Click()
{
    // Zooming stops once the top has been halved down to 1.
    if (ui->RespChart->LeftMax() <= 1) return;
    // Whole numbers halved toward zero: 32768, 16384, ... 2, 1.
    for (TChart* c : {ui->RespChart, ui->AveChart})
        c->SetLeftAxis(double(Round(c->LeftMin()) / 2), double(Round(c->LeftMax()) / 2));
}

void TViewRawFilesForm::DCoffsetClick()
{
    // Both charts are redrawn with the current offset; nothing is recomputed from the file.
    ShowBlock();
    DrawAverage();
}

void TViewRawFilesForm::FormShow()
{
    // Only the first show draws a block; later shows keep the current one.
    if (!firstShow) return;
    BitBtn1Click();  // block 0
    firstShow = false;
}

void TViewRawFilesForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    CentreOnScreen(*this);
    FormShow();
}

bool TViewRawFilesForm::FormKeyDown(int key)
{
    switch (key) {
    // The arrow keys act as the four buttons, and Escape closes the dialog, which frees the
    // capture through closeEvent.
    case Qt::Key_Left: BitBtn1Click(); return true;
    case Qt::Key_Right: BitBtn2Click(); return true;
    case Qt::Key_Up: BitBtn3Click(); return true;
    case Qt::Key_Down: BitBtn4Click(); return true;
    case Qt::Key_Escape: close(); return true;
    default: return false;
    }
}
