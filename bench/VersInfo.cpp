#include "VersInfo.h"

#include <QFile>
#include <cstring>
#include <elf.h>

namespace {
// The bytes of the named section of an ELF file, or an empty array when there is none.
// readFailed is set when the file cannot be read at all.
QByteArray elfSection(const QString& fileName, const char* name, bool& readFailed)
{
    readFailed = false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) { readFailed = true; return {}; }
    const QByteArray file = f.readAll();
    if (file.size() < qsizetype(sizeof(Elf64_Ehdr))) return {};
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.constData(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return {};
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum) return {};
    const uint64_t fileSize = uint64_t(file.size());
    // Whether [offset, offset + size) lies inside the file, checked without wrapping around.
    const auto inFile = [&](uint64_t offset, uint64_t size) {
        return offset <= fileSize && size <= fileSize - offset;
    };
    // Section header i; false when it, or the bytes it claims (unless it has none), lie
    // outside the file.
    const auto header = [&](unsigned i, Elf64_Shdr& sh) {
        const uint64_t rel = uint64_t(i) * sizeof(Elf64_Shdr);  // i < 65536: cannot wrap
        if (!inFile(eh.e_shoff, rel) || !inFile(eh.e_shoff + rel, sizeof sh)) return false;
        std::memcpy(&sh, file.constData() + eh.e_shoff + rel, sizeof sh);
        return sh.sh_type == SHT_NOBITS || inFile(sh.sh_offset, sh.sh_size);
    };
    Elf64_Shdr strings;
    if (!header(eh.e_shstrndx, strings) || strings.sh_type == SHT_NOBITS) return {};
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!header(i, sh) || sh.sh_name >= strings.sh_size) continue;
        const char* n = file.constData() + strings.sh_offset + sh.sh_name;
        const size_t room = strings.sh_size - sh.sh_name;
        if (strnlen(n, room) == room || std::strcmp(n, name) != 0) continue;
        if (sh.sh_type == SHT_NOBITS) return {};
        return file.mid(qsizetype(sh.sh_offset), qsizetype(sh.sh_size));
    }
    return {};
}
}  // namespace

TVerInfoRes::TVerInfoRes(const QString& f) : fileName(f)
{
    bool readFailed = false;
    buffer = elfSection(fileName, VersionSectionName, readFailed);
    if (readFailed) throw EVerInfoError(QStringLiteral("Cannot obtain version info."));
    if (buffer.isEmpty()) throw ENoVerInfoError(QStringLiteral("No Version Info Available."));
    constexpr qsizetype markBytes = sizeof(KestrumVersionRecord::mark);
    if (buffer.size() < markBytes + qsizetype(sizeof(uint32_t)) ||
        std::memcmp(buffer.constData(), "KESTRUMVERINFO1", 15) != 0)
        throw EVerInfoError(QStringLiteral("No language info."));
    translation = reinterpret_cast<const uint32_t*>(buffer.constData() + markBytes);
    const qsizetype fixedAt = markBytes + qsizetype(sizeof(uint32_t));
    if (buffer.size() < fixedAt + qsizetype(sizeof(VSFixedFileInfo)))
        throw eNoFixeVerInfo(QStringLiteral("No fixed file info"));
    fixedInfo = reinterpret_cast<const VSFixedFileInfo*>(buffer.constData() + fixedAt);
    if (fixedInfo->dwSignature != FixedFileInfoSignature)
        throw eNoFixeVerInfo(QStringLiteral("No fixed file info"));
}

QString TVerInfoRes::GetFileVersion() const
{
    const uint32_t ms = fixedInfo->dwFileVersionMS, ls = fixedInfo->dwFileVersionLS;
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}
