// The identity-chip buttons of the "Engineering tests" page against the simulated unit's chips:
// listings, printing, storing the main-board record and wiping.
#include "BenchFixture.h"
#include "Exceptions.h"
#include "Files.h"
#include "IDchipmemo.h"
#include "ManufactureDetails.h"
#include "Modal.h"
#include "PcbRecord.h"
#include "ProbeRecord.h"
#include "SimAccess.h"
#include "Sleep.h"
#include "ui_ManufactureDetails.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <algorithm>
#include <gmock/gmock.h>

namespace {
using Bytes = std::vector<uint8_t>;
// Indexes that SimAccess::ChipImage takes for the main-board chip and the two probe chips.
enum { PcbChip = 0, Probe1Chip = 1, Probe2Chip = 2 };
const QString Confirm1 = "You are about to delete all data stored in the probe 1 id chip, \"OK\" to continue?";
const QString Confirm2 = "Do you wish to delete all data stored in the probe 2 id chip also, \"OK\" to continue?";
const QString ConfirmPcb = "You are about to delete all data stored in the pcb id chip, \"OK\" to continue?";

// What ReadPcbBtn lists for a record of zeros. A zero date lists as 30/12/1899, day zero of the
// OLE date scale; flags list as Disabled, numbers as 0 and strings as empty.
const QStringList BlankPcbListing = {
    "ROM ID = 0123456789AB", "EEPROM ID = ", "ManufactureDate = 30/12/1899", "TE = Disabled", "DP = Disabled",
    "VexaClassic mode =  Disabled", "Vexa30 mode =  Disabled", "AmpSerialNum = ", "PcbSerialNum = ",
    "AssemblersInitials = ", "TestersInitials = ", "PcbIssueNum = 0", "KS3/Ser. No. = ", "TEUsageCount = 0",
    "DPUsageCount = 0", "OSType = Win9x", "OSVersion = 0.0",
};

// Builds a length-prefixed string field as the chip stores it: one length byte, then field bytes
// of text padded with zeros, so Str("JB", 3) gives {2, 'J', 'B', 0}. The text must fit in field
// characters.
Bytes Str(const char* text, size_t field)
{
    Bytes b(field + 1, 0);
    b[0] = uint8_t(std::strlen(text));
    std::copy(text, text + std::strlen(text), b.begin() + 1);
    return b;
}

// The chip packets (codes 35 to 38, 42, 43) the unit received.
std::vector<Bytes> ChipPackets(const SimAccess& sim)
{
    std::vector<Bytes> out;
    // Keeps only packets whose first byte is one of the chip codes, in the order the unit sent
    // them. Empty packets are skipped before p[0] is read.
    for (Bytes& p : sim.Packets())
        if (!p.empty() && ((p[0] >= 35 && p[0] <= 38) || p[0] == 42 || p[0] == 43)) out.push_back(std::move(p));
    return out;
}

// The four-byte header of a chip block packet: the command code, the block address low byte then
// high byte, and the block length 32. Header(37, 96) is {37, 96, 0, 32}. Read requests are just
// this header; writes add 32 data bytes after it.
Bytes Header(uint8_t code, int address) { return {code, uint8_t(address), uint8_t(address >> 8), 32}; }
}  // namespace

// StartUnit must run first in each test, because it installs the hook that fills the counters and
// captured values below. The hook reads edit only when the editor opens, so a test may set edit
// after starting the unit.
class IDchipTest : public BenchTest {
protected:
    // A unit in engineering mode with both dialogs present and driven without blocking. The
    // unit's description is copied into the scratch folder (with the given key lines changed),
    // so its chips start afresh in every test.
    TForm1& StartUnit(const QString& unit, const QList<QPair<QString, QString>>& keys = {})
    {
        QString text = ReadFileText(UnitFile(unit));
        // Each key replaces every whole line that begins with "key=" in the multi-line text. A key
        // the description lacks leaves the text unchanged, and the replacement may span more than
        // one line, as WipeProbe's Seed entry does.
        for (const auto& [key, line] : keys) text.replace(QRegularExpression("(?m)^" + key + "=.*$"), line);
        TForm1& f = Start(WriteUnit(dir, text), {TestAccessCode});
        // The dialogs are created only when their pointers are null, so a form made by an earlier
        // start is reused.
        if (!IDchipMemoForm) IDchipMemoForm = new TIDchipMemoForm(&f);
        if (!ManufactureDetailsForm) ManufactureDetailsForm = new TManufactureDetailsForm(&f);
        // The hook stands in for each modal run, so neither dialog blocks. Its return value is
        // taken as the dialog's result.
        SetModalHook([this](QDialog& window) {
            if (auto* memo = dynamic_cast<TIDchipMemoForm*>(&window)) {
                ++memoShown;
                shownLines = memo->MemoLines();
                // True only when the cursor is at position zero and both scroll bars are at zero.
                shownAtTop = memo->Memo1->textCursor().position() == 0 && memo->Memo1->verticalScrollBar()->value() == 0 &&
                             memo->Memo1->horizontalScrollBar()->value() == 0;
                return int(QDialog::Rejected);
            }
            // Any modal other than the memo is taken to be the details editor. A reference
            // dynamic_cast throws std::bad_cast for any other dialog, which fails the test.
            auto& editor = dynamic_cast<TManufactureDetailsForm&>(window);
            ++editorShown;
            presetDate = editor.ui->DateTimePicker1->dateTime();
            // The date is captured before edit runs, so presetDate is what the program put into
            // the picker, not what a test typed.
            return edit ? edit(*editor.ui) : int(QDialog::Rejected);
        });
        // Clearing the trace after start-up leaves only the traffic caused by the clicks that
        // follow.
        sim.ClearTrace();
        return f;
    }
    // A chip image file in the scratch folder, for the description's image keys.
    QString ImageFile(const QString& name, const Bytes& image)
    {
        QFile f(AppPath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
        return AppPath(name);
    }
    // A nominal unit whose main-board chip starts with the given image.
    TForm1& StartWithPcbImage(const Bytes& image, const QList<QPair<QString, QString>>& keys = {})
    {
        // The PcbImage entry comes first, and a caller's keys are applied after it.
        return StartUnit("nominal.ini", QList<QPair<QString, QString>>{{"PcbImage", "PcbImage=" + ImageFile("pcb.bin", image)}} + keys);
    }

    SimAccess sim;
    int memoShown = 0;
    int editorShown = 0;
    QStringList shownLines;
    bool shownAtTop = false;  // the listing opened at its first line, scrolled to the left
    QDateTime presetDate;
    std::function<int(Ui::TManufactureDetailsForm&)> edit;  // empty: Cancel
};

TEST_F(IDchipTest, WipedPcbReadsBackBlank)
{
    // Every byte starts as 0x42, so any byte the wipe misses stands out from the 0xFF it writes.
    StartWithPcbImage(Bytes(PcbImageBytes, 0x42));
    Click("WipePcbBtn");
    EXPECT_EQ(dialogsScript.Messages(), QStringList{ConfirmPcb});
    // The wipe covers the whole image, both the record and the bytes after it.
    EXPECT_EQ(sim.ChipImage(PcbChip), Bytes(PcbImageBytes, 0xFF));
    std::vector<Bytes> want;
    // Expected traffic: one code 38 write per 32-byte block, each carrying 32 bytes of 0xFF, in
    // rising address order, with no reads before them.
    for (int a = 0; a < PcbImageBytes; a += 32) {
        Bytes p = Header(38, a);
        p.insert(p.end(), 32, 0xFF);
        want.push_back(p);
    }
    EXPECT_EQ(ChipPackets(sim), want);

    sim.ClearTrace();
    // A chip of 0xFF lists exactly as the chip of zeros in StoreOnBlankChip does.
    Click("ReadPcbBtn");
    EXPECT_EQ(memoShown, 1);
    EXPECT_EQ(shownLines, BlankPcbListing);
    // The listing reads the chip in four 32-byte blocks with code 37, from address 0 upward.
    EXPECT_EQ(ChipPackets(sim), (std::vector<Bytes>{Header(37, 0), Header(37, 32), Header(37, 64), Header(37, 96)}));
}

TEST_F(IDchipTest, WipePcbCancelledWritesNothing)
{
    StartWithPcbImage(Bytes(PcbImageBytes, 0x42));
    // The confirmation is answered with Cancel, so nothing at all is sent to the chip.
    dialogsScript.MessageAnswers = {mrCancel};
    Click("WipePcbBtn");
    EXPECT_TRUE(ChipPackets(sim).empty());
    EXPECT_EQ(sim.ChipImage(PcbChip), Bytes(PcbImageBytes, 0x42));
}

TEST_F(IDchipTest, ListingShowsAStoredRecord)
{
    Bytes image(PcbImageBytes, 0);
    // The date is an OLE double, and the listing shows only its day, 15/03/2023.
    PutDouble(image.data(), 45000.75);
    image[8] = 0x03;  // DP and VexaClassic
    // Bit 0 of byte 10 is TE, which lists as Enabled.
    image[10] = 0x01;
    const Bytes amp = Str("AMP-0042", 15);
    std::copy(amp.begin(), amp.end(), image.begin() + 12);
    image[52] = 5;
    // -7 is stored as an unsigned 32-bit word and lists as -7, so TEUsageCount is read back as
    // signed.
    PutU32(image.data() + 56, uint32_t(-7));
    image[64] = 51;
    image[66] = 0x01;
    const Bytes ks3 = Str("KS3-77", 15);
    std::copy(ks3.begin(), ks3.end(), image.begin() + 81);
    StartWithPcbImage(image);
    Click("ReadPcbBtn");
    // The listing has 17 lines whatever the record holds, the same count as BlankPcbListing.
    ASSERT_EQ(shownLines.size(), 17);
    EXPECT_EQ(shownLines.mid(2, 6), (QStringList{"ManufactureDate = 15/03/2023", "TE = Enabled", "DP = Enabled",
                                                 "VexaClassic mode =  Enabled", "Vexa30 mode =  Disabled",
                                                 "AmpSerialNum = AMP-0042"}));
    EXPECT_EQ(shownLines.at(11), "PcbIssueNum = 5");
    EXPECT_EQ(shownLines.at(12), "KS3/Ser. No. = KS3-77");
    EXPECT_EQ(shownLines.at(13), "TEUsageCount = -7");
    EXPECT_EQ(shownLines.mid(15), (QStringList{"OSType = WinNT", "OSVersion = 5.1"}));
    // Reading the chip also decodes the record into the PcbRecord global.
    EXPECT_EQ(PcbRecord.AmpSerialNum, "AMP-0042");
}

TEST_F(IDchipTest, StoreOnBlankChip)
{
    const QDateTime now(QDate(2024, 5, 6), QTime(14, 30, 0));
    // A fixed clock, so the editor's preset date and the stored date can be compared exactly.
    SetClockHook([now] { return now; });

    // Cancel: the chip receives zeros over the record and keeps the rest of its image.
    StartUnit("nominal.ini");
    Click("StorePcbBtn");
    EXPECT_EQ(editorShown, 1);
    // On a blank chip the editor opens with the clock's date and time.
    EXPECT_EQ(presetDate.date(), now.date());
    EXPECT_EQ(presetDate.time(), now.time());
    Bytes want(PcbImageBytes, 0xFF);
    // Cancel still stores. The first PcbRecordBytes bytes become zeros, and the rest keeps the
    // 0xFF of a fresh chip.
    std::fill_n(want.begin(), PcbRecordBytes, 0);
    EXPECT_EQ(sim.ChipImage(PcbChip), want);
    const std::vector<Bytes> packets = ChipPackets(sim);
    // Four block reads (code 37) come before four block writes (code 38). Each write carries the
    // 32 bytes of want at its address, so the whole image is rewritten, not only the record.
    ASSERT_EQ(packets.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(packets[size_t(i)], Header(37, 32 * i));
        EXPECT_EQ(Bytes(packets[size_t(4 + i)].begin(), packets[size_t(4 + i)].begin() + 4), Header(38, 32 * i));
        EXPECT_EQ(Bytes(packets[size_t(4 + i)].begin() + 4, packets[size_t(4 + i)].end()),
                  Bytes(want.begin() + 32 * i, want.begin() + 32 * (i + 1)));
    }
    sim.ClearTrace();
    Click("ReadPcbBtn");
    EXPECT_EQ(shownLines, BlankPcbListing) << "zeros list as a blank record does";
    // Although it lists like one, a record of zeros is not what IsBlankRecord counts as blank.
    EXPECT_FALSE(IsBlankRecord(sim.ChipImage(PcbChip).data(), PcbRecordBytes));
}

TEST_F(IDchipTest, StoreOnBlankChipWithOK)
{
    const QDateTime now(QDate(2024, 5, 6), QTime(14, 30, 0));
    SetClockHook([now] { return now; });
    StartUnit("nominal.ini");
    // Boxes 1, 3 and 4 are TE, VexaClassic and Vexa30, as the stored bytes and the listing below
    // show. Box 2, DP, stays off.
    edit = [](Ui::TManufactureDetailsForm& ui) {
        ui.CheckBox1->setChecked(true);
        ui.CheckBox3->setChecked(true);
        ui.CheckBox4->setChecked(true);
        ui.Edit1->setText("ABCDEFGHIJKLMNOP");  // the 16th character is not taken
        ui.Edit2->setText("PCB-9");
        ui.Edit3->setText("JB");
        ui.Edit4->setText("KLMN");
        ui.SpinEdit1->setValue(7);
        ui.Edit5->setText("KS3/1");
        return int(QDialog::Accepted);
    };
    Click("StorePcbBtn");
    // Storing cuts the serial to the 15 characters its field holds, and the editor's own text is
    // cut as well.
    EXPECT_EQ(ManufactureDetailsForm->ui->Edit1->text(), "ABCDEFGHIJKLMNO");

    const Bytes chip = sim.ChipImage(PcbChip);
    ASSERT_EQ(chip.size(), size_t(PcbImageBytes));
    QDateTime stored;
    // The first 8 bytes hold the date as an OLE double. It must convert and match the clock to the
    // second.
    ASSERT_TRUE(OleToDateTime(GetDouble(chip.data()), stored));
    EXPECT_EQ(stored.date(), now.date());
    EXPECT_EQ(stored.time(), now.time());
    Bytes want(PcbImageBytes, 0xFF);
    std::fill_n(want.begin(), PcbRecordBytes, 0);
    std::copy_n(chip.begin(), 8, want.begin());  // the date, checked above
    want[8] = 0x06;                              // DP off, VexaClassic, Vexa30
    want[10] = 0x01;
    const auto put = [&want](int at, const Bytes& b) { std::copy(b.begin(), b.end(), want.begin() + at); };
    put(12, Str("ABCDEFGHIJKLMNO", 15));
    put(28, Str("PCB-9", 15));
    // The initials fields take 4 bytes each, at 44 and 48.
    put(44, Str("JB", 3));
    // Edit4's "KLMN" is cut to the 3 characters the testers' field holds.
    put(48, Str("KLM", 3));
    want[52] = 7;
    put(81, Str("KS3/1", 15));
    EXPECT_EQ(chip, want);

    Click("ReadPcbBtn");
    EXPECT_EQ(shownLines, (QStringList{
                              "ROM ID = 0123456789AB", "EEPROM ID = ", "ManufactureDate = 06/05/2024", "TE = Enabled",
                              "DP = Disabled", "VexaClassic mode =  Enabled", "Vexa30 mode =  Enabled",
                              "AmpSerialNum = ABCDEFGHIJKLMNO", "PcbSerialNum = PCB-9", "AssemblersInitials = JB",
                              "TestersInitials = KLM", "PcbIssueNum = 7", "KS3/Ser. No. = KS3/1", "TEUsageCount = 0",
                              "DPUsageCount = 0", "OSType = Win9x", "OSVersion = 0.0"}));
}

TEST_F(IDchipTest, StoreKeepsWhatItDoesNotEdit)
{
    // A stored record: the editor shows it, and OK changes only the edited fields.
    Bytes image(PcbImageBytes);
    // Each byte gets the value i*7+3 (mod 256), so any byte the store changes shows up in the
    // comparison.
    for (int i = 0; i < PcbImageBytes; ++i) image[size_t(i)] = uint8_t(i * 7 + 3);
    PutDouble(image.data(), 45000.25);
    image[8] = 0xF5;  // DP, Vexa30 and bits this program does not set
    image[10] = 0x00;
    const Bytes amp = Str("OLD-SERIAL-1234", 15);
    std::copy(amp.begin(), amp.end(), image.begin() + 12);
    // Length bytes for the other string fields are kept within their fields so they decode. The
    // pattern bytes then serve as their text.
    for (int at : {28, 81}) image[size_t(at)] = 4;
    image[44] = 3;
    image[48] = 3;
    image[68] = 12;
    image[52] = 42;
    // Byte 53 is zeroed as well, so that the editor shows 42.
    image[53] = 0;
    StartWithPcbImage(image);

    edit = [](Ui::TManufactureDetailsForm& ui) {
        // The day of 45000.25 is 15/03/2023. The quarter day is not compared here.
        EXPECT_EQ(ui.DateTimePicker1->dateTime().date(), QDate(2023, 3, 15));
        EXPECT_FALSE(ui.CheckBox1->isChecked());
        EXPECT_TRUE(ui.CheckBox2->isChecked());
        EXPECT_FALSE(ui.CheckBox3->isChecked());
        EXPECT_TRUE(ui.CheckBox4->isChecked());
        EXPECT_EQ(ui.Edit1->text(), "OLD-SERIAL-1234");
        EXPECT_EQ(ui.SpinEdit1->value(), 42);
        ui.Edit1->setText("NEW");
        return int(QDialog::Accepted);
    };
    Click("StorePcbBtn");
    ASSERT_EQ(editorShown, 1);
    Bytes want = image;
    want[8] = 0x05;  // the flags as the editor shows them
    // Byte 9 is cleared too: the store writes bytes 8 to 11 from the editor's checkboxes alone.
    want[9] = 0x00;
    want[10] = want[11] = 0x00;  // TE off, and no other bits
    want[12] = 3;
    std::copy_n("NEW", 3, want.begin() + 13);  // the rest of the old serial stays in its field
    // Everything else is the old image byte for byte, including the date double with its quarter
    // day.
    EXPECT_EQ(sim.ChipImage(PcbChip), want);
}

TEST_F(IDchipTest, StoreWritesNothingWhenTheChipCannotBeRead)
{
    const Bytes image(PcbImageBytes, 0x42);
    // NoAck=ReadPcbIDData makes the chip reads fail with a missing acknowledge.
    TForm1& f = StartWithPcbImage(image, {{"NoAck", "NoAck=ReadPcbIDData"}});
    for (int round = 0; round < 2; ++round) {  // also when the same error was already the status
        sim.ClearTrace();
        Click("StorePcbBtn");
        // The editor never opens when the read before the store fails.
        EXPECT_EQ(editorShown, 0);
        for (const Bytes& p : ChipPackets(sim)) EXPECT_EQ(p[0], 37) << "only reads";
        EXPECT_EQ(sim.ChipImage(PcbChip), image);
        EXPECT_EQ(f.StatusText(), "Store aborted: the Pcb ID chip could not be read");
        EXPECT_TRUE(dialogsScript.Messages().contains("No ACK byte returned. (ReadPcbIDData())"));
    }
}

// A unit whose main-board chip replies one byte too many after each block's data: every
// block's read reports its error and none of them is listed as the chip's data. The link is
// in step again after each error: the ROM ID is the chip's, and the functional test that
// follows finds no probe, starts and runs to its end (its own reads of the chip fail alike).
TEST_F(IDchipTest, ChipReadWithAByteTooManyIsNotListedAndLeavesTheLinkInStep)
{
    Bytes image(PcbImageBytes, 0);
    const Bytes amp = Str("AMP-0042", 15);
    std::copy(amp.begin(), amp.end(), image.begin() + 12);
    TForm1& f = StartUnit("chip-extra-byte.ini", {{"PcbImage", "PcbImage=" + ImageFile("pcb.bin", image)}});
    const QString error = "Incorrect ACK data returned. (ReadPcbIDData())";
    Click("ReadPcbBtn");
    // One error box per 32-byte block, four in all, and no other box.
    EXPECT_EQ(dialogsScript.Messages(), QStringList(4, error));
    // Every record field lists as "(not read)", while the ROM ID line still shows the chip's ID.
    EXPECT_EQ(shownLines, (QStringList{
                              "ROM ID = 0123456789AB", "EEPROM ID = (not read)", "ManufactureDate = (not read)",
                              "TE = (not read)", "DP = (not read)", "VexaClassic mode =  (not read)",
                              "Vexa30 mode =  (not read)", "AmpSerialNum = (not read)", "PcbSerialNum = (not read)",
                              "AssemblersInitials = (not read)", "TestersInitials = (not read)",
                              "PcbIssueNum = (not read)", "KS3/Ser. No. = (not read)", "TEUsageCount = (not read)",
                              "DPUsageCount = (not read)", "OSType = (not read)", "OSVersion = (not read)"}));

    // The log is cleared so that the next check counts only the functional test's boxes.
    dialogsScript.Log.clear();
    Click("FunctionalTestBtn");
    EXPECT_EQ(dialogsScript.Messages(), QStringList(4, error)) << "the run's own reads of the chip, and no other box";
    const QStringList memo = f.MemoLines();
    ASSERT_GE(memo.size(), 7);
    EXPECT_TRUE(memo[0].startsWith("Functional Test  @ "));
    // None of the chip's fields is the run's either; its ROM ID is, in the header and the row.
    const QStringList header = {
        "ROM ID = 0123456789AB,   EEPROM ID = (not read)   ManufactureDate = (not read)",
        "TE = (not read),   DP = (not read),   VC=(not read),   AmpSerialNum = (not read),   PcbSerialNum = (not read)",
        "AssemblersInitials = (not read),   TestersInitials = (not read),   PcbIssueNum = (not read),   KS3/Ser. no. = (not read)",
        "TEUsageCount = (not read),    DPUsageCount = (not read),   OSType = (not read),   OSVersion = (not read)"};
    // Memo entries 3 to 6 are the chip header in four lines. They spell "VC=" and "Ser. no."
    // differently from the listing.
    EXPECT_EQ(memo.mid(3, 4), header);
    EXPECT_TRUE(memo.contains("Device errors during the test: 4"));
    EXPECT_TRUE(memo.contains("Functional test complete!"));
    // The log file holds the same four lines joined with CRLF.
    EXPECT_TRUE(ReadFileText(AppPath("USBKestrumTest.Log")).contains(header.join("\r\n"))) << "the log record as the memo";
    const QStringList rows = ReadFileText(AppPath("USBKestrumTest.csv")).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 2);
    // The fourth CSV column of the newest row is the ROM ID, quoted and prefixed with "ID".
    EXPECT_EQ(rows.last().split(',').value(3), "\"ID0123456789AB\"");
}

TEST_F(IDchipTest, WipeProbe)
{
    const Bytes filled(ProbeImageBytes, 0x33);
    // Each case gives the answers to the two confirmations, the boxes expected, and which probe
    // chips should end as 0xFF.
    struct Case {
        const char* name;
        std::deque<int> answers;
        QStringList boxes;
        bool probe1Wiped, probe2Wiped;
    } cases[] = {
        {"cancel at the first box", {mrCancel}, {Confirm1}, false, false},
        {"OK then Cancel", {mrOk, mrCancel}, {Confirm1, Confirm2}, true, false},
        {"OK twice", {mrOk, mrOk}, {Confirm1, Confirm2}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image file is rewritten and the unit started afresh for each case, so every case
        // begins with both probes filled with 0x33.
        const QString image = ImageFile("probe.bin", filled);
        StartUnit("chips-blank.ini", {{"Probe1Image", "Probe1Image=" + image}, {"Probe2Image", "Probe2Image=" + image},
                                      {"Seed", QString("; ") + c.name + "\nSeed=1"}});
        dialogsScript.Log.clear();
        dialogsScript.MessageAnswers = c.answers;
        Click("WipeProbeBtn");
        EXPECT_EQ(dialogsScript.Messages(), c.boxes);
        EXPECT_EQ(sim.ChipImage(Probe1Chip), c.probe1Wiped ? Bytes(ProbeImageBytes, 0xFF) : filled);
        EXPECT_EQ(sim.ChipImage(Probe2Chip), c.probe2Wiped ? Bytes(ProbeImageBytes, 0xFF) : filled);
        size_t writes = 0;
        for (const Bytes& p : ChipPackets(sim)) {
            // A wipe sends only codes 36 and 43, each packet a header plus 32 data bytes, and no
            // reads.
            ASSERT_TRUE(p[0] == 36 || p[0] == 43);
            EXPECT_EQ(p.size(), 36u);
            ++writes;
        }
        // Six block writes per wiped probe, so a probe image spans six 32-byte blocks.
        EXPECT_EQ(writes, size_t((c.probe1Wiped ? 6 : 0) + (c.probe2Wiped ? 6 : 0)));
        // Close ends this unit so the next case can start another.
        Close();
    }
}

TEST_F(IDchipTest, ProbeListingCoversBothProbes)
{
    Bytes image(ProbeImageBytes, 0xFF);
    // The record bytes are zero and the rest stays 0xFF.
    std::fill_n(image.begin(), ProbeRecordBytes, 0);
    const Bytes eeprom = Str("EE-PROBE-1", 12);
    std::copy(eeprom.begin(), eeprom.end(), image.begin());
    // Byte 13 is the probe type: 1 lists as Neonate here, and probe 2's 0 lists as General.
    image[13] = 1;
    PutDouble(image.data() + 14, 45000.0);
    PutDouble(image.data() + 22, std::nan(""));  // no date: its line is left out
    // 7.5 lists with two integer digits and one decimal, as 07.5.
    PutDouble(image.data() + 30, 7.5);
    PutU32(image.data() + 54, 12);
    const Bytes user = Str("Tester", 15);
    std::copy(user.begin(), user.end(), image.begin() + 82);
    // The Probe1 key gives probe 1 its ROM ID. Probe 2 keeps what the nominal unit has and lists
    // its ROM ID as NoChip.
    StartUnit("nominal.ini", {{"Probe1", "Probe1=060504030201"}, {"Probe1Image", "Probe1Image=" + ImageFile("probe.bin", image)}});
    Click("ReadProbeBtn");
    EXPECT_EQ(memoShown, 1);
    EXPECT_TRUE(shownAtTop);
    // Probe 2 has the CalibationDate line that probe 1 lacks, because its zero date is a number. A
    // blank line separates the two probes.
    EXPECT_EQ(shownLines, (QStringList{
                              "Probe 1 details:-",
                              "ROM ID = 060504030201",
                              "EEPROM ID = EE-PROBE-1",
                              "UserName = Tester",
                              "ProbeType = Neonate",
                              "StartDate = 15/03/2023",
                              "LevelAt1k = 07.5",
                              "LevelAt2k = 00.0",
                              "LevelAt4k = 00.0",
                              "NumOfTests = 12",
                              "NumOfCalibrations = 0",
                              "NumOfCalChecks = 0",
                              "LastCalCheckDate = 30/12/1899",
                              "LastUsedDate = 30/12/1899",
                              "",
                              "Probe 2 details:-",
                              "ROM ID = NoChip",
                              "EEPROM ID = ",
                              "UserName = ",
                              "ProbeType = General",
                              "StartDate = 30/12/1899",
                              "CalibationDate = 30/12/1899",
                              "LevelAt1k = 00.0",
                              "LevelAt2k = 00.0",
                              "LevelAt4k = 00.0",
                              "NumOfTests = 0",
                              "NumOfCalibrations = 0",
                              "NumOfCalChecks = 0",
                              "LastCalCheckDate = 30/12/1899",
                              "LastUsedDate = 30/12/1899",
                          }));
    std::vector<Bytes> reads;
    // Reads go block by block, all of probe 1 with code 35 and then all of probe 2 with code 42,
    // even though probe 2 lists as NoChip.
    for (uint8_t code : {35, 42})
        for (int a = 0; a < ProbeImageBytes; a += 32) reads.push_back(Header(code, a));
    EXPECT_EQ(ChipPackets(sim), reads);
    // The ProbeRecord global is overwritten for each probe, so it ends holding probe 2's type 0.
    EXPECT_EQ(ProbeRecord.ProbeType, 0) << "probe 2's record is the last decoded";
}

TEST_F(IDchipTest, PrintsTheListing)
{
    StartUnit("nominal.ini");
    Click("ReadPcbBtn");
    TIDchipMemoForm& memo = *IDchipMemoForm;

    // The print dialog is answered with Cancel, so no PDF is written.
    dialogsScript.PrintAnswers = {false};
    dialogsScript.PrintToPdf = AppPath("cancelled.pdf");
    memo.BitBtn2Click();
    EXPECT_FALSE(QFile::exists(AppPath("cancelled.pdf")));

    dialogsScript.PrintToPdf = AppPath("listing.pdf");
    // An accepted print goes to the PDF file the script names.
    memo.BitBtn2Click();
    ASSERT_TRUE(QFile::exists(AppPath("listing.pdf")));
    QProcess text;
    // pdftotext must be found on the path. -layout keeps each listing line on one text line, and
    // "-" sends the text to standard output.
    text.start("pdftotext", {"-layout", AppPath("listing.pdf"), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    QStringList printed;
    for (const QString& line : QString::fromUtf8(text.readAllStandardOutput()).split('\n'))
        if (!line.trimmed().isEmpty()) printed << line.simplified();
    QStringList want;
    for (const QString& line : BlankPcbListing) want << line.simplified();
    EXPECT_EQ(printed, want);

    // A job that cannot begin is a printer error: a PDF file under a regular file, which root
    // cannot create either.
    dialogsScript.PrintToPdf = AppPath("listing.pdf/listing.pdf");
    // The expected exception text is a fixed prefix joined to the fixture's wording for a file
    // that cannot be written, here with "Not a directory".
    const std::string notStarted = ("Printer error: the print job could not be started. " +
                                    CannotWriteText(AppPath("listing.pdf/listing.pdf"), "Not a directory")).toStdString();
    EXPECT_THAT([&] { memo.BitBtn2Click(); },
                testing::ThrowsMessage<Exception>(testing::StrEq(notStarted)));

    // An empty memo prints nothing and asks nothing.
    dialogsScript.Log.clear();
    // MemoClear empties the listing, and printing then returns before any print dialog.
    memo.MemoClear();
    memo.BitBtn2Click();
    EXPECT_FALSE(dialogsScript.Log.contains("PrintDialog"));
}
