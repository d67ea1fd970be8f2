// The program's two ways of writing a file, on a real disk that fills up.
#include "Exceptions.h"
#include "Files.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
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
