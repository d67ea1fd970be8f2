// Fail dumps and raw captures: the ".dump" and ".raw" files of the FailDump folder tree.
//
// A ".dump" is the data a failed step judged, written as it lies in memory (256 signed 16-bit
// levels, or the attenuator step's 90 signed 32-bit levels), little-endian, no header. A ".raw"
// is RawStream: one 1024-byte block per accepted sweep of channel 1 (512 little-endian samples),
// the stream sized in advance so its tail stays zero when fewer blocks came. Neither writer
// creates folders: a missing sub-folder means no file. Both write a file in one step, so a file
// is there whole or not at all (a full disk leaves no cut-off file).
#include "main.h"

#include "Exceptions.h"
#include "Files.h"
#include "Formatting.h"
#include "Sleep.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "dumps are written as the data lies in memory");

namespace {

QString DumpFolder(const QString& subFolder) { return AppDir + DumpFolderName + '/' + subFolder; }

bool FolderExists(const QString& folder) { return QFileInfo(folder).isDir(); }

// folder/stem.ext, or folder/stem (2).ext, (3), ... when that name is taken: two dumps of one
// kind within the same second both stay (the gain step writes two).
QString FreeDatedPath(const QString& folder, const QString& stem, const QString& ext)
{
    QString path = folder + '/' + stem + ext;
    for (int n = 2; QFileInfo::exists(path); ++n) path = folder + '/' + stem + QStringLiteral(" (%1)").arg(n) + ext;
    return path;
}

// Writes the file whole in place of any file of that name; an empty text, or what went wrong.
QString WriteDumpFile(const QString& path, const char* data, qint64 size)
{
    try {
        WriteWholeFile(path, QByteArrayView(data, size));
    } catch (const EInOutError& e) {
        return e.Message();
    }
    return {};
}

}  // namespace

QFileInfoList DumpFiles(const QString& subFolder)
{
    QFileInfoList files = QDir(DumpFolder(subFolder)).entryInfoList({QStringLiteral("*.dump")}, QDir::Files | QDir::Hidden, QDir::Name);
    // The listing's filter keeps a link to a device, so each entry is looked at.
    files.removeIf([](const QFileInfo& f) { return !f.isFile(); });
    return files;
}

void TForm1::ReportDumpError(const QString& error) { MemoAdd("Dump not written: " + error); }

void TForm1::SaveFailDump(const QString& subFolder, const void* data, int32_t count)
{
    const QString folder = DumpFolder(subFolder);
    if (!FolderExists(folder)) return;
    // A dump that cannot be written is missing, and the memo (so the run's log record) says so;
    // the run goes on.
    const QString path = FreeDatedPath(folder, DumpFileStamp(Now()), QStringLiteral(".dump"));
    const QString error = WriteDumpFile(path, static_cast<const char*>(data), std::max<int32_t>(count, 0));
    if (!error.isEmpty()) ReportDumpError(error);
}

void TForm1::RawCaptureBegin(int64_t preSize)
{
    RawStream->close();
    RawStream->setData(QByteArray(qsizetype(preSize), '\0'));
    RawStream->open(QIODevice::ReadWrite);
    RawStream->seek(0);
}

void TForm1::RawCaptureAdd()
{
    char block[1024];
    for (int i = 1; i <= 512; ++i) qToLittleEndian<int16_t>(AdcData1[i], block + 2 * (i - 1));
    RawStream->write(block, sizeof block);
}

QString TForm1::RawCaptureSave(const QString& subFolder, const QString& fileName)
{
    const QString folder = DumpFolder(subFolder);
    if (!FolderExists(folder)) return {};
    const QString path = fileName.isEmpty() ? FreeDatedPath(folder, DumpFileStamp(Now()), QStringLiteral(".raw"))
                                            : folder + '/' + fileName;
    const QByteArray& bytes = RawStream->data();
    return WriteDumpFile(path, bytes.constData(), bytes.size());
}
