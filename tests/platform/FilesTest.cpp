// The one way the program writes a whole file, on a real disk that fills up.
#include "Exceptions.h"
#include "Files.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(WholeFile, OnAFullDiskTheOldFileStaysWholeAndTheErrorIsRaised)
{
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("disk"), 64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString path = dir.filePath("disk/settings.ini");
    WriteWholeFile(path, "old settings\n");

    // Smaller than the file device's buffer (it reaches the disk only when flushed) and larger.
    for (const qsizetype size : {qsizetype(100), qsizetype(20000)}) {
        disk.Fill();
        try {
            WriteWholeFile(path, QByteArray(size, 'x'));
            ADD_FAILURE() << "no error for " << size << " bytes";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().startsWith("Cannot write file \"" + path + "\". ")) << e.what();
            EXPECT_TRUE(e.Message().contains("No space left on device")) << e.what();
        }
        EXPECT_EQ(ReadFileBytes(path), "old settings\n") << size;
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(dir.filePath("disk")).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                  (QStringList{"filler", "settings.ini"}))
            << size;
        disk.Free();
    }
    WriteWholeFile(path, QByteArray(20000, 'y'));
    EXPECT_EQ(ReadFileBytes(path), QByteArray(20000, 'y'));
}
