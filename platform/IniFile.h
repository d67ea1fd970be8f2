#pragma once
// The settings file in the Windows profile format: plain "key=value" lines under "[Section]"
// headers, names compared without regard to case, values taken as they stand (trimmed).
// Every write goes to the file at once and keeps all other sections, keys and lines.
#include <QString>
#include <QStringList>

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    QString FileName() const { return fileName; }
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;  // decimal or $hex
    bool ReadBool(const QString& section, const QString& key, bool def) const;   // 0 false, other true
    void WriteString(const QString& section, const QString& key, const QString& value);  // EInOutError
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);  // "1" / "0"
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

private:
    QString fileName;
};
