#include "ZeltUtils.h"
#include "Exceptions.h"
#include <QFile>

void WriteLineToFile(const QString& FileName, const QString& Line, bool Append)
{
    if (FileName.isEmpty()) return;
    QFile f(FileName);
    const QIODevice::OpenMode mode =
        Append && f.exists() ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!f.open(mode))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, f.errorString()));
    const QByteArray bytes = Line.toLocal8Bit() + "\r\n";
    if (f.write(bytes) != bytes.size())
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, f.errorString()));
    f.close();
}
