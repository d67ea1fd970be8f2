#pragma once
// The settings file in the Windows profile format: plain "key=value" lines under "[Section]"
// headers, names compared without regard to case, values taken as they stand (trimmed; a value
// wrapped in matching double or single quotes loses them). Each line is kept as the bytes it was
// read as, so every byte of what the program does not touch comes back unchanged; a line reads
// as UTF-8 when its bytes are valid UTF-8 and as Latin-1 (the 8-bit text of older files)
// otherwise, and a line the program writes is UTF-8, so a value reads back as it was written.
// The file is read once, when the object is made; writes change the object's copy and keep all
// other sections, keys, comments and lines in their order (a new key goes at the end of its
// section, a new section at the end of the file), and UpdateFile puts the copy in place of the
// file in one step. The file keeps its own line ends (a new file gets CRLF). A missing file
// reads as empty. The file is read as every whole file is (ReadWholeFile): a name that leads to
// no regular file (a FIFO is never opened), a file that cannot be read or one that another
// program keeps changing while it is read ("... It changed while it was read.") is refused; the
// object then reads as empty, Refusal() says why, and UpdateFile never writes over that file.
#include <QString>
#include <QByteArray>
#include <QList>

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    QString FileName() const { return fileName; }
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;  // decimal, $hex or 0x hex; def when not a number
    bool ReadBool(const QString& section, const QString& key, bool def) const;   // 0 false, other true; def when not a number
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);  // "1" / "0"
    // Replaces the file with the object's copy, atomically (the old file stays whole when the
    // new one cannot be written). EInOutError when it cannot be written, and, writing nothing,
    // with the refusal's text when the file was refused.
    void UpdateFile() const;
    // Why the file was refused when it was read ("Cannot open file "<path>". It is not a regular
    // file.", "Cannot open file "<path>". Permission denied", ...); empty when it was read or is
    // missing.
    QString Refusal() const { return refusal; }
    bool Refused() const { return !refusal.isEmpty(); }
    bool SectionExists(const QString& section) const;  // true when it holds at least one key
    bool ValueExists(const QString& section, const QString& key) const;

private:
    bool lookUp(const QString& section, const QString& key, QString& value) const;

    QString fileName;
    QString refusal;
    QList<QByteArray> lines;    // the file's lines, as bytes, without their line ends
    QByteArray eol = "\r\n";    // the file's own line end, CRLF for a new file
};
