#include "IniFile.h"
#include "Files.h"

#include <QStringDecoder>

namespace {

// A line as text: UTF-8 when its bytes are valid UTF-8 (what the program writes), else Latin-1
// (the 8-bit text of older files).
QString text(const QByteArray& line)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(line);
    return utf8.hasError() ? QString::fromLatin1(line) : s;
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// "[Name]" gives Name; anything else is not a section header.
bool sectionName(const QString& line, QString& name)
{
    const QString t = line.trimmed();
    if (!t.startsWith('[')) return false;
    const qsizetype close = t.indexOf(']');
    name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return true;
}

// "key=value" gives key; comments and lines without '=' are no keys.
bool keyName(const QString& line, QString& key)
{
    const QString t = line.trimmed();
    if (t.startsWith(';')) return false;
    const qsizetype eq = t.indexOf('=');
    if (eq < 0) return false;
    key = t.left(eq).trimmed();
    return true;
}

// The lines [begin, end) of the first section of that name after its header; begin < 0 when
// the file has no such section.
struct Range { qsizetype header = -1, begin = -1, end = -1; };

Range findSection(const QList<QByteArray>& lines, const QString& section)
{
    Range r;
    QString name;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!sectionName(text(lines[i]), name)) continue;
        if (r.begin >= 0) { r.end = i; return r; }
        if (same(name, section)) { r.header = i; r.begin = i + 1; }
    }
    if (r.begin >= 0) r.end = lines.size();
    return r;
}

qsizetype findKey(const QList<QByteArray>& lines, const Range& r, const QString& key)
{
    QString k;
    for (qsizetype i = r.begin; i >= 0 && i < r.end; ++i)
        if (keyName(text(lines[i]), k) && same(k, key)) return i;
    return -1;
}

// Decimal, "$hex" or "0x" hex, with an optional sign; false when the text is not such a number
// or does not fit 32 bits (hex numbers are taken as a 32-bit pattern, so $FFFFFFFF is -1).
bool toInteger(QString s, int& out)
{
    bool negative = false;
    if (s.startsWith('-') || s.startsWith('+')) { negative = s.front() == '-'; s.remove(0, 1); }
    int base = 10;
    if (s.startsWith('$')) { base = 16; s.remove(0, 1); }
    else if (s.startsWith("0x", Qt::CaseInsensitive)) { base = 16; s.remove(0, 2); }
    if (s.isEmpty() || !s.front().isLetterOrNumber()) return false;
    bool ok = false;
    const qulonglong v = s.toULongLong(&ok, base);
    if (!ok) return false;
    long long n;
    if (base == 16) {
        if (v > 0xFFFFFFFFull) return false;
        n = int32_t(uint32_t(v));
    } else {
        if (v > 0x80000000ull) return false;
        n = (long long)v;
    }
    if (negative) n = -n;
    if (n < INT32_MIN || n > INT32_MAX) return false;
    out = int(n);
    return true;
}

}  // namespace

TIniFile::TIniFile(const QString& f) : fileName(f)
{
    QByteArray bytes;
    try {
        WholeFileRead read = ReadWholeFile(fileName, [](qint64) { return QString(); });
        refusal = read.refusal;
        bytes = std::move(read.bytes);
    } catch (const ENoSuchFile&) {
        return;  // made by UpdateFile
    } catch (const EInOutError& e) {
        refusal = e.Message();
    }
    if (Refused()) return;
    if (!bytes.contains("\r\n") && bytes.contains('\n')) eol = "\n";
    lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the final line end
    for (QByteArray& s : lines)
        if (s.endsWith('\r')) s.chop(1);
}

void TIniFile::UpdateFile() const
{
    // What could not be read would lose every line the program does not write.
    if (Refused()) throw EInOutError(refusal);
    QByteArray bytes;
    for (const QByteArray& s : lines) bytes += s + eol;
    WriteWholeFile(fileName, bytes);
}

bool TIniFile::lookUp(const QString& section, const QString& key, QString& value) const
{
    const qsizetype i = findKey(lines, findSection(lines, section), key);
    if (i < 0) return false;
    const QString line = text(lines[i]);
    value = line.mid(line.indexOf('=') + 1).trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return true;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    QString v;
    return lookUp(section, key, v) ? v : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    QString v;
    int n = 0;
    return lookUp(section, key, v) && toInteger(v, n) ? n : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QByteArray line = (key + '=' + value).toUtf8();
    const Range r = findSection(lines, section);
    if (r.begin < 0) {
        lines << ('[' + section + ']').toUtf8() << line;
    } else if (const qsizetype i = findKey(lines, r, key); i >= 0) {
        QString k;
        keyName(text(lines[i]), k);
        lines[i] = (k + '=' + value).toUtf8();  // the key keeps its own spelling
    } else {
        qsizetype at = r.end;  // after the section's last line that is not blank
        while (at > r.begin && lines[at - 1].trimmed().isEmpty()) --at;
        lines.insert(at, line);
    }
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& section) const
{
    const Range r = findSection(lines, section);
    QString k;
    for (qsizetype i = r.begin; i >= 0 && i < r.end; ++i)
        if (keyName(text(lines[i]), k)) return true;
    return false;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    QString v;
    return lookUp(section, key, v);
}
