#include "Exceptions.h"
#include "Files.h"
#include "IniFile.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes, const QString& name = "test.ini")
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

const QByteArray settings =
    "; bench settings\r\n"
    "[Configuration]\r\n"
    "UserName = J. Smith \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Unbalanced=\"x'\r\n"
    "Empty=\r\n"
    "\r\n"
    "[debug]\r\n"
    "HPF=0\r\n"
    "; DropOutCount=5\r\n"
    "some stray text\r\n";

// The message of the EInOutError the call raises; "no error" when it raises none.
QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EInOutError& e) {
        return e.Message();
    }
    return "no error";
}

}  // namespace

TEST(IniFile, ReadsStringsCaseInsensitivelyTrimmedAndUnquoted)
{
    QTemporaryDir dir;
    const TIniFile ini(writeFile(dir, settings));
    const struct { const char* section; const char* key; const char* value; } cases[] = {
        {"Configuration", "UserName", "J. Smith"},
        {"CONFIGURATION", "username", "J. Smith"},
        {"Configuration", "Quoted", "  spaced  "},
        {"Configuration", "Single", "x"},
        {"Configuration", "Unbalanced", "\"x'"},
        {"Configuration", "Empty", ""},
        {"Debug", "HPF", "0"},
        {"Debug", "DropOutCount", "<def>"},     // a comment is no key
        {"Debug", "UserName", "<def>"},         // keys belong to their own section
        {"Settings", "IMDAutoStopNum", "<def>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), QString(c.value)) << c.section << "/" << c.key;
    EXPECT_TRUE(ini.SectionExists("DEBUG"));
    EXPECT_FALSE(ini.SectionExists("Settings"));
    EXPECT_TRUE(ini.ValueExists("configuration", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("Debug", "DropOutCount"));
}

TEST(IniFile, IntegersAndBooleansFallBackToTheDefaultWhenNotANumber)
{
    QTemporaryDir dir;
    const struct { const char* text; int expected; } cases[] = {
        {"12", 12}, {"-7", -7}, {"+3", 3}, {" 42 ", 42}, {"$1F", 31}, {"0x10", 16}, {"$FFFFFFFF", -1},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", -99}, {"12abc", -99}, {"1.5", -99}, {"", -99}, {"abc", -99}, {"$", -99}, {"--1", -99},
    };
    for (const auto& c : cases) {
        const TIniFile ini(writeFile(dir, QByteArray("[S]\nN=") + c.text + "\n"));
        EXPECT_EQ(ini.ReadInteger("S", "N", -99), c.expected) << c.text;
    }
    const struct { const char* text; bool def; bool expected; } bools[] = {
        {"0", true, false}, {"1", false, true}, {"-3", false, true}, {"yes", true, true}, {"yes", false, false},
    };
    for (const auto& c : bools) {
        const TIniFile ini(writeFile(dir, QByteArray("[S]\nB=") + c.text + "\n"));
        EXPECT_EQ(ini.ReadBool("S", "B", c.def), c.expected) << c.text;
    }
    const TIniFile ini(dir.filePath("test.ini"));
    EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
    EXPECT_FALSE(ini.ReadBool("S", "Missing", false));
}

TEST(IniFile, WritesKeepEveryOtherLineInOrder)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, settings);
    TIniFile ini(path);
    ini.WriteString("configuration", "USERNAME", "Ann");   // replaced in place, key keeps its spelling
    ini.WriteInteger("Configuration", "Count", 5);         // new key: end of its section
    ini.WriteBool("Debug", "HPF", true);
    ini.WriteString("Settings", "IMDAutoStopNum", "1000"); // new section: end of the file
    EXPECT_EQ(ReadFileBytes(path), settings);  // nothing written before UpdateFile
    ini.UpdateFile();
    EXPECT_EQ(ReadFileBytes(path),
              "; bench settings\r\n"
              "[Configuration]\r\n"
              "UserName=Ann\r\n"
              "Quoted=\"  spaced  \"\r\n"
              "Single='x'\r\n"
              "Unbalanced=\"x'\r\n"
              "Empty=\r\n"
              "Count=5\r\n"
              "\r\n"
              "[debug]\r\n"
              "HPF=1\r\n"
              "; DropOutCount=5\r\n"
              "some stray text\r\n"
              "[Settings]\r\n"
              "IMDAutoStopNum=1000\r\n");
    EXPECT_EQ(ini.ReadInteger("configuration", "count", 0), 5);
    EXPECT_TRUE(ini.ReadBool("DEBUG", "hpf", false));
}

TEST(IniFile, LineEndsOfTheFileAreKeptAndANewFileGetsCRLF)
{
    QTemporaryDir dir;
    const QString lf = writeFile(dir, "[A]\nx=1\n[B]\ny=2", "lf.ini");
    TIniFile lfIni(lf);
    lfIni.WriteString("A", "z", "3");
    lfIni.UpdateFile();
    EXPECT_EQ(ReadFileBytes(lf), "[A]\nx=1\nz=3\n[B]\ny=2\n");

    TIniFile fresh(dir.filePath("new.ini"));
    EXPECT_EQ(fresh.ReadString("Configuration", "UserName", "none"), "none");
    EXPECT_EQ(fresh.ReadInteger("Settings", "IMDAutoStopNum", 1000), 1000);
    EXPECT_FALSE(fresh.SectionExists("Configuration"));
    fresh.WriteString("Configuration", "UserName", "Bo");
    fresh.UpdateFile();
    EXPECT_EQ(ReadFileBytes(fresh.FileName()), "[Configuration]\r\nUserName=Bo\r\n");
}

TEST(IniFile, AFileThatCannotBeWrittenRaisesEInOutError)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("no such folder/test.ini"));
    ini.WriteString("A", "b", "c");
    EXPECT_THROW(ini.UpdateFile(), EInOutError);
}

// A name that leads to no regular file is refused unopened (a FIFO would hold the program in
// its open): the object reads as empty, says why, and is never written over. A missing file
// reads as empty, refused by nothing, and is made by UpdateFile.
TEST(IniFile, ANameThatLeadsToNoRegularFileIsRefusedAndNeverWrittenOver)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    ASSERT_TRUE(QDir().mkdir(dir.filePath("folder.ini")));
    for (const QString& path : {fifo, dir.filePath("folder.ini")}) {
        SCOPED_TRACE(path.toStdString());
        TIniFile ini(path);
        EXPECT_TRUE(ini.Refused());
        EXPECT_EQ(ini.Refusal(), CannotOpenText(path, "It is not a regular file."));
        EXPECT_EQ(ini.ReadString("Security", "AccessCodeHash", "default"), "default");
        ini.WriteString("Configuration", "UserName", "Ann");
        EXPECT_EQ(errorOf([&] { ini.UpdateFile(); }), ini.Refusal());
    }
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile() && !QFileInfo(fifo).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath("folder.ini")).isDir());

    TIniFile missing(dir.filePath("missing.ini"));
    EXPECT_FALSE(missing.Refused());
    missing.WriteString("Configuration", "UserName", "Ann");
    missing.UpdateFile();
    EXPECT_EQ(ReadFileBytes(missing.FileName()), "[Configuration]\r\nUserName=Ann\r\n");
}

// A file the user may not read is refused with the system's reason and left byte for byte,
// also when the user may write it (it would lose every key the program does not write).
TEST(IniFile, AFileTheUserMayNotReadIsRefusedWithTheSystemsReasonAndKeptByteForByte)
{
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (!user.why.isEmpty()) GTEST_SKIP() << user.why.toStdString();
    QTemporaryDir dir;
    ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), user.uid, user.gid), 0);
    const QByteArray stored = "[Security]\r\nAccessCodeHash=0123\r\n[Configuration]\r\nUserName=Kept\r\n";
    for (const mode_t mode : {mode_t(0), mode_t(0222)}) {
        SCOPED_TRACE(mode);
        const QString path = writeFile(dir, stored);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        ExpectAsUnprivilegedUser([&] {
            TIniFile ini(path);
            EXPECT_EQ(ini.Refusal(), CannotOpenText(path, "Permission denied"));
            EXPECT_FALSE(ini.ValueExists("Configuration", "UserName"));
            ini.WriteString("Configuration", "UserName", "Ann");
            EXPECT_EQ(errorOf([&] { ini.UpdateFile(); }), ini.Refusal());
        });
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);  // readable to a test program of that user too
        EXPECT_EQ(ReadFileBytes(path), stored);
        QFile::remove(path);
    }
}

TEST(IniFile, BytesThatAreNotUtf8SurviveAndTheFileIsReplacedWhole)
{
    QTemporaryDir dir;
    // 8-bit text of a Windows bench: Latin-1 letters, a byte above 0x7F in a section name and
    // bytes that are no valid UTF-8 sequence.
    const QByteArray bytes = "[Configuration]\r\nUserName=J\xF6rg M\xFCller\r\n"
                             "[Caf\xE9]\r\nRaw=\x80\x81\xFE\xFF\xC3\r\n";
    const QString path = writeFile(dir, bytes);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath("old.ini")).constData()), 0);

    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Configuration", "UserName", ""), QString::fromLatin1("J\xF6rg M\xFCller"));
    ini.WriteString("Debug", "GoodCount", "7");
    ini.UpdateFile();
    EXPECT_EQ(ReadFileBytes(path), bytes + "[Debug]\r\nGoodCount=7\r\n");
    // A file of two names is written in place: its other name leads to the new bytes too.
    EXPECT_EQ(ReadFileBytes(dir.filePath("old.ini")), bytes + "[Debug]\r\nGoodCount=7\r\n");
}

TEST(IniFile, AValueTheProgramWritesReadsBackAsWrittenBesideLatin1Lines)
{
    QTemporaryDir dir;
    // A Latin-1 line of an older file stays as its bytes; the new values are UTF-8.
    const QByteArray old = "[Configuration]\r\nUserName=J\xF6rg\r\nSite=M\xFCnchen\r\n";
    const QString path = writeFile(dir, old);
    const QString name = QString::fromUtf8("\u0141ukasz \u738B");  // "Łukasz 王": outside Latin-1
    {
        TIniFile ini(path);
        ini.WriteString("Configuration", "UserName", name);
        ini.WriteString("Configuration", "Town", QString::fromUtf8("Z\u00fcrich"));  // inside Latin-1 too
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFileBytes(path), "[Configuration]\r\nUserName=\xC5\x81ukasz \xE7\x8E\x8B\r\nSite=M\xFCnchen\r\n"
                                   "Town=Z\xC3\xBCrich\r\n");
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Configuration", "UserName", ""), name);
    EXPECT_EQ(ini.ReadString("Configuration", "Site", ""), QString::fromUtf8("M\u00fcnchen"));
    EXPECT_EQ(ini.ReadString("Configuration", "Town", ""), QString::fromUtf8("Z\u00fcrich"));
}

TEST(IniFile, TwoQuotesAloneReadAsTheEmptyText)
{
    QTemporaryDir dir;
    const TIniFile ini(writeFile(dir, "[S]\r\nEmpty=\"\"\r\nSingle=''\r\nOne=\"\r\n"));
    EXPECT_EQ(ini.ReadString("S", "Empty", "<def>"), "");
    EXPECT_EQ(ini.ReadString("S", "Single", "<def>"), "");
    EXPECT_EQ(ini.ReadString("S", "One", "<def>"), "\"");  // a lone quote is the text itself
}
