/*
 * Fills the dump tree once, at construction, and redraws its single line series each time the
 * current tree item changes. ReadDump lets a file through only at the exact byte count of its
 * kind, so a refused file leaves the chart as it was. Both this dialog and the raw viewer it opens
 * are owned by the handler that opens them and live for one modal run; each destructor clears its
 * global pointer only when it still points at that dialog.
 */
#include "ViewDumpsUnit.h"
#include "ui_ViewDumpsUnit.h"

#include "Chart.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "Files.h"
#include "Forms.h"
#include "Modal.h"
#include "ViewRawFilesUnit.h"
#include "main.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <memory>

TViewErrorDumpsForm* ViewErrorDumpsForm = nullptr;

namespace {

QString DumpRoot() { return AppDir + DumpFolderName; }

// The whole of a dump file of the size its kind expects; empty after a refusal (shown).
QByteArray ReadDump(const QString& path, qint64 expected, const QString& kind)
{
    // A non-empty text from the size check is the refusal. For example, a 500-byte spectrum file
    // gets "... holds 500 bytes, not 512." and nothing is plotted.
    const WholeFileRead read = ReadWholeFile(path, [&](qint64 size) {
        // One substitution for all: a %n in the path is never read again.
        return size == expected ? QString()
                                : QStringLiteral("\"%1\" is not %2 dump: it holds %3 bytes, not %4.")
                                      .arg(QDir::toNativeSeparators(path), kind, QString::number(size), QString::number(expected));
    });
    if (read.Refused()) dialogs().MessageDlg(read.refusal, MsgType::Error, mbOK);
    return read.bytes;
}

}  // namespace

void TForm1::ViewErrorDumpsBtnClick()
{
    // The dialog is destroyed when ShowModal returns, and its destructor then clears the global
    // pointer.
    auto form = std::make_unique<TViewErrorDumpsForm>(this);
    ViewErrorDumpsForm = form.get();
    ShowModal(*form);
}

TViewErrorDumpsForm::TViewErrorDumpsForm(QWidget* parent) : QDialog(parent), ui(new Ui::TViewErrorDumpsForm)
{
    ui->setupUi(this);
    SetSingleBorder(*this);
    NoDefaultButton(*this);  // Return in the tree opens no raw file
    new KeyPreview(this, [this](int key) { return FormKeyDown(key); });

    TChart* chart = ui->FFTchart;
    chart->SetBackColor(Qt::black);
    chart->SetAxisColor(Qt::green);
    chart->SetTitle("FFT spectrum");
    chart->SetBottomAxis(0, 10);
    chart->SetBottomAxisTitle("KHz");
    chart->SetLeftAxis(-120, 10);
    chart->SetLeftAxisTitle("dB");
    // Every dump, of either kind, is drawn into this one series.
    DumpSeries = chart->AddLineSeries("Usb", Qt::cyan);

    connect(ui->TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { TreeView1Change(node); });
    connect(ui->BitBtn1, &QAbstractButton::clicked, this, [this] { BitBtn1Click(); });
    FormCreate();
}

TViewErrorDumpsForm::~TViewErrorDumpsForm()
{
    if (ViewErrorDumpsForm == this) ViewErrorDumpsForm = nullptr;
    delete ui;
}

void TViewErrorDumpsForm::FormCreate()
{
    const QRect chart = ui->FFTchart->geometry();
    // The window is fixed to the chart's bottom-right corner plus an 8-pixel margin. For example,
    // a chart whose right edge is at x 599 gives a width of 608.
    setFixedSize(chart.right() + 1 + 8, chart.bottom() + 1 + 8);

    QTreeWidget* tree = ui->TreeView1;
    tree->clear();
    auto* root = new QTreeWidgetItem(tree, {QStringLiteral("All data")});
    for (const QString& category : DumpSubFolders) {
        auto* node = new QTreeWidgetItem(root, {category});
        for (const QFileInfo& file : DumpFiles(category)) {
            const QString name = file.fileName();
            // The shown name drops ".dump", in any case, and whatever follows it. A name without
            // ".dump" gives indexOf -1, and left(-1) keeps the whole name.
            auto* item = new QTreeWidgetItem(node, {name.left(name.indexOf(QLatin1String(".dump"), 0, Qt::CaseInsensitive))});
            item->setData(0, PathRole, file.filePath());
        }
    }
    root->setExpanded(true);
}

void TViewErrorDumpsForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    CentreOnScreen(*this);
}

bool TViewErrorDumpsForm::FormKeyDown(int key)
{
    if (key != Qt::Key_Escape) return false;
    close();
    return true;
}

void TViewErrorDumpsForm::TreeView1Change(QTreeWidgetItem* node)
{
    // Depth decides which nodes plot: the root has no parent, and a category's parent has none, so
    // only file nodes get past this line.
    if (!node || !node->parent() || !node->parent()->parent()) return;  // the root or a category
    const QString path = node->data(0, PathRole).toString();
    TChart* chart = ui->FFTchart;
    // Only the "Attenuator" category is read as 32-bit steps; every other category is read as a
    // spectrum.
    if (node->parent()->text(0) == QLatin1String("Attenuator")) {
        const QByteArray bytes = ReadDump(path, 360, QStringLiteral("an attenuator"));
        if (bytes.isEmpty()) return;
        chart->SetBottomAxis(-120, 0);
        chart->SetBottomAxisTitle("dB");
        DumpSeries->Clear();
        // Steps 1..90 read 4 bytes each, using all 360 bytes, and are plotted at x = 1 - s, from 0
        // down to -89. Each level is in hundredths of a dB plus 6, so a stored -1200 plots at -6.
        for (int s = 1; s <= 90; ++s)
            DumpSeries->AddXY(1 - s, qFromLittleEndian<int32_t>(bytes.constData() + 4 * (s - 1)) / 100.0 + 6);
    } else {
        const QByteArray bytes = ReadDump(path, 512, QStringLiteral("a spectrum"));
        if (bytes.isEmpty()) return;
        chart->SetBottomAxis(0, 10);
        chart->SetBottomAxisTitle("kHz");
        DumpSeries->Clear();
        // Sample 0 is skipped. Samples 1..204 of the 256 fill the 0..10 kHz axis, because i / 20.4
        // puts sample 204 at 10.0 kHz. A stored -4550 plots at -45.5 dB.
        for (int i = 1; i <= 204; ++i)
            DumpSeries->AddXY(i / 20.4, qFromLittleEndian<int16_t>(bytes.constData() + 2 * i) / 100.0);
    }
}

void TViewErrorDumpsForm::BitBtn1Click()
{
    const QString name = dialogs().OpenFileName(QStringLiteral("Open"), DumpRoot(), QStringLiteral("raw data files (*.raw)"));
    if (name.isEmpty()) return;
    auto form = std::make_unique<TViewRawFilesForm>(this);
    ViewRawFilesForm = form.get();
    // A refused capture has already shown its message, and the viewer is destroyed without being
    // shown.
    if (form->LoadRawFile(name)) ShowModal(*form);
}
