#include "Files.h"
#include "Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {
EInOutError CannotWrite(const QString& path, const QString& reason) { return EInOutError(CannotWriteText(path, reason)); }

// Writes every byte to the file and flushes it; false when the file did not take them all, the
// reason then in file.errorString(). Qt reports a write that the disk cut short as a short
// count with no error ("Unknown error"), so what is left is written again: the system refuses
// that write with its reason ("No space left on device"), and Qt reports it. A flush cut short
// likewise tells why only when it is tried again.
bool WriteAll(QFileDevice& file, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    return (file.flush() || file.flush()) && file.error() == QFileDevice::NoError;
}
}  // namespace

QString NotARegularFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile()) return {};
    return QStringLiteral("\"%1\" is not a regular file.").arg(QDir::toNativeSeparators(path));
}

QString CannotWriteText(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}

void WriteWholeFile(const QString& path, QByteArrayView bytes)
{
    QSaveFile file(path);
    const auto fail = [&] {
        const QString reason = file.errorString();
        file.cancelWriting();  // the destructor then removes the temporary file
        throw CannotWrite(path, reason);
    };
    if (!file.open(QIODevice::WriteOnly)) fail();
    // A write that fits the device's buffer reaches the disk only when it is flushed, and
    // commit() does not always report a flush that failed: flush first, and commit only a file
    // that holds every byte.
    if (!WriteAll(file, bytes)) fail();
    if (!file.commit()) fail();
}

void AppendWholeRecord(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    const bool existed = file.exists();
    // Unbuffered: what write() reports is what reached the file, so a short write on a full disk
    // is seen here and not only in a close that cannot report it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    const qint64 oldSize = file.size();
    const bool written = WriteAll(file, bytes);
    QString reason = file.errorString();
    file.close();
    if (written && file.error() == QFileDevice::NoError) return;
    if (written) reason = file.errorString();

    // Nothing of the record stays.
    if (existed)
        QFile::resize(path, oldSize);
    else
        QFile::remove(path);
    throw CannotWrite(path, reason);
}
