// The version-record reader against executables whose section table lies: every offset and
// size it takes from the file is checked against the file without wrapping around.
#include "TestSupport.h"
#include "VersInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <elf.h>
#include <functional>

namespace {

// A small ELF file: header, three section headers (null, names, version record) right after
// it at offset 64, then the section names and the version record. `change` edits it before it is written.
struct ElfImage {
    Elf64_Ehdr eh{};
    Elf64_Shdr sh[3]{};
    QByteArray names = QByteArray("\0.shstrtab\0.kestrum_verinfo\0", 29);
    KestrumVersionRecord record{};

    ElfImage()
    {
        std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
        eh.e_ident[EI_CLASS] = ELFCLASS64;
        eh.e_shentsize = sizeof(Elf64_Shdr);
        eh.e_shnum = 3;
        eh.e_shstrndx = 1;
        eh.e_shoff = 64;
        const uint64_t namesAt = 64 + sizeof sh;
        sh[1] = {1, SHT_STRTAB, 0, 0, namesAt, uint64_t(names.size()), 0, 0, 1, 0};
        sh[2] = {11, SHT_PROGBITS, 0, 0, namesAt + uint64_t(names.size()), sizeof record, 0, 0, 1, 0};
        std::memcpy(record.mark, "KESTRUMVERINFO1", 16);
        record.fixed.dwSignature = FixedFileInfoSignature;
        record.fixed.dwFileVersionMS = (1u << 16) | 2;
        record.fixed.dwFileVersionLS = (3u << 16) | 4;
    }
    QByteArray Bytes() const
    {
        QByteArray out(reinterpret_cast<const char*>(&eh), sizeof eh);
        out += QByteArray(reinterpret_cast<const char*>(sh), sizeof sh);
        out += names;
        out += QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
        return out;
    }
};

// What the reader makes of the image: the version, or the name of the error it raised.
std::string Read(const ElfImage& image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("prog");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return "cannot write";
    f.write(image.Bytes());
    f.close();
    try {
        return TVerInfoRes(path).GetFileVersion().toStdString();
    } catch (const ENoVerInfoError&) {
        return "ENoVerInfoError";
    } catch (const EVerInfoError&) {
        return "EVerInfoError";
    } catch (const eNoFixeVerInfo&) {
        return "eNoFixeVerInfo";
    }
}

}  // namespace

TEST(VersInfoTest, ReadsTheRecordOfAWellFormedFile) { EXPECT_EQ(Read(ElfImage()), "1.2.3.4"); }

TEST(VersInfoTest, ASectionTableThatPointsOutsideTheFileFindsNoRecord)
{
    constexpr uint64_t top = ~uint64_t(0);
    struct Case {
        const char* what;
        std::function<void(ElfImage&)> change;
    };
    const Case cases[] = {
        // A names table that claims to hold no bytes in the file still has to lie inside it.
        {"names table of type NOBITS far outside",
         [](ElfImage& e) { e.sh[1].sh_type = SHT_NOBITS; e.sh[1].sh_offset = uint64_t(1) << 40; }},
        {"names table whose offset + size wraps",
         [&](ElfImage& e) { e.sh[1].sh_offset = top - 3; e.sh[1].sh_size = 64; }},
        {"record whose offset + size wraps",
         [&](ElfImage& e) { e.sh[2].sh_offset = top - 7; e.sh[2].sh_size = 16 + sizeof(KestrumVersionRecord); }},
        {"record one byte longer than the file",
         [](ElfImage& e) { e.sh[2].sh_size += 1; }},
        // Header i of a table at 2^64 - 64 would wrap round to offset 64 (i - 1): header 0 to
        // the last bytes of the address space, headers 2 to 4 onto this image's real ones.
        {"section table offset that wraps onto real headers",
         [&](ElfImage& e) { e.eh.e_shoff = top - 63; e.eh.e_shnum = 5; e.eh.e_shstrndx = 3; }},
        {"section table beyond the end", [](ElfImage& e) { e.eh.e_shoff = 1 << 20; }},
    };
    for (const Case& c : cases) {
        ElfImage image;
        c.change(image);
        EXPECT_EQ(Read(image), "ENoVerInfoError") << c.what;
    }
}
