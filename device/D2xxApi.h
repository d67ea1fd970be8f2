#pragma once
// The USB driver library's calls as the bench uses them: handle, status, flags and the
// configuration record that FT_EE_Read fills (its current form). Shared by the
// loader and by the simulated unit, which exports the same calls.
#include <cstdint>

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;  // 0 is success

constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr uint32_t FT_PURGE_RX = 1;
constexpr uint32_t FT_PURGE_TX = 2;

// The configuration record of FT_EE_Read in the library's current form. It opens with two
// signature words and the record's version; the fields the bench uses follow, and the rest of
// the record (power, flags, the chip-specific settings of later versions) after them. The
// library may write all of it, so a caller hands it a zeroed area of ProgramDataAreaBytes that
// starts with this head. A record without the signatures is refused as a bad argument.
constexpr uint32_t FT_PROGRAM_DATA_SIGNATURE1 = 0x00000000;
constexpr uint32_t FT_PROGRAM_DATA_SIGNATURE2 = 0xFFFFFFFF;
constexpr uint32_t FT_PROGRAM_DATA_VERSION = 5;  // the newest form the bench offers
constexpr int ProgramDataAreaBytes = 1024;       // more than the whole current record
constexpr int ProgramDataStringBytes = 64;       // each of the four string buffers

struct FtProgramData {
    uint32_t Signature1;
    uint32_t Signature2;
    uint32_t Version;
    uint16_t VendorId;
    uint16_t ProductId;
    char* Manufacturer;
    char* ManufacturerId;
    char* Description;
    char* SerialNumber;
    // ... the rest of the record
};
