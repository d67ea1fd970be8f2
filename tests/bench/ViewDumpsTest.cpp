// The dump and raw-file viewers: the tree of the FailDump folder, plotting either kind of dump,
// refusing files of the wrong size, and stepping, averaging and zooming a raw capture; last,
// what a dump-mode run of the functional test leaves, opened as an engineer would.
#include "BenchFixture.h"
#include "Chart.h"
#include "Exceptions.h"
#include "Modal.h"
#include "Sleep.h"
#include "ViewDumpsUnit.h"
#include "ViewRawFilesUnit.h"
#include "ui_ViewDumpsUnit.h"
#include "ui_ViewRawFilesUnit.h"
#include "ui_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QtEndian>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {

// Builds a 512-byte spectrum dump of 256 little-endian int16 bins, bin k at byte 2k. The viewer is
// expected to plot bins 1 to 204 only, each divided by 100, at k/20.4 kHz. For example, value
// -100*k gives a first point of (1/20.4, -1.0) and a last point of (10.0, -204.0).
QByteArray Spectrum(const std::function<int16_t(int)>& value)
{
    QByteArray b(512, '\0');
    for (int k = 0; k < 256; ++k) qToLittleEndian<int16_t>(value(k), b.data() + 2 * k);
    return b;
}

// Builds a 360-byte attenuator dump of 90 little-endian int32 levels, setting s (1..90) at byte
// 4(s-1). The tests expect setting s to be plotted at x = -(s-1), with y = value/100 + 6.
QByteArray Levels(const std::function<int32_t(int)>& value)
{
    QByteArray b(360, '\0');
    for (int s = 1; s <= 90; ++s) qToLittleEndian<int32_t>(value(s), b.data() + 4 * (s - 1));
    return b;
}

// Blocks of 512 samples, every sample of block b equal to value(b).
QByteArray Capture(int blocks, const std::function<int16_t(int)>& value)
{
    // Each block is 512 int16 samples, so 1024 bytes. Block k starts at byte k*1024.
    QByteArray b(blocks * 1024, '\0');
    for (int k = 0; k < blocks; ++k)
        for (int i = 0; i < 512; ++i) qToLittleEndian<int16_t>(value(k), b.data() + k * 1024 + 2 * i);
    return b;
}

// Copies every point as (x, y) so a whole series can be compared with == before and after a
// refused file.
std::vector<QPointF> Points(const TChartSeries* s)
{
    std::vector<QPointF> out;
    for (int i = 0; i < s->Count(); ++i) out.emplace_back(s->XValue(i), s->YValue(i));
    return out;
}

// Texts of the direct children, in tree order, so the listed order of categories and files is
// checked as well.
QStringList Children(const QTreeWidgetItem* node)
{
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i) out << node->child(i)->text(0);
    return out;
}

// Sends only a key press, synchronously. The result is what the receiving event handler returned,
// so true means some widget took the key.
bool Key(QWidget* to, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    return QApplication::sendEvent(to, &press);
}

// Fixture that replaces each modal run with a scripted one. The dump or raw window is shown,
// handed to the test's callback, then closed, so no click ever blocks.
class ViewersTest : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        // Each window is shown (so its show handler runs), driven by the test and closed.
        SetModalHook([this](QDialog& d) {
            d.show();
            if (auto* dumps = qobject_cast<TViewErrorDumpsForm*>(&d)) {
                ++dumpsShown;
                if (onDumps) onDumps(*dumps);
            } else if (auto* raw = qobject_cast<TViewRawFilesForm*>(&d)) {
                ++rawShown;
                if (onRaw) onRaw(*raw);
            }
            d.close();
            return int(QDialog::Rejected);
        });
    }
    // Clears the hook before the base teardown, so a later test never runs this fixture's
    // callbacks, which capture `this`.
    void TearDown() override
    {
        SetModalHook({});
        BenchTest::TearDown();
    }

    // The dump window of a bench started over the files written so far.
    void OpenDumps(const std::function<void(TViewErrorDumpsForm&)>& drive)
    {
        // Starts a dump-mode bench only when none is running, so a test may write files first or
        // reuse the bench it already started.
        if (!form) Start("nominal.ini", {"-", "Dump"});
        // Set before the click, because the hook reads it during the click.
        onDumps = drive;
        Click("ViewErrorDumpsBtn");
    }
    void WriteDump(const QString& name, const QByteArray& bytes)
    {
        // Creates the category folder under FailDump first, so nested names such as
        // "FailDump/THD/..." can be written.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QFileInfo(AppPath(name)).path()));
        WriteAppFile(name, bytes);
    }
    static QTreeWidgetItem* Node(TViewErrorDumpsForm& f, const QString& category, int child)
    {
        // A category name is found at any depth. Only a match whose parent is the top-level root
        // counts, so a file node with the same text is skipped. Returns null when no category
        // matches.
        for (QTreeWidgetItem* c : f.ui->TreeView1->findItems(category, Qt::MatchExactly | Qt::MatchRecursive))
            if (c->parent() && c->parent()->parent() == nullptr) return c->child(child);
        return nullptr;
    }
    // Making an item current drives the form's selection handling, which is what plots or refuses
    // a file.
    static void Select(TViewErrorDumpsForm& f, QTreeWidgetItem* node) { f.ui->TreeView1->setCurrentItem(node); }

    // Counts of how often each window was shown, checked after the click returns.
    int dumpsShown = 0;
    int rawShown = 0;
    // Callbacks run while their window is shown; left empty, the window is just shown and closed.
    std::function<void(TViewErrorDumpsForm&)> onDumps;
    std::function<void(TViewRawFilesForm&)> onRaw;
};

// The six categories in the order the tree lists them.
const QStringList Categories = {"AmpNoise", "IMD", "THD", "Gain", "Attenuator", "Frequency"};

TEST_F(ViewersTest, WithoutDumpFolderTheTreeHoldsTheRootAndSixEmptyCategories)
{
    Start("nominal.ini");
    // No FailDump folder exists, so every category must be built empty.
    ASSERT_FALSE(QFileInfo::exists(AppPath("FailDump")));
    OpenDumps([this](TViewErrorDumpsForm& f) {
        QTreeWidget* tree = f.ui->TreeView1;
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        const QTreeWidgetItem* root = tree->topLevelItem(0);
        EXPECT_EQ(root->text(0), "All data");
        EXPECT_EQ(Children(root), Categories);
        for (int i = 0; i < root->childCount(); ++i) EXPECT_EQ(root->child(i)->childCount(), 0);

        const QRect chart = f.ui->FFTchart->geometry();
        // The window is sized to end 8 pixels past the chart's right and bottom edges.
        EXPECT_EQ(f.size(), QSize(chart.x() + chart.width() + 8, chart.y() + chart.height() + 8));
        EXPECT_EQ(f.windowTitle(), "View Error Dump Files");
        EXPECT_EQ(f.ui->FFTchart->BottomTitle(), "KHz");
        // Selecting the root or a category leaves the chart alone.
        Select(f, root->child(4));
        Select(f, const_cast<QTreeWidgetItem*>(root));
        EXPECT_EQ(f.DumpSeries->Count(), 0);

        // Escape reaches the form before the tree and closes the window.
        EXPECT_TRUE(Key(tree, Qt::Key_Escape));
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(dumpsShown, 1);
    // The global form pointer is reset once the modal call returns.
    EXPECT_EQ(ViewErrorDumpsForm, nullptr);  // freed on return
}

TEST_F(ViewersTest, PlotsEitherKindAndRefusesAFileOfTheWrongSize)
{
    WriteDump("FailDump/THD/01-02-2026 10.00.00.dump", Spectrum([](int k) { return int16_t(-100 * k); }));
    WriteDump("FailDump/Attenuator/01-02-2026 10.00.01.dump", Levels([](int s) { return 100 * s; }));
    WriteDump("FailDump/Attenuator/long.dump", QByteArray(400, '\x01'));
    WriteDump("FailDump/Gain/short.dump", QByteArray(100, '\x01'));
    // The name holds %1..%4 and must reach the message unchanged, with no argument substitution.
    WriteDump("FailDump/Gain/%1%2%3%4.dump", QByteArray(100, '\x01'));  // shown in messages as it stands
    // Two files whose names both read "x": each node opens its own file.
    WriteDump("FailDump/Frequency/x.dump", QByteArray(100, '\x01'));
    // Both names show as "x". Child 0 is the 100-byte x.dump and child 1 is the plotted
    // x.dump.dump, at -5000/100 = -50 dB.
    WriteDump("FailDump/Frequency/x.dump.dump", Spectrum([](int) { return int16_t(-5000); }));

    OpenDumps([this](TViewErrorDumpsForm& f) {
        TChart* chart = f.ui->FFTchart;
        EXPECT_EQ(Children(Node(f, "THD", 0)->parent()), QStringList{"01-02-2026 10.00.00"});
        EXPECT_EQ(Children(Node(f, "Frequency", 0)->parent()), QStringList({"x", "x"}));

        Select(f, Node(f, "THD", 0));
        std::vector<QPointF> spectrum = Points(f.DumpSeries);
        ASSERT_EQ(spectrum.size(), 204u);
        // Bin 1 at 1/20.4 kHz: -100*1/100 = -1.0.
        EXPECT_DOUBLE_EQ(spectrum.front().x(), 1 / 20.4);
        EXPECT_DOUBLE_EQ(spectrum.front().y(), -1.0);
        EXPECT_DOUBLE_EQ(spectrum.back().x(), 10.0);
        // Bin 204: -100*204/100 = -204.0, at 204/20.4 = 10 kHz.
        EXPECT_DOUBLE_EQ(spectrum.back().y(), -204.0);
        EXPECT_EQ(chart->BottomMin(), 0);
        EXPECT_EQ(chart->BottomMax(), 10);
        EXPECT_EQ(chart->BottomTitle(), "kHz");

        Select(f, Node(f, "Attenuator", 0));
        const std::vector<QPointF> levels = Points(f.DumpSeries);
        ASSERT_EQ(levels.size(), 90u);
        // Setting 1: 100*1/100 + 6 = 7, plotted at 0 dB.
        EXPECT_EQ(levels.front(), QPointF(0, 7));
        EXPECT_EQ(levels[1], QPointF(-1, 8));
        // Setting 90: 9000/100 + 6 = 96, plotted at -89 dB.
        EXPECT_EQ(levels.back(), QPointF(-89, 96));
        EXPECT_EQ(chart->BottomMin(), -120);
        EXPECT_EQ(chart->BottomMax(), 0);
        EXPECT_EQ(chart->BottomTitle(), "dB");

        // A 400-byte attenuator dump and a 100-byte spectrum dump: refused, the plot and its
        // axis as they were.
        const struct {
            QString category;
            int child;
            QString message;
        } refused[] = {
            {"Attenuator", 1, "is not an attenuator dump: it holds 400 bytes, not 360."},
            {"Gain", 0, "is not a spectrum dump: it holds 100 bytes, not 512."},  // "%1%2%3%4"
            {"Gain", 1, "is not a spectrum dump: it holds 100 bytes, not 512."},
            {"Frequency", 0, "is not a spectrum dump: it holds 100 bytes, not 512."},
        };
        // These entries follow the attenuator plot, so "as it was" means exactly the 90 levels
        // above and the "dB" axis title. Each refusal must raise one message that quotes the
        // native path.
        for (const auto& r : refused) {
            SCOPED_TRACE(r.category.toStdString());
            dialogsScript.Log.clear();
            QTreeWidgetItem* node = Node(f, r.category, r.child);
            Select(f, node);
            ASSERT_EQ(dialogsScript.Messages().size(), 1);
            EXPECT_EQ(dialogsScript.Messages()[0],
                      '"' + QDir::toNativeSeparators(node->data(0, TViewErrorDumpsForm::PathRole).toString()) + "\" " + r.message);
            EXPECT_EQ(Points(f.DumpSeries), levels);
            EXPECT_EQ(chart->BottomTitle(), "dB");
        }

        // x.dump.dump, the node whose file has the right size, plots its own -50 dB bins.
        Select(f, Node(f, "Frequency", 1));
        spectrum = Points(f.DumpSeries);
        ASSERT_EQ(spectrum.size(), 204u);
        EXPECT_EQ(spectrum.back().y(), -50.0);

        // The left axis stays at -120..10 across both kinds of plot.
        EXPECT_EQ(chart->LeftMin(), -120);
        EXPECT_EQ(chart->LeftMax(), 10);
    });
    EXPECT_EQ(dumpsShown, 1);
}

TEST_F(ViewersTest, RawFileStepsAveragesRemovesDcAndZooms)
{
    WriteDump("FailDump/IMD/a.dump", Spectrum([](int) { return int16_t(0); }));
    // 200 blocks whose samples all equal the block number, so every block and the average can be
    // checked by value.
    WriteDump("FailDump/IMD/a.raw", Capture(200, [](int b) { return int16_t(b); }));
    // Scripted answer for the open-file dialog that BitBtn1 raises.
    dialogsScript.FileAnswers = {AppPath("FailDump/IMD/a.raw")};
    onRaw = [](TViewRawFilesForm& r) {
        const auto all = [](const TChartSeries* s, double y) {
            if (s->Count() != 512) return false;
            for (int i = 0; i < 512; ++i)
                if (s->XValue(i) != i + 1 || s->YValue(i) != y) return false;
            return true;
        };
        // The last block is the block count minus one.
        EXPECT_EQ(r.LastBlock(), 199);
        // The first showing draws block 0; the average covers blocks 0 to 198.
        EXPECT_EQ(r.CurrentBlock(), 0);
        EXPECT_TRUE(all(r.RespSeries1, 0.0));
        // The mean of 0..198 is 99.
        EXPECT_TRUE(all(r.Series2, 99.0));
        EXPECT_EQ(r.DCLevel(), 99.0);

        // Removing the DC level of 99 moves block 0 to -99 and the average to 0.
        r.ui->DCoffset->click();
        EXPECT_TRUE(all(r.RespSeries1, -99.0));
        EXPECT_TRUE(all(r.Series2, 0.0));

        QWidget* focus = r.ui->BitBtn2;
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(Key(focus, Qt::Key_Right));
        EXPECT_EQ(r.CurrentBlock(), 100);
        // 100/199 of the slider's 0..1000 range is 502.5, shown as 503.
        EXPECT_EQ(r.ui->TrackBar1->value(), 503);  // 100/199 of the way
        for (int i = 0; i < 150; ++i) Key(focus, Qt::Key_Right);
        // Stepping stops at the last block: 250 presses in all end on 199.
        EXPECT_EQ(r.CurrentBlock(), 199);
        EXPECT_EQ(r.ui->TrackBar1->value(), 1000);
        // Block 199 minus the DC level of 99 gives 100.
        EXPECT_TRUE(all(r.RespSeries1, 100.0));
        // Stepping left stops at block 0.
        for (int i = 0; i < 250; ++i) Key(focus, Qt::Key_Left);
        EXPECT_EQ(r.CurrentBlock(), 0);
        EXPECT_EQ(r.ui->TrackBar1->value(), 0);

        const auto range = [&r](double v) {
            return r.ui->RespChart->LeftMin() == -v && r.ui->RespChart->LeftMax() == v &&
                   r.ui->AveChart->LeftMin() == -v && r.ui->AveChart->LeftMax() == v;
        };
        // The first Down halves the full range of ±32768 to ±16384, on both charts together.
        Key(focus, Qt::Key_Down);
        EXPECT_TRUE(range(16384));
        // 14 more halvings reach ±1, and the 15th leaves it there.
        for (int i = 0; i < 15; ++i) Key(focus, Qt::Key_Down);
        EXPECT_TRUE(range(1));
        // Up doubles; after 14 more doublings the range is back at ±32768, where it stays.
        Key(focus, Qt::Key_Up);
        EXPECT_TRUE(range(2));
        for (int i = 0; i < 15; ++i) Key(focus, Qt::Key_Up);
        EXPECT_TRUE(range(32768));

        EXPECT_TRUE(Key(focus, Qt::Key_Escape));
        EXPECT_FALSE(r.isVisible());
    };
    // The raw window is opened from the dump window's BitBtn1.
    OpenDumps([this](TViewErrorDumpsForm& f) { f.ui->BitBtn1->click(); });
    EXPECT_EQ(rawShown, 1);
    // The dialog is titled "Open", starts in FailDump and filters *.raw.
    EXPECT_EQ(dialogsScript.Log.filter("OpenFileName").join(""),
              "OpenFileName: Open|" + AppPath("FailDump") + "|raw data files (*.raw)");
    EXPECT_EQ(ViewRawFilesForm, nullptr);
}

TEST_F(ViewersTest, RawFilesTooShortOrTooLongAreRefusedAndATailIsIgnored)
{
    WriteDump("FailDump/IMD/a.dump", Spectrum([](int) { return int16_t(0); }));
    const struct {
        qint64 size;
        QString message;  // empty: shown
        int lastBlock;
    } cases[] = {
        {0, "holds 0 bytes: a raw capture needs at least two blocks of 1024 bytes.", 0},
        {1500, "holds 1500 bytes: a raw capture needs at least two blocks of 1024 bytes.", 0},
        {2047, "holds 2047 bytes: a raw capture needs at least two blocks of 1024 bytes.", 0},
        {2048, "", 1},
        {3000, "", 1},
        {64 * 1024 * 1024 + 1, "is not a raw capture: it holds 67108865 bytes, more than 67108864.", 0},
    };
    Start("nominal.ini", {"-", "Dump"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The name holds %1..%4, shown in the messages as it stands.
        const QString path = AppPath("FailDump/IMD/%1%2%3%4 " + QString::number(c.size) + ".raw");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Resizing an empty file fills it with zeros.
            ASSERT_TRUE(f.resize(c.size));  // zeros
        }
        dialogsScript.Log.clear();
        dialogsScript.FileAnswers = {path};
        rawShown = 0;
        int shownLast = -1;
        onRaw = [&shownLast](TViewRawFilesForm& r) {
            shownLast = r.LastBlock();
            r.ui->DCoffset->click();
            // Two presses on a two-block file must stop at block 1, with the slider at its end.
            Key(r.ui->BitBtn1, Qt::Key_Right);
            Key(r.ui->BitBtn1, Qt::Key_Right);
            EXPECT_EQ(r.CurrentBlock(), 1);
            EXPECT_EQ(r.ui->TrackBar1->value(), 1000);
        };
        // Reuses the bench started above, so each case opens its file in a fresh dump window.
        OpenDumps([](TViewErrorDumpsForm& f) { f.ui->BitBtn1->click(); });
        if (c.message.isEmpty()) {
            EXPECT_EQ(rawShown, 1);
            EXPECT_EQ(shownLast, c.lastBlock);
            EXPECT_TRUE(dialogsScript.Messages().isEmpty());
        } else {
            EXPECT_EQ(rawShown, 0);
            EXPECT_EQ(dialogsScript.Messages(), QStringList('"' + QDir::toNativeSeparators(path) + "\" " + c.message));
        }
        // Removing the file keeps later cases' folders free of earlier captures.
        QFile::remove(path);
    }

    // A file that cannot be read is a file error; the raw window is freed unseen.
    dialogsScript.FileAnswers = {AppPath("FailDump/IMD/missing.raw")};
    rawShown = 0;
    // Called directly, not through click(), so the thrown error reaches EXPECT_THROW.
    OpenDumps([](TViewErrorDumpsForm& f) { EXPECT_THROW(f.BitBtn1Click(), EInOutError); });
    EXPECT_EQ(rawShown, 0);
    EXPECT_EQ(ViewRawFilesForm, nullptr);
}

TEST_F(ViewersTest, FifosAndDevicesNamedLikeDumpsOrCapturesAreNeitherListedNorOpened)
{
    // A FIFO would block the window in its open for ever: the tree lists regular files only
    // (links followed), and a name that is no regular file is refused with a message.
    WriteDump("FailDump/IMD/a.dump", Spectrum([](int) { return int16_t(-100); }));
    WriteDump("FailDump/IMD/b.dump", Spectrum([](int) { return int16_t(-200); }));
    const auto fifo = [this](const QString& name) {
        const QString path = AppPath(name);
        // A FIFO with the dump or raw extension; opening it for reading would block until a writer
        // appears.
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << name.toStdString();
        return path;
    };
    fifo("FailDump/IMD/x.dump");
    const QString rawFifo = fifo("FailDump/IMD/y.raw");
    // A folder and a link to /dev/zero carry the extension but are no regular files once links are
    // followed, so neither is listed. link.dump points at a regular file and is listed.
    ASSERT_TRUE(QDir().mkpath(AppPath("FailDump/IMD/folder.dump")));
    ASSERT_TRUE(QFile::link("/dev/zero", AppPath("FailDump/IMD/zero.dump")));
    ASSERT_TRUE(QFile::link(AppPath("FailDump/IMD/a.dump"), AppPath("FailDump/IMD/link.dump")));

    dialogsScript.FileAnswers = {rawFifo};
    OpenDumps([&](TViewErrorDumpsForm& f) {
        EXPECT_EQ(Children(Node(f, "IMD", 0)->parent()), QStringList({"a", "b", "link"}));
        Select(f, Node(f, "IMD", 0));
        ASSERT_EQ(f.DumpSeries->Count(), 204);

        // b.dump replaced by a FIFO after the tree was built.
        const QString b = Node(f, "IMD", 1)->data(0, TViewErrorDumpsForm::PathRole).toString();
        ASSERT_TRUE(QFile::remove(b));
        fifo("FailDump/IMD/b.dump");
        dialogsScript.Log.clear();
        Select(f, Node(f, "IMD", 1));
        EXPECT_EQ(dialogsScript.Messages(), QStringList("Cannot open file \"" + QDir::toNativeSeparators(b) + "\". It is not a regular file."));
        // Still a.dump's first bin: -100/100 = -1.0.
        EXPECT_EQ(f.DumpSeries->YValue(0), -1.0);  // the plot as it was

        dialogsScript.Log.clear();
        f.ui->BitBtn1->click();
        EXPECT_EQ(dialogsScript.Messages(), QStringList("Cannot open file \"" + QDir::toNativeSeparators(rawFifo) + "\". It is not a regular file."));
    });
    EXPECT_EQ(rawShown, 0);
    EXPECT_EQ(ViewRawFilesForm, nullptr);
}

TEST_F(ViewersTest, EngineerOpensWhatADumpModeRunLeft)
{
    // Each fault unit fails one step that leaves a dump and a raw capture (named alike).
    SetClockHook([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
    for (const QString unit : {"fault-no-pad.ini", "fault-atten-bit.ini"}) {
        SCOPED_TRACE(unit.toStdString());
        Start(unit, {"-", "Dump"});
        // A dump-mode functional run on a fault unit writes the files this test then opens.
        Click("FunctionalTestBtn");
        Close();

        // The next start shows the button; every dump and capture opens.
        Start(unit, {"-", "Dump"});
        EXPECT_FALSE(form->ui->ViewErrorDumpsBtn->isHidden());
        dialogsScript.Log.clear();
        int dumps = 0, raws = 0;
        std::vector<QPointF> firstBlock;
        onRaw = [&](TViewRawFilesForm& r) {
            ++raws;
            firstBlock = Points(r.RespSeries1);
        };
        OpenDumps([&](TViewErrorDumpsForm& f) {
            const QTreeWidgetItem* root = f.ui->TreeView1->topLevelItem(0);
            for (int c = 0; c < root->childCount(); ++c) {
                const QTreeWidgetItem* category = root->child(c);
                for (int i = 0; i < category->childCount(); ++i) {
                    QTreeWidgetItem* node = category->child(i);
                    const QString path = node->data(0, TViewErrorDumpsForm::PathRole).toString();
                    const QByteArray bytes = ReadFileBytes(path);
                    Select(f, node);
                    ++dumps;
                    const bool attenuator = category->text(0) == "Attenuator";
                    ASSERT_EQ(f.DumpSeries->Count(), attenuator ? 90 : 204);
                    // The expected last point is taken from the dump's own bytes. For an
                    // attenuator dump that is setting 90 divided by 100 plus 6; for a spectrum
                    // dump, bin 204 at byte 408, divided by 100.
                    const double last = attenuator ? qFromLittleEndian<int32_t>(bytes.constData() + 4 * 89) / 100.0 + 6
                                                   : qFromLittleEndian<int16_t>(bytes.constData() + 2 * 204) / 100.0;
                    EXPECT_EQ(f.DumpSeries->YValue(f.DumpSeries->Count() - 1), last);

                    // The capture has the node's name with ".raw", in the same folder.
                    const QString raw = QFileInfo(path).path() + '/' + node->text(0) + ".raw";
                    if (!QFileInfo::exists(raw)) continue;
                    dialogsScript.FileAnswers = {raw};
                    f.ui->BitBtn1->click();
                    const QByteArray capture = ReadFileBytes(raw);
                    // The first showing draws block 0, whose samples are plotted unscaled.
                    ASSERT_EQ(firstBlock.size(), 512u);
                    for (int s = 0; s < 512; ++s)
                        ASSERT_EQ(firstBlock[s].y(), qFromLittleEndian<int16_t>(capture.constData() + 2 * s)) << s;
                }
            }
        });
        // Each fault unit leaves exactly one dump and one capture.
        EXPECT_EQ(dumps, 1);
        EXPECT_EQ(raws, 1);
        EXPECT_TRUE(dialogsScript.Messages().isEmpty()) << dialogsScript.Messages().join('\n').toStdString();
        Close();
        // Removing FailDump means the next unit's tree holds only its own files.
        QDir(AppPath("FailDump")).removeRecursively();
    }
}

}  // namespace
