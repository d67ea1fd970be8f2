#include "Files.h"

#include <QDir>
#include <QFileInfo>

QString NotARegularFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile()) return {};
    return QStringLiteral("\"%1\" is not a regular file.").arg(QDir::toNativeSeparators(path));
}
