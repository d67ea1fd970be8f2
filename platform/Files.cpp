#include "Files.h"
#include "Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {
EInOutError CannotWrite(const QString& path, const QString& reason) { return EInOutError(CannotWriteText(path, reason)); }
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
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError)
        fail();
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
    const bool written = file.write(bytes.data(), bytes.size()) == bytes.size();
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
