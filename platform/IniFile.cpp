#include "IniFile.h"
// Written with the platform layer.
TIniFile::TIniFile(const QString& f) : fileName(f) {}
QString TIniFile::ReadString(const QString&, const QString&, const QString& def) const { return def; }
int TIniFile::ReadInteger(const QString&, const QString&, int def) const { return def; }
bool TIniFile::ReadBool(const QString&, const QString&, bool def) const { return def; }
void TIniFile::WriteString(const QString&, const QString&, const QString&) {}
void TIniFile::WriteInteger(const QString&, const QString&, int) {}
void TIniFile::WriteBool(const QString&, const QString&, bool) {}
bool TIniFile::SectionExists(const QString&) const { return false; }
bool TIniFile::ValueExists(const QString&, const QString&) const { return false; }
