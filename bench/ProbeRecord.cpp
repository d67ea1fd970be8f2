/*
 * Decodes a probe identity chip's record from a raw chip image into TProbeIDData at fixed byte
 * offsets, and turns a decoded record into the lines of the "ID chip data" dialog. The listing
 * takes the bitmask of blocks whose read failed and shows every field touching such a block as
 * NotReadText, so bytes a failed read left behind are never presented as chip data. Dates go
 * through the OLE date helpers of PcbRecord.h, and a date that cannot be a date drops its line.
 */
#include "ProbeRecord.h"
#include "Formatting.h"
#include "PcbRecord.h"

#include <cmath>
#include <cstring>

TProbeIDData ProbeRecord;

namespace {
// Offsets of TProbeIDData's fields.
enum : int {
    // Each offset is the previous one plus that field's width: a String[n] takes n + 1 bytes, a
    // double 8 and a count 4. EepromID (String[12]) therefore ends at 13, where ProbeType's single
    // byte sits.
    oEepromID = 0,
    oProbeType = 13,
    oStartDate = 14,
    oCalibationDate = 22,
    oLevelAt1k = 30,
    oLevelAt2k = 38,
    oLevelAt4k = 46,
    oNumOfTests = 54,
    oNumOfCalibrations = 58,
    oNumOfCalChecks = 62,
    oLastCalCheckDate = 66,
    oLastUsedDate = 74,
    // UserName is String[15], 16 bytes, so it ends at 82 + 16 = 98, where Rest begins.
    oUserName = 82,
    oRest = 98,
};
// 98 + 75 = 173, so a changed offset or Rest size that no longer fills the record exactly fails to
// compile.
static_assert(oRest + sizeof(TProbeIDData::Rest) == ProbeRecordBytes);

// A level in the format "00.0": at least two digits before the point.
QString LevelText(double v)
{
    // NaN and the infinities are named before formatting, because the digit count below needs a
    // number.
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString text = FormatFloat("0.0", v);
    // The digits are counted after a leading minus, so "5.3" gets a zero to become "05.3" and
    // "-2.5" becomes "-02.5".
    const int digitsAt = text.startsWith('-') ? 1 : 0;
    int digits = 0;
    while (digitsAt + digits < text.size() && text.at(digitsAt + digits).isDigit()) ++digits;
    if (digits < 2) text.insert(digitsAt, '0');
    return text;
}
}  // namespace

TProbeIDData TProbeIDData::Decode(const uint8_t* image)
{
    TProbeIDData r;
    // A blank image returns the default record: zero numbers, empty strings and a zeroed Rest.
    if (IsBlankRecord(image, ProbeRecordBytes)) return r;
    r.EepromID = GetShortString(image + oEepromID, 12);
    r.ProbeType = image[oProbeType];
    r.StartDate = GetDouble(image + oStartDate);
    r.CalibationDate = GetDouble(image + oCalibationDate);
    r.LevelAt1k = GetDouble(image + oLevelAt1k);
    r.LevelAt2k = GetDouble(image + oLevelAt2k);
    r.LevelAt4k = GetDouble(image + oLevelAt4k);
    // Counts are read unsigned and reinterpreted, so a stored value above 0x7FFFFFFF reads
    // negative.
    r.NumOfTests = int32_t(GetU32(image + oNumOfTests));
    r.NumOfCalibrations = int32_t(GetU32(image + oNumOfCalibrations));
    r.NumOfCalChecks = int32_t(GetU32(image + oNumOfCalChecks));
    r.LastCalCheckDate = GetDouble(image + oLastCalCheckDate);
    r.LastUsedDate = GetDouble(image + oLastUsedDate);
    r.UserName = GetShortString(image + oUserName, 15);
    std::memcpy(r.Rest, image + oRest, sizeof r.Rest);
    return r;
}

QStringList ProbeListing(const QString& romId, const TProbeIDData& r, ChipBlocks failed)
{
    QStringList lines;
    // A field's value, or NotReadText when it lies in a block whose read failed.
    const auto field = [failed](int offset, int width, const QString& value) {
        return FieldRead(failed, offset, width) ? value : NotReadText;
    };
    // A readable date whose value OleDateToStr rejects adds no line at all. A zero date is still a
    // date, 30 December 1899, and is shown.
    const auto addDate = [&lines, failed](const QString& name, int offset, double ole) {
        QString date;
        if (!FieldRead(failed, offset, 8))
            lines << name + " = " + NotReadText;
        else if (OleDateToStr(ole, date))
            lines << name + " = " + date;
    };
    lines << "ROM ID = " + romId;
    lines << "EEPROM ID = " + field(oEepromID, 13, r.EepromID);
    lines << "UserName = " + field(oUserName, 16, r.UserName);
    // Only 1 reads as Neonate; a blank record's 0 and every other value read as General.
    lines << "ProbeType = " + field(oProbeType, 1, r.ProbeType == 1 ? "Neonate" : "General");
    addDate("StartDate", oStartDate, r.StartDate);
    addDate("CalibationDate", oCalibationDate, r.CalibationDate);
    lines << "LevelAt1k = " + field(oLevelAt1k, 8, LevelText(r.LevelAt1k));
    lines << "LevelAt2k = " + field(oLevelAt2k, 8, LevelText(r.LevelAt2k));
    lines << "LevelAt4k = " + field(oLevelAt4k, 8, LevelText(r.LevelAt4k));
    lines << "NumOfTests = " + field(oNumOfTests, 4, QString::number(r.NumOfTests));
    lines << "NumOfCalibrations = " + field(oNumOfCalibrations, 4, QString::number(r.NumOfCalibrations));
    lines << "NumOfCalChecks = " + field(oNumOfCalChecks, 4, QString::number(r.NumOfCalChecks));
    addDate("LastCalCheckDate", oLastCalCheckDate, r.LastCalCheckDate);
    addDate("LastUsedDate", oLastUsedDate, r.LastUsedDate);
    return lines;
}
