#pragma once
// TVerInfoRes: reads the version record of an executable file. The build places the record
// (KestrumVersionRecord) in the ELF section ".kestrum_verinfo" of the program; this reader
// finds that section in the file and takes the fixed version block from it.
#include "Exceptions.h"
#include <QByteArray>
#include <QString>
#include <cstdint>

class ENoVerInfoError : public Exception { public: using Exception::Exception; };
class EVerInfoError : public Exception { public: using Exception::Exception; };
class eNoFixeVerInfo : public Exception { public: using Exception::Exception; };

// The operating system's fixed version record (52 bytes).
struct VSFixedFileInfo {
    uint32_t dwSignature;  // 0xFEEF04BD
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;
    uint32_t dwFileVersionLS;
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};
static_assert(sizeof(VSFixedFileInfo) == 52);

// What the build places in the executable: a mark, the language-and-code-page table, the
// fixed block.
struct KestrumVersionRecord {
    char mark[16];           // "KESTRUMVERINFO1"
    uint32_t translation;    // language (low 16 bits) and code page (high 16 bits)
    VSFixedFileInfo fixed;
};

inline constexpr const char* VersionSectionName = ".kestrum_verinfo";
inline constexpr uint32_t FixedFileInfoSignature = 0xFEEF04BD;

class TVerInfoRes {
public:
    explicit TVerInfoRes(const QString& fileName);  // raises the errors above
    QString GetFileVersion() const;                   // "%d.%d.%d.%d"

private:
    QString fileName;
    QByteArray buffer;                      // the whole version information
    const uint32_t* translation = nullptr;  // inside buffer
    const VSFixedFileInfo* fixedInfo = nullptr;
};
