// TForm1: construction, start-up, shutdown and the button state.
#include "main.h"
#include "ui_main.h"

#include "CrashHandler.h"
#include "Dialogs.h"
#include "Easysize.h"
#include "Exceptions.h"
#include "Formatting.h"
#include "IniFile.h"
#include "Process.h"
#include "RadioDialogObj.h"
#include "Sleep.h"
#include "VersInfo.h"
#include "ZeltUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <numbers>

QString AppDir;
int32_t IMDAutoStopNum = 0;
TForm1* Form1 = nullptr;
const QString SettingsFileName = QStringLiteral("USBKestrumTest.ini");
const QString LogFileName = QStringLiteral("USBKestrumTest.Log");
const QString ResultsFileName = QStringLiteral("USBKestrumTest.csv");
const QString DumpFolderName = QStringLiteral("FailDump");
const QStringList DumpSubFolders = {"AmpNoise", "IMD", "THD", "Gain", "Attenuator", "Frequency"};

namespace {
// SHA-256 of the default engineering access code; the settings file may name another.
const QString DefaultAccessCodeHash =
    QStringLiteral("47219b4608d06ad616757f86b5c7bdc0eff382def0c07a289143532c64fe6693");
const QStringList ResultsColumns = {"Date",       "Time",        "Name",         "ID",       "AdcNoise",
                                    "Amp1Noise",  "Amp2Noise",   "2nd Harm",     "3rd Harm", "IMD 2F1-F2",
                                    "Amp2 IMD",   "Atten Slope", "Atten Correl", "HiGain",   "LoGain",
                                    "LowCutHz",   "HighCutHz"};

// Whether the argument is the engineering access code of these settings. Settings that were
// refused (read as empty) accept no code: their defaults are not the bench's settings.
bool IsAccessCode(const QString& argument, const TIniFile& ini)
{
    if (ini.Refused()) return false;
    const QString stored =
        ini.ReadString("Security", "AccessCodeHash", DefaultAccessCodeHash).trimmed().toLower();
    const QByteArray hash = QCryptographicHash::hash(argument.toUtf8(), QCryptographicHash::Sha256).toHex();
    return !argument.isEmpty() && QString::fromLatin1(hash) == stored;
}
}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(new Ui::TForm1)
{
    Form1 = this;
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint);
    ui->FuncTestRepeatBtn->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    FuncTestLoopTimer = new QTimer(this);
    FuncTestLoopTimer->setInterval(2000);
    FormResizer1 = new TFormResizer(this);
    RadioDialog1 = new TRadioDialog(this);
    RadioDialog1->CaptionText = "IMD measurements";
    RadioDialog1->Items = "Single measurement\r\n3D mapping";
    RadioDialog1->ItemsCaption = "Select measurement type";
    RealFFT1.SetGainAdjustment(-73.0);
    RealFFT1.Precision = tResultPrecision::p10mdB;
    RealFFT1.SetNumberDataPoints(512);
    RealFFT1.DataType = tDataType::tInteger;
    RealFFT1.uSPerPoint = 40.0;
    CreateCharts();
    connectHandlers();
    try {
        FormCreate();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

TForm1::~TForm1()
{
    if (Form1 == this) Form1 = nullptr;
    delete ui;
}

void TForm1::CreateCharts()
{
    for (TChart* c : {ui->FFTchart, ui->Chart1}) {
        c->SetTitle("FFT spectrum");
        c->SetLeftAxis(-120, 10);
        c->SetLeftAxisTitle("dB");
        c->SetBottomAxis(0, 10);
        c->SetBottomAxisTitle("KHz");
        c->SetBackColor(Qt::black);
    }
    SignalSpec = ui->FFTchart->AddLineSeries("SignalSpec", Qt::cyan);
    Series1 = ui->FFTchart->AddLineSeries("Series1", Qt::red);
    Series2 = ui->FFTchart->AddLineSeries("Series2", Qt::blue);
    Series2->SetMovingAverageOf(Series1, 5);
    IMDbar = ui->FFTchart->AddBarSeries("IMDbar", Qt::green);
    LineSeries1 = ui->Chart1->AddLineSeries("LineSeries1", Qt::red);
    LineSeries2 = ui->Chart1->AddLineSeries("LineSeries2", Qt::blue);
    LineSeries2->SetMovingAverageOf(LineSeries1, 5);
    LineSeries3 = ui->Chart1->AddLineSeries("LineSeries3", Qt::cyan);
    BarSeries1 = ui->Chart1->AddBarSeries("BarSeries1", Qt::green);
    // Bars stand on the floor of the level axis, so a spectrum reads as its tops.
    IMDbar->SetBarOrigin(-120);
    BarSeries1->SetBarOrigin(-120);
}

void TForm1::connectHandlers()
{
    const auto on = [this](QAbstractButton* b, void (TForm1::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    on(ui->FunctionalTestBtn, &TForm1::FunctionalTestBtnClick);
    on(ui->CancelBtn, &TForm1::CancelBtnClick);
    on(ui->ViewErrorDumpsBtn, &TForm1::ViewErrorDumpsBtnClick);
    on(ui->StimulusOutputBtn, &TForm1::StimulusOutputBtnClick);
    on(ui->GainCheckBtn, &TForm1::GainCheckBtnClick);
    on(ui->AttenuatorBtn, &TForm1::AttenuatorBtnClick);
    on(ui->FrequencyBtn, &TForm1::FrequencyBtnClick);
    on(ui->THDbtn, &TForm1::THDbtnClick);
    on(ui->IMDbtn, &TForm1::IMDbtnClick);
    on(ui->IMDgraphBtn, &TForm1::IMDgraphBtnClick);
    on(ui->CrosstalkBtn, &TForm1::CrosstalkBtnClick);
    on(ui->ADCnoiseBtn, &TForm1::ADCnoiseBtnClick);
    on(ui->AmpNoiseBtn, &TForm1::AmpNoiseBtnClick);
    on(ui->GlitchBtn, &TForm1::GlitchBtnClick);
    on(ui->AdcNoiseDistBtn, &TForm1::AdcNoiseDistBtnClick);
    on(ui->RealTimeBtn, &TForm1::RealTimeBtnClick);
    on(ui->ReadPcbBtn, &TForm1::ReadPcbBtnClick);
    on(ui->ReadProbeBtn, &TForm1::ReadProbeBtnClick);
    on(ui->StorePcbBtn, &TForm1::StorePcbBtnClick);
    on(ui->WipePcbBtn, &TForm1::WipePcbBtnClick);
    on(ui->WipeProbeBtn, &TForm1::WipeProbeBtnClick);
    on(ui->RadioButton1, &TForm1::RadioButton1Click);
    on(ui->RadioButton2, &TForm1::RadioButton2Click);
    on(ui->RadioButton3, &TForm1::RadioButton3Click);
    on(ui->RadioButton4, &TForm1::RadioButton4Click);
    on(ui->PrintBtn, &TForm1::PrintBtnClick);
    on(ui->PrintSetupBtn, &TForm1::PrintSetupBtnClick);
    connect(ui->BitBtn4, &QAbstractButton::clicked, this, &QWidget::close);
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(FuncTestLoopTimer, &QTimer::timeout, this, [this] { FuncTestLoopTimerTimer(); });
}

QString TForm1::StatusText() const { return ui->StatusBar1->currentMessage(); }

void TForm1::SetStatusText(const QString& text) { ui->StatusBar1->showMessage(text); }

void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

bool TForm1::BenchIdle() const
{
    return !TestRunning() && ModalWindowsOpen() == 0 && QThread::currentThread()->loopLevel() <= 1
           && !QApplication::activePopupWidget();
}

void TForm1::FormCreate()
{
    // Size the window to its page control (the resizer does not see this). The window keeps
    // its fixed border: only the program changes its size, and the resizer follows.
    resizeAttached = false;
    const QRect pc = ui->PageControl1->geometry();
    setFixedSize(pc.left() + pc.width() + 10, pc.top() + pc.height() + ui->StatusBar1->height() + 6);
    resizeAttached = true;

    // The size just set is the resizer's reference.
    FormResizer1->EnforceMinSize = true;
    FormResizer1->ResizeFonts = true;
    FormResizer1->InitializeForm();

    // What the tests rely on comes before anything that can fail: the Hann window, the sine
    // table and the raw-capture stream.
    for (int i = 1; i <= 512; ++i) {
        HannWindow[i] = (1.0 - std::cos(2.0 * std::numbers::pi * i / 512.0)) / 2.0;
        SineTable[i] = int16_t(Round(32767.0 * std::sin(2.0 * std::numbers::pi * i / 512.0)));
    }
    RawStream = std::make_unique<QBuffer>();
    RawStream->open(QIODevice::ReadWrite);

    // The mode, the amplifier choice and the counts start afresh.
    EngineeringMode = false;
    Amp1Selected = true;
    DropOutCount = 0;
    GoodCount = 0;

    // The program's folder (before the command line: the access code's setting lives in the
    // settings file there).
    AppDir = QFileInfo(ExecutablePath()).absolutePath();
    if (!AppDir.endsWith('/')) AppDir += '/';

    // The settings, read once for the whole start-up: the access code's hash here, the rest and
    // the refusal of a file that cannot be read in StartFiles.
    const TIniFile settings(AppDir + SettingsFileName);

    // The command line: the access code for engineering mode, then "Dump" for dump mode.
    if (ParamCount() >= 1) {
        if (IsAccessCode(ParamStr(1), settings)) EngineeringMode = true;
        if (ParamStr(2) == QLatin1String("Dump")) DumpOnFail = true;
    }

    // The Functional Test page first.
    ui->PageControl1->blockSignals(true);
    ui->PageControl1->setCurrentWidget(ui->TabSheet1);
    ui->PageControl1->blockSignals(false);

    // The device object; every button off until the unit has signed on.
    USB = std::make_unique<tUSBbase>();
    DisableButtons();
    ui->CancelBtn->setEnabled(false);
    ui->CancelBtn->setVisible(false);
    // "View error dumps" shows exactly when a dump exists, also when start-up stops early.
    ui->ViewErrorDumpsBtn->setVisible(
        std::any_of(DumpSubFolders.begin(), DumpSubFolders.end(), [](const QString& sub) { return !DumpFiles(sub).isEmpty(); }));

    // Open the link. Errors of opening (no USB support, no library, a firmware text that is
    // no number) leave the handler here.
    DevicePresent = USB->OpenDriver();

    QString status;
    if (!DevicePresent) {
        status = USB->GetStatus();  // why the unit is not there
    } else {
        // Signed on: the buttons, the firmware's version and its two warnings.
        EnableButtons();
        const QString firmware = USB->GetFirmwareVersion();
        status = "Device present! UsbPic" + QStringLiteral("  v") + firmware;
        bool ok = false;
        const double version = QLocale::system().toDouble(firmware, &ok);
        if (!ok || version < 1.0035)
            dialogs().ShowMessage(
                "WARNING!. This firmware needs update to v1.004 or later in order to function with an issue 5 PCB");
        if (USB->GetUSBProductID() != QLatin1String("D4B6"))
            dialogs().ShowMessage(
                "This USB Kestrum has not yet been custom programmed to set the Tarrowby product ID etc. It is "
                "ESSENTIAL that this is completed before dispatching to a customer!");
    }
    SetStatusText(status);
    // Device errors open a box from here on. The device reports on the thread that commands it:
    // this one, as a study window's worker passes on its errors here.
    USB->SetErrorSink([](const QString& text) { dialogs().MessageDlg(text, MsgType::Error, mbOK); });

    // A file that cannot be written from here on (a program folder that is read-only or full),
    // or a settings file that cannot be read, stops start-up: every button goes off, as without
    // a unit, and the status bar says why; the error is reported as well. A test would lose its
    // log record and results row, or run on default settings.
    try {
        StartFiles(settings);
    } catch (const std::exception& e) {
        DisableButtons();
        const QString why = "Start-up stopped: " + QString::fromStdString(e.what());
        SetStatusText(why);
        ui->StatusBar1->setToolTip(why);  // the whole text, where a long path does not fit the bar
        throw;
    }
}

void TForm1::StartFiles(const TIniFile& ini)
{
    // The log starts afresh.
    const QString logFile = AppDir + LogFileName;
    WriteLineToFile(logFile, "USB Kestrum Test Program started @  " + DateTimeToStr(Now()), false);

    // The settings. A settings file that cannot be read stops start-up here, and is not
    // written at close: the bench would run on defaults and lose every other key.
    UserName.clear();
    if (ini.Refused()) throw EInOutError(ini.Refusal());
    UserName = ini.ReadString("Configuration", "UserName", "");
    HPF = ini.ReadBool("Debug", "HPF", true);
    IMDAutoStopNum = ini.ReadInteger("Settings", "IMDAutoStopNum", 1000);
    SettingsRead = true;

    // The login.
    QString name = UserName;
    if (dialogs().InputQuery("USB Kestrum Test Program Login", "Please enter your name or initials", name))
        UserName = name;

    // The user in the log.
    WriteLinesToFile(logFile, {"User = " + UserName, ""}, true);

    // The results file's header row, when the file is new: written only by the bench that makes
    // the file (another one started in the same folder may make it meanwhile).
    QStringList quoted;
    for (const QString& c : ResultsColumns) quoted << '"' + c + '"';
    WriteLineToNewFile(AppDir + ResultsFileName, quoted.join(','));

    // The caption: version and issue date.
    QString version;
    try {
        version = TVerInfoRes(ExecutablePath()).GetFileVersion();
    } catch (const std::exception&) {
        version.clear();
    }
    const QDateTime issued = QFileInfo(ExecutablePath()).lastModified();
    setWindowTitle("USB Kestrum Test  v" + version + "  Issue date = " + DateToStr(issued));

    // Dump mode: the dump folders, when there are none.
    const QString dumpRoot = AppDir + DumpFolderName;
    if (DumpOnFail && !QFileInfo::exists(dumpRoot)) {
        QDir().mkdir(dumpRoot);
        for (const QString& sub : DumpSubFolders) QDir().mkdir(dumpRoot + '/' + sub);
    }

    // "View error dumps" was set with the button state above: dump folders made just now
    // hold no dump.
}

void TForm1::FormResize() { FormResizer1->ResizeAll(); }

void TForm1::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (resizeAttached) FormResize();
}

void TForm1::closeEvent(QCloseEvent* e)
{
    // A test processes window messages while it runs; the window stays until it has ended.
    if (TestRunning()) {
        SetStatusText(!ui->CancelBtn->isHidden() ? QStringLiteral("A test is running: press Cancel to end it, then close.")
                                                 : QStringLiteral("A test is running: close when it has ended."));
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

void TForm1::FormClose()
{
    FuncTestLoopTimer->stop();
    if (USB) {
        if (DevicePresent) {
            USB->SetLowPowerMode();
            USB->CloseDriver();
        }
        USB.reset();
    }
    if (SettingsRead) {
        TIniFile ini(AppDir + SettingsFileName);
        ini.WriteString("Configuration", "UserName", UserName);
        ini.WriteInteger("Debug", "DropOutCount", DropOutCount);
        ini.WriteInteger("Debug", "GoodCount", GoodCount);
        const int64_t sweeps = int64_t(GoodCount) + DropOutCount;
        ini.WriteString("Debug", "DropCountPercentage",
                        sweeps == 0 ? QStringLiteral("0.00") : FormatFloat("0.00", DropOutCount * 100.0 / sweeps));
        ini.WriteInteger("Settings", "IMDAutoStopNum", IMDAutoStopNum);
        SettingsRead = false;
        // The program closes all the same; the old file stays as it was.
        try {
            ini.UpdateFile();
        } catch (const EInOutError& e) {
            dialogs().MessageDlg("The settings could not be saved. " + e.Message(), MsgType::Error, mbOK);
        }
    }
    RawStream.reset();
}

static bool isWindowButton(QAbstractButton* b)
{
    if (qobject_cast<QRadioButton*>(b) || qobject_cast<QCheckBox*>(b)) return false;
    for (QObject* p = b->parent(); p; p = p->parent())
        if (qobject_cast<QTabBar*>(p)) return false;  // the page control's own scroll arrows
    return !b->objectName().isEmpty();
}

void TForm1::DisableButtons()
{
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        if (isWindowButton(b)) b->setEnabled(false);
}

void TForm1::EnableButtons()
{
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        if (isWindowButton(b)) b->setEnabled(true);
}
