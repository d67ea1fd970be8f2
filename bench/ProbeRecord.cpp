#include "ProbeRecord.h"
#include "Formatting.h"
#include "PcbRecord.h"

#include <cmath>
#include <cstring>

TProbeIDData ProbeRecord;

namespace {
// Offsets of TProbeIDData's fields.
enum : int {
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
    oUserName = 82,
    oRest = 98,
};
static_assert(oRest + sizeof(TProbeIDData::Rest) == ProbeRecordBytes);

// A level in the format "00.0": at least two digits before the point.
QString LevelText(double v)
{
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString text = FormatFloat("0.0", v);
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
    if (IsBlankRecord(image, ProbeRecordBytes)) return r;
    r.EepromID = GetShortString(image + oEepromID, 12);
    r.ProbeType = image[oProbeType];
    r.StartDate = GetDouble(image + oStartDate);
    r.CalibationDate = GetDouble(image + oCalibationDate);
    r.LevelAt1k = GetDouble(image + oLevelAt1k);
    r.LevelAt2k = GetDouble(image + oLevelAt2k);
    r.LevelAt4k = GetDouble(image + oLevelAt4k);
    r.NumOfTests = int32_t(GetU32(image + oNumOfTests));
    r.NumOfCalibrations = int32_t(GetU32(image + oNumOfCalibrations));
    r.NumOfCalChecks = int32_t(GetU32(image + oNumOfCalChecks));
    r.LastCalCheckDate = GetDouble(image + oLastCalCheckDate);
    r.LastUsedDate = GetDouble(image + oLastUsedDate);
    r.UserName = GetShortString(image + oUserName, 15);
    std::memcpy(r.Rest, image + oRest, sizeof r.Rest);
    return r;
}

QStringList ProbeListing(const QString& romId, const TProbeIDData& r)
{
    QStringList lines;
    const auto addDate = [&lines](const QString& name, double ole) {
        QString date;
        if (OleDateToStr(ole, date)) lines << name + " = " + date;
    };
    lines << "ROM ID = " + romId;
    lines << "EEPROM ID = " + r.EepromID;
    lines << "UserName = " + r.UserName;
    lines << QString("ProbeType = ") + (r.ProbeType == 1 ? "Neonate" : "General");
    addDate("StartDate", r.StartDate);
    addDate("CalibationDate", r.CalibationDate);
    lines << "LevelAt1k = " + LevelText(r.LevelAt1k);
    lines << "LevelAt2k = " + LevelText(r.LevelAt2k);
    lines << "LevelAt4k = " + LevelText(r.LevelAt4k);
    lines << "NumOfTests = " + QString::number(r.NumOfTests);
    lines << "NumOfCalibrations = " + QString::number(r.NumOfCalibrations);
    lines << "NumOfCalChecks = " + QString::number(r.NumOfCalChecks);
    addDate("LastCalCheckDate", r.LastCalCheckDate);
    addDate("LastUsedDate", r.LastUsedDate);
    return lines;
}
