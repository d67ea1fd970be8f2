#include "Files.h"
#include "Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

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

enum class Target { RegularOrMissing, CharacterDevice, Other };

// What the name leads to, links followed: a whole-file write renames its temporary file over
// that, which must never happen to a device, a FIFO or anything else that is not a plain file.
Target TargetOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) return Target::RegularOrMissing;
    return S_ISCHR(st.st_mode) ? Target::CharacterDevice : Target::Other;
}

QString NotAFileReason() { return QStringLiteral("It is not a regular file."); }

// A character device (a log sent to /dev/null) takes the bytes as they come.
void WriteToDevice(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !WriteAll(file, bytes)) throw CannotWrite(path, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError) throw CannotWrite(path, file.errorString());
}

// The new bytes over the old ones, the file then cut to their length. When they do not all go
// in, the old bytes are put back (over blocks the file already has, so a full disk takes them)
// and the file cut to its old length: it is left as it was.
void WriteInPlace(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) throw CannotWrite(path, file.errorString());
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError) throw CannotWrite(path, file.errorString());
    if (file.seek(0) && WriteAll(file, bytes) && file.resize(bytes.size())) {
        file.close();
        if (file.error() != QFileDevice::NoError) throw CannotWrite(path, file.errorString());
        return;
    }
    const QString reason = file.errorString();
    if (file.seek(0) && WriteAll(file, old)) file.resize(old.size());
    throw CannotWrite(path, reason);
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

void WriteWholeFile(const QString& path, QByteArrayView bytes, IfNoTemporaryFile ifNoTemporaryFile)
{
    switch (TargetOf(path)) {
    case Target::CharacterDevice: return WriteToDevice(path, bytes);
    case Target::Other: throw CannotWrite(path, NotAFileReason());
    case Target::RegularOrMissing: break;
    }
    QSaveFile file(path);
    const auto fail = [&] {
        const QString reason = file.errorString();
        file.cancelWriting();  // the destructor then removes the temporary file
        throw CannotWrite(path, reason);
    };
    if (!file.open(QIODevice::WriteOnly)) {
        // The temporary file could not be made; the file itself may still take the bytes.
        if (ifNoTemporaryFile == IfNoTemporaryFile::WriteInPlace && QFileInfo(path).isFile()) return WriteInPlace(path, bytes);
        fail();
    }
    // A write that fits the device's buffer reaches the disk only when it is flushed, and
    // commit() does not always report a flush that failed: flush first, and commit only a file
    // that holds every byte.
    if (!WriteAll(file, bytes)) fail();
    if (!file.commit()) fail();
}

void AppendWholeRecord(const QString& path, QByteArrayView bytes)
{
    // A FIFO would hold the program in its open until a reader came, and a record appended to
    // anything else that is not a file (or a device such as /dev/null) is no record.
    if (TargetOf(path) == Target::Other) throw CannotWrite(path, NotAFileReason());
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
