#pragma once
// TProbeIDData: a probe identity chip's record, the first 173 bytes of the probe chip's
// 192-byte image, packed little-endian (encodings as in PcbRecord.h). The bench only reads
// probe records (and wipes them).
#include "PcbRecord.h"

#include <QString>
#include <QStringList>
#include <cstdint>

constexpr int ProbeRecordBytes = 173;
constexpr int ProbeImageBytes = 192;

struct TProbeIDData {
    QString EepromID;               // String[12]
    uint8_t ProbeType = 0;          // 1 = Neonate, any other value = General
    double StartDate = 0.0;         // OLE date
    double CalibationDate = 0.0;    // OLE date
    double LevelAt1k = 0.0;
    double LevelAt2k = 0.0;
    double LevelAt4k = 0.0;
    int32_t NumOfTests = 0;
    int32_t NumOfCalibrations = 0;
    int32_t NumOfCalChecks = 0;
    double LastCalCheckDate = 0.0;  // OLE date
    double LastUsedDate = 0.0;      // OLE date
    QString UserName;               // String[15]
    uint8_t Rest[75] = {};          // bytes 98..172: neither shown nor set here

    // Decodes the first 173 bytes of an image (a blank record, all $FF, decodes as zeros).
    static TProbeIDData Decode(const uint8_t* image);
};

// The probe record last decoded by the probe listing.
extern TProbeIDData ProbeRecord;

// One probe's lines of the "ID chip data" dialog. A date that is no date leaves its line out.
// A field in a block whose read failed shows NotReadText (ChipBlocks, PcbRecord.h).
QStringList ProbeListing(const QString& romId, const TProbeIDData& r, ChipBlocks failed = 0);
