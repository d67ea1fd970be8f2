// Fail dumps and raw captures: names, sizes, contents, and the missing-folder rule.
#include "BenchFixture.h"
#include "Exceptions.h"
#include "Sleep.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

// Every test here fixes the clock at this moment, so each file a save names from the date and time
// can be written down in advance.
const QDateTime Moment(QDate(2026, 3, 4), QTime(5, 6, 7));
// The name stem that files saved at Moment are expected to take.
const QString Stamp = "04-03-2026 05.06.07";

class FailDumpTest : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        // Set after the base setup, so the saves in each test read Moment and two saves in one
        // test fall in the same second.
        SetClockHook([] { return Moment; });
    }
    // Dump mode creates the folder tree at start-up.
    TForm1& StartInDumpMode() { return Start("nominal.ini", {"-", "Dump"}); }
    QString DumpPath(const QString& sub, const QString& name) const { return AppPath("FailDump/" + sub + "/" + name); }
    QStringList Files(const QString& sub) const
    {
        // Files only, sorted by name, so a list can be compared whole.
        return QDir(AppPath("FailDump/" + sub)).entryList(QDir::Files, QDir::Name);
    }
};

TEST_F(FailDumpTest, DumpHoldsTheBytesUnderItsDateTimeName_ASecondInTheSameSecondIsKept)
{
    TForm1& f = StartInDumpMode();
    // AdcData1 is indexed from 1, so 256 samples of two bytes fill exactly the 512 bytes saved.
    for (int i = 1; i <= 256; ++i) f.AdcData1[i] = int16_t(-100 * i);
    f.AdcData1[257] = 12345;  // beyond the 512 bytes: not written
    f.SaveFailDump("Gain", f.AdcData1.Data(), 512);
    f.AdcData1[1] = 77;
    // Same second, same name: the second file takes a " (2)" suffix and the first is not
    // overwritten.
    f.SaveFailDump("Gain", f.AdcData1.Data(), 512);

    // After the shared stem, the space before "(2)" sorts below the dot, so the suffixed name
    // comes first.
    EXPECT_EQ(Files("Gain"), QStringList({Stamp + " (2).dump", Stamp + ".dump"}));
    const QByteArray first = ReadFileBytes(DumpPath("Gain", Stamp + ".dump"));
    ASSERT_EQ(first.size(), 512);
    EXPECT_EQ(qFromLittleEndian<int16_t>(first.constData()), -100);
    // Sample 256 is -100 * 256 = -25600, at byte 2 * 255 = 510.
    EXPECT_EQ(qFromLittleEndian<int16_t>(first.constData() + 510), -25600);
    // The second file holds the changed first sample, so each save writes the buffer as it stands
    // at the call.
    EXPECT_EQ(qFromLittleEndian<int16_t>(ReadFileBytes(DumpPath("Gain", Stamp + " (2).dump")).constData()), 77);

    // The attenuator table: 90 signed 32-bit values.
    for (int s = 1; s <= 90; ++s) f.AttenLevels[s] = -s * 100 - 1;
    f.SaveFailDump("Attenuator", f.AttenLevels.Data(), 360);
    const QByteArray table = ReadFileBytes(DumpPath("Attenuator", Stamp + ".dump"));
    ASSERT_EQ(table.size(), 360);
    EXPECT_EQ(qFromLittleEndian<int32_t>(table.constData()), -101);
    // Value 90 is -90 * 100 - 1 = -9001, at byte 4 * 89 = 356.
    EXPECT_EQ(qFromLittleEndian<int32_t>(table.constData() + 356), -9001);
}

TEST_F(FailDumpTest, MissingFolderWritesNothing)
{
    // Dump mode with an existing, empty FailDump: start-up makes no sub-folders.
    QDir(dir.path()).mkdir("FailDump");
    TForm1& f = StartInDumpMode();
    f.SaveFailDump("THD", f.AdcData1.Data(), 512);
    f.RawCaptureBegin(204800);
    f.RawCaptureAdd();
    // An empty string means no error: a missing sub-folder is skipped silently, not reported.
    EXPECT_EQ(f.RawCaptureSave("IMD"), "");
    EXPECT_EQ(f.RawCaptureSave("IMD", "latest.raw"), "");
    // Neither dumps nor raw captures create the missing sub-folders.
    EXPECT_TRUE(QDir(AppPath("FailDump")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A raw block is 512 samples of two bytes, so 204800 bytes pre-size 200 blocks.
TEST_F(FailDumpTest, RawCaptureKeepsItsPreSizeWithAZeroTail)
{
    TForm1& f = StartInDumpMode();
    f.RawCaptureBegin(204800);
    for (int block = 1; block <= 197; ++block) {  // 200 sweeps, three of them drop-outs
        for (int i = 1; i <= 512; ++i) f.AdcData1[i] = int16_t(block * 100 - i);
        f.RawCaptureAdd();
    }
    f.SaveFailDump("IMD", f.AdcData1.Data(), 512);
    EXPECT_EQ(f.RawCaptureSave("IMD"), "");

    // The dump and the raw file of one failure share the date-time name.
    EXPECT_EQ(Files("IMD"), QStringList({Stamp + ".dump", Stamp + ".raw"}));
    const QByteArray raw = ReadFileBytes(DumpPath("IMD", Stamp + ".raw"));
    ASSERT_EQ(raw.size(), 204800);
    // Block 1, sample 1: 1 * 100 - 1 = 99.
    EXPECT_EQ(qFromLittleEndian<int16_t>(raw.constData()), 99);             // block 1, sample 1
    // Byte 1022 holds the last sample of block 1.
    EXPECT_EQ(qFromLittleEndian<int16_t>(raw.constData() + 1022), 100 - 512);
    EXPECT_EQ(qFromLittleEndian<int16_t>(raw.constData() + 196 * 1024), 19699);  // block 197
    // The three blocks never added stay zero, so the file keeps its pre-size.
    EXPECT_EQ(raw.mid(197 * 1024), QByteArray(3 * 1024, '\0'));

    // A new capture starts from zeros again.
    f.RawCaptureBegin(204800);
    // An explicit name replaces the date-time stem.
    EXPECT_EQ(f.RawCaptureSave("IMD", "latest.raw"), "");
    EXPECT_EQ(ReadFileBytes(DumpPath("IMD", "latest.raw")), QByteArray(204800, '\0'));
}

// 1536000 bytes pre-size 1500 blocks; 1530 are added, so the file must grow to 1566720 bytes.
TEST_F(FailDumpTest, RawCaptureGrowsPastItsPreSize)
{
    TForm1& f = StartInDumpMode();
    f.RawCaptureBegin(1536000);
    for (int block = 1; block <= 1530; ++block) {
        f.AdcData1[1] = int16_t(block);
        f.RawCaptureAdd();
    }
    EXPECT_EQ(f.RawCaptureSave("Attenuator"), "");
    const QByteArray raw = ReadFileBytes(DumpPath("Attenuator", Stamp + ".raw"));
    ASSERT_EQ(raw.size(), 1530 * 1024);
    // The first sample of the last block carries its block number.
    EXPECT_EQ(qFromLittleEndian<int16_t>(raw.constData() + 1529 * 1024), 1530);
}

TEST_F(FailDumpTest, FilesThatCannotBeWrittenAreReportedAndLeaveNothingCut)
{
    TForm1& f = StartInDumpMode();
    // A folder with the file's name makes the save fail, and the failure comes back as text.
    ASSERT_TRUE(QDir(AppPath("FailDump/IMD")).mkdir("latest.raw"));  // a folder in the way
    f.RawCaptureBegin(1024);
    EXPECT_TRUE(f.RawCaptureSave("IMD", "latest.raw").startsWith("Cannot "));

    // A full disk.
    f.RawCaptureBegin(204800);
    QString error;
    {
        // The cap applies only inside this scope, below the raw file's 204800 bytes.
        FileSizeLimit full(100000);
        error = f.RawCaptureSave("IMD");
    }
    // A dump whose name leads nowhere cannot be written either.
    ASSERT_TRUE(QFile::link("/nonexistent-folder/x", DumpPath("THD", Stamp + ".dump")));
    f.SaveFailDump("THD", f.AdcData1.Data(), 512);

    EXPECT_TRUE(error.startsWith("Cannot write file \"" + DumpPath("IMD", Stamp + ".raw") + "\"")) << error.toStdString();
    EXPECT_EQ(Files("IMD"), QStringList{});  // no cut-off .raw, no temporary file
    const QStringList memo = f.MemoLines();
    ASSERT_EQ(memo.size(), 1);
    // The memo holds one line: both raw failures were only returned to the caller, and only the
    // dump failure was written there.
    EXPECT_TRUE(memo[0].startsWith("Dump not written: Cannot ")) << memo[0].toStdString();
}

TEST_F(FailDumpTest, ADumpOnAFullDiskIsReportedAndLeavesNoFile)
{
    SmallDisk disk(AppPath("disk"), 64);
    // The test is skipped where no small disk can be mounted.
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    // This puts FailDump on the small disk, so filling the disk starves the dump.
    MoveProgramFolder(AppPath("disk"));
    TForm1& f = StartInDumpMode();
    disk.Fill();
    f.SaveFailDump("THD", f.AdcData1.Data(), 512);  // smaller than the file device's buffer

    const QStringList memo = f.MemoLines();
    ASSERT_EQ(memo.size(), 1);
    // The message carries the full path and then the system's reason.
    EXPECT_TRUE(memo[0].startsWith("Dump not written: Cannot write file \"" + DumpPath("THD", Stamp + ".dump") + "\". "))
        << memo[0].toStdString();
    EXPECT_TRUE(memo[0].contains("No space left on device")) << memo[0].toStdString();
    // Hidden and system files are listed too, so no leftover temporary file escapes the check.
    EXPECT_EQ(QDir(AppPath("FailDump/THD")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{});
}

}  // namespace
