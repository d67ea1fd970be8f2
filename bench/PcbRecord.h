#pragma once
// TPcbIDData: the main-board identity chip's manufacture record, the first 97 bytes of the
// chip's 128-byte image, packed little-endian.
#include <QString>
#include <cstdint>

constexpr int PcbRecordBytes = 97;
constexpr int PcbImageBytes = 128;

struct TPcbIDData {
    double ManufactureDate = 0.0;  // OLE date
    uint16_t DPFlags = 0;          // bit 0 DP enabled, bit 1 VexaClassic, bit 2 Vexa30
    uint16_t TEFlags = 0;          // bit 0 TE enabled
    QString AmpSerialNum;          // String[15]
    QString PcbSerialNum;          // String[15]
    QString AssemblersInitials;    // String[3]
    QString TestersInitials;       // String[3]
    uint16_t PcbIssueNum = 0;
    uint8_t Reserved[2] = {0, 0};  // bytes 54..55, carried unchanged
    int32_t TEUsageCount = 0;
    int32_t DPUsageCount = 0;
    uint16_t OSVersion = 0;        // times 10
    uint16_t OSType = 0;           // bit 0 of byte 66: WinNT; byte 67 carried unchanged
    QString EepromID;              // String[12]
    QString KS3SerialNum;          // String[15]

    // Decodes the first 97 bytes of an image (a blank record, all $FF, decodes as zeros).
    static TPcbIDData Decode(const uint8_t* image);
    // Writes the 97 record bytes into an image.
    void Encode(uint8_t* image) const;
};

// True when the first n bytes are all $FF (a chip never written, or wiped).
bool IsBlankRecord(const uint8_t* bytes, int n);

// The main-board record last read (functional test, read and store handlers).
extern TPcbIDData PcbRecord;
