// The program's two ways of writing a file, on a real disk that fills up, and on names that
// lead to something that is not a regular file.
#include "Exceptions.h"
#include "Files.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
mode_t TypeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}
}  // namespace

TEST(Files, ADiskWithLessRoomThanTheBytesLeavesTheOldFileWholeAndTellsTheSystemsReason)
{
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("disk"), 128);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString path = dir.filePath("disk/settings.ini");
    WriteWholeFile(path, "old settings\n");

    using Write = void (*)(const QString&, QByteArrayView);
    const Write whole = [](const QString& p, QByteArrayView b) { WriteWholeFile(p, b); };
    // A full disk refuses the first byte; one with some room takes part of the bytes and then
    // refuses the rest (a write cut short). The whole file's bytes smaller than the file
    // device's buffer reach the disk only when flushed; larger ones are written at once.
    const struct { const char* how; Write write; qsizetype size; unsigned roomKilobytes; } cases[] = {
        {"whole", whole, 100, 0},
        {"whole", whole, 20000, 0},
        {"whole", whole, 12000, 8},
        {"whole", whole, 40000, 8},
        {"append", AppendWholeRecord, 5000, 0},  // the free end of the file's last block only
        {"append", AppendWholeRecord, 40000, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.size) + " bytes, " + std::to_string(c.roomKilobytes) + " KB free");
        disk.Fill(c.roomKilobytes);
        try {
            c.write(path, QByteArray(c.size, 'x'));
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "Cannot write file \"" + path + "\". No space left on device");
        }
        EXPECT_EQ(ReadFileBytes(path), "old settings\n");
        EXPECT_EQ(Entries(dir.filePath("disk")), (QStringList{"filler", "settings.ini"}));  // no temporary file
        disk.Free();
    }
    WriteWholeFile(path, QByteArray(20000, 'y'));
    EXPECT_EQ(ReadFileBytes(path), QByteArray(20000, 'y'));
}

TEST(Files, AFolderThatTakesNoNewFileIsWrittenInPlaceOnlyWhenAskedAndKeepsTheOldFileOnFailure)
{
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("disk"), 128, 32);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString path = dir.filePath("disk/USBKestrumTest.Log");
    const QByteArray old = QByteArray(6000, '-') + "\r\n";  // two blocks
    WriteWholeFile(path, old);
    disk.Fill();
    disk.FillInodes();
    const auto expectRefused = [&](const QByteArray& bytes, IfNoTemporaryFile ifNoTemporaryFile) {
        try {
            WriteWholeFile(path, bytes, ifNoTemporaryFile);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), CannotWriteText(path, "No space left on device"));
        }
        EXPECT_EQ(ReadFileBytes(path), old);
    };
    // All or nothing: without the temporary file nothing is written.
    expectRefused("new\r\n", IfNoTemporaryFile::Fail);
    // In place, more bytes than the file's blocks and the disk take: the old bytes are put back.
    expectRefused(QByteArray(20000, 'n'), IfNoTemporaryFile::WriteInPlace);

    disk.Free();
    disk.FillInodes();  // the filler's inode too
    WriteWholeFile(path, "new\r\n", IfNoTemporaryFile::WriteInPlace);
    EXPECT_EQ(ReadFileBytes(path), "new\r\n");
    EXPECT_EQ(QDir(dir.filePath("disk")).entryList({"USBKestrumTest.Log*"}, QDir::Files | QDir::Hidden), QStringList{"USBKestrumTest.Log"});
}

TEST(Files, AWholeFileWriteToACharacterDeviceWritesToItAndLeavesItADevice)
{
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    QTemporaryDir dir;
    // A device of the test's own that does what /dev/null does, and a log sent to it by a link.
    const QString node = dir.filePath("null"), link = dir.filePath("USBKestrumTest.Log");
    if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
    ASSERT_TRUE(QFile::link(node, link));
    const struct { QString path; IfNoTemporaryFile ifNoTemporaryFile; } cases[] = {
        {link, IfNoTemporaryFile::WriteInPlace},  // the log started anew
        {node, IfNoTemporaryFile::Fail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_NO_THROW(WriteWholeFile(c.path, QByteArray(20000, 'x'), c.ifNoTemporaryFile));
        EXPECT_NO_THROW(AppendWholeRecord(c.path, "a record\r\n"));  // the log's records after its start
        EXPECT_EQ(TypeOf(node), mode_t(S_IFCHR));
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), node);
        EXPECT_EQ(Entries(dir.path()), (QStringList{"USBKestrumTest.Log", "null"}));
    }
}

TEST(Files, AWriteToAFifoOrAFolderIsRefusedAndLeavesItAsItWas)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo"), folder = dir.filePath("folder"), link = dir.filePath("link");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0) << std::strerror(errno);
    // A reader, so that a writer that opens the FIFO is not held there but seen to write into it.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    const auto nothingCame = [reader] {
        char byte = 0;
        return ::read(reader, &byte, 1) <= 0;
    };
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QFile::link(fifo, link));
    const struct { QString path; IfNoTemporaryFile ifNoTemporaryFile; } cases[] = {
        {fifo, IfNoTemporaryFile::Fail},
        {link, IfNoTemporaryFile::WriteInPlace},
        {folder, IfNoTemporaryFile::WriteInPlace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::function<void()> writes[] = {
            [&] { WriteWholeFile(c.path, "bytes\n", c.ifNoTemporaryFile); },
            [&] { AppendWholeRecord(c.path, "a record\r\n"); },
        };
        for (const auto& write : writes) {
            try {
                write();
                ADD_FAILURE() << "no error";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.Message(), "Cannot write file \"" + c.path + "\". It is not a regular file.");
            }
            EXPECT_TRUE(nothingCame());
        }
        EXPECT_EQ(TypeOf(fifo), mode_t(S_IFIFO));
        EXPECT_EQ(TypeOf(folder), mode_t(S_IFDIR));
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), fifo);
        EXPECT_EQ(Entries(dir.path()), (QStringList{"fifo", "folder", "link"}));
        EXPECT_TRUE(Entries(folder).isEmpty());
    }
    ::close(reader);
}
