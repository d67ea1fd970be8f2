/*
 * Converts the main-board record between TPcbIDData and its 97-byte image, converts OLE day-count
 * dates to and from QDateTime, and formats the record as listing lines. Numbers are stored
 * little-endian, and strings as a length byte followed by Latin-1 characters, each at a fixed
 * offset. Decode reads them all, except that an image of only 0xFF bytes decodes to a default
 * record; Encode writes them back. PcbRunHeader and PcbListing test the failed-block mask with
 * FieldRead and show any field whose bytes lie in a failed chip block as "(not read)".
 */
#include "PcbRecord.h"
#include "Formatting.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

TPcbIDData PcbRecord;

// --- field encodings ---

uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Little-endian like GetU16: p[0] is the lowest byte, so bytes 78 56 34 12 give 0x12345678.
uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

double GetDouble(const uint8_t* p)
{
    uint64_t bits = 0;
    // Assembled from p[7] down to p[0], so the image is little-endian whatever the host byte
    // order, then reinterpreted as an IEEE double.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    return std::bit_cast<double>(bits);
}

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void PutDouble(uint8_t* p, double v)
{
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(bits >> (8 * i));
}

QString GetShortString(const uint8_t* p, int n)
{
    // The length byte is capped at n, so a stored length of 200 in a 15-character field reads only
    // 15 characters.
    const int length = std::min<int>(p[0], n);
    return QString::fromLatin1(reinterpret_cast<const char*>(p + 1), length);
}

void PutShortString(uint8_t* p, int n, const QString& s)
{
    // The string is cut to n characters, and toLatin1 turns characters outside Latin-1 into '?'.
    // Bytes after the copied characters keep whatever the image held.
    const QByteArray chars = s.left(n).toLatin1();
    p[0] = uint8_t(chars.size());
    std::memcpy(p + 1, chars.constData(), size_t(chars.size()));
}

// --- OLE dates ---

namespace {
// Day 0 of OLE dates; the limits below are the day numbers of years 1 and 9999.
const QDate DayZero(1899, 12, 30);
constexpr double MsecsPerDay = 86400000.0;
constexpr double FirstDay = -693593.0;  // 1 January 0001
constexpr double LastDay = 2958465.0;   // 31 December 9999
}  // namespace

bool OleToDateTime(double ole, QDateTime& result)
{
    if (!std::isfinite(ole)) return false;
    // Uses trunc, not floor: -1.25 gives day -1 and fraction 0.25, matching the sign rule in
    // DateTimeToOle.
    const double days = std::trunc(ole);
    if (days < FirstDay || days > LastDay) return false;
    // Before day zero the fraction still counts forward from midnight (-1.25 is 06:00 on the
    // day before).
    const double ms = std::min(std::nearbyint(std::fabs(ole - days) * MsecsPerDay), MsecsPerDay - 1.0);
    // The fraction is capped one millisecond short of a day, so rounding never produces 24:00.
    result = QDateTime(DayZero.addDays(qint64(days)), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
    return true;
}

double DateTimeToOle(const QDateTime& t)
{
    const double days = double(DayZero.daysTo(t.date()));
    const double fraction = t.time().msecsSinceStartOfDay() / MsecsPerDay;
    // Negative days subtract the time, e.g. 29 December 1899 at 06:00 gives -1 - 0.25 = -1.25, the
    // inverse of OleToDateTime.
    return days >= 0 ? days + fraction : days - fraction;
}

bool OleDateToStr(double ole, QString& text)
{
    QDateTime t;
    if (!OleToDateTime(ole, t)) return false;
    text = DateToStr(t);
    return true;
}

// --- the record ---

namespace {
// Offsets of TPcbIDData's fields.
enum : int {
    oManufactureDate = 0,
    oDPFlags = 8,
    oTEFlags = 10,
    oAmpSerialNum = 12,
    oPcbSerialNum = 28,
    oAssemblersInitials = 44,
    oTestersInitials = 48,
    oPcbIssueNum = 52,
    oReserved = 54,
    oTEUsageCount = 56,
    oDPUsageCount = 60,
    oOSVersion = 64,
    oOSType = 66,
    oEepromID = 68,
    oKS3SerialNum = 81,
};
// The last field is a 15-character string plus its length byte, which ends the record at 97 bytes.
static_assert(oKS3SerialNum + 16 == PcbRecordBytes);
}  // namespace

TPcbIDData TPcbIDData::Decode(const uint8_t* image)
{
    TPcbIDData r;
    // An erased image gives a default record rather than fields decoded from 0xFF bytes.
    if (IsBlankRecord(image, PcbRecordBytes)) return r;
    r.ManufactureDate = GetDouble(image + oManufactureDate);
    r.DPFlags = GetU16(image + oDPFlags);
    r.TEFlags = GetU16(image + oTEFlags);
    r.AmpSerialNum = GetShortString(image + oAmpSerialNum, 15);
    r.PcbSerialNum = GetShortString(image + oPcbSerialNum, 15);
    r.AssemblersInitials = GetShortString(image + oAssemblersInitials, 3);
    r.TestersInitials = GetShortString(image + oTestersInitials, 3);
    r.PcbIssueNum = GetU16(image + oPcbIssueNum);
    r.Reserved[0] = image[oReserved];
    r.Reserved[1] = image[oReserved + 1];
    // Stored unsigned and read back signed: 0xFFFFFFFF becomes -1, and Encode writes -1 back as
    // 0xFFFFFFFF.
    r.TEUsageCount = int32_t(GetU32(image + oTEUsageCount));
    r.DPUsageCount = int32_t(GetU32(image + oDPUsageCount));
    r.OSVersion = GetU16(image + oOSVersion);
    r.OSType = GetU16(image + oOSType);
    r.EepromID = GetShortString(image + oEepromID, 12);
    r.KS3SerialNum = GetShortString(image + oKS3SerialNum, 15);
    return r;
}

void TPcbIDData::Encode(uint8_t* image) const
{
    PutDouble(image + oManufactureDate, ManufactureDate);
    PutU16(image + oDPFlags, DPFlags);
    PutU16(image + oTEFlags, TEFlags);
    PutShortString(image + oAmpSerialNum, 15, AmpSerialNum);
    PutShortString(image + oPcbSerialNum, 15, PcbSerialNum);
    PutShortString(image + oAssemblersInitials, 3, AssemblersInitials);
    PutShortString(image + oTestersInitials, 3, TestersInitials);
    PutU16(image + oPcbIssueNum, PcbIssueNum);
    image[oReserved] = Reserved[0];
    image[oReserved + 1] = Reserved[1];
    PutU32(image + oTEUsageCount, uint32_t(TEUsageCount));
    PutU32(image + oDPUsageCount, uint32_t(DPUsageCount));
    PutU16(image + oOSVersion, OSVersion);
    PutU16(image + oOSType, OSType);
    PutShortString(image + oEepromID, 12, EepromID);
    PutShortString(image + oKS3SerialNum, 15, KS3SerialNum);
}

const QString NotReadText = QStringLiteral("(not read)");

bool FieldRead(ChipBlocks failed, int offset, int width)
{
    // Tests every block from the one holding the field's first byte to the one holding its last
    // byte. A field straddling two blocks is therefore unread if either block failed. Blocks 32
    // and up are not tracked by the mask and count as read.
    for (int block = offset / ChipBlockBytes; block <= (offset + width - 1) / ChipBlockBytes; ++block)
        if (block < 32 && (failed >> block) & 1) return false;
    return true;
}

bool IsBlankRecord(const uint8_t* b, int n)
{
    // Any byte other than 0xFF makes the record non-blank; an n of 0 counts as blank.
    for (int i = 0; i < n; ++i)
        if (b[i] != 0xFF) return false;
    return true;
}

namespace {
// The text of a record's field in a listing: its value, or NotReadText when it lies in a block
// whose read failed.
struct FieldText {
    ChipBlocks failed;
    QString operator()(int offset, int width, const QString& value) const
    {
        return FieldRead(failed, offset, width) ? value : NotReadText;
    }
};
}  // namespace

QStringList PcbRunHeader(const QString& romId, const TPcbIDData& r, ChipBlocks failed)
{
    const FieldText field{failed};
    const auto flag = [&field](int offset, bool on, const char* set, const char* clear) {
        return field(offset, 2, QString::fromLatin1(on ? set : clear));
    };
    QString date;  // a value that is no date shows nothing
    // The result is ignored, so a value that does not convert leaves date empty.
    OleDateToStr(r.ManufactureDate, date);
    // Widths include each string's length byte, e.g. 16 for a 15-character serial, so AmpSerialNum
    // at offset 12 spans bytes 12..27. OSType passes 1, so only its first byte is tested.
    return {
        "ROM ID = " + romId + ",   EEPROM ID = " + field(oEepromID, 13, r.EepromID) +
            "   ManufactureDate = " + field(oManufactureDate, 8, date),
        "TE = " + flag(oTEFlags, r.TEFlags & 1, "Enabled", "Disabled") + ",   DP = " +
            flag(oDPFlags, r.DPFlags & 1, "Enabled", "Disabled") + ",   VC=" + flag(oDPFlags, r.DPFlags & 2, "yes", "no") +
            ",   AmpSerialNum = " + field(oAmpSerialNum, 16, r.AmpSerialNum) +
            ",   PcbSerialNum = " + field(oPcbSerialNum, 16, r.PcbSerialNum),
        "AssemblersInitials = " + field(oAssemblersInitials, 4, r.AssemblersInitials) +
            ",   TestersInitials = " + field(oTestersInitials, 4, r.TestersInitials) +
            ",   PcbIssueNum = " + field(oPcbIssueNum, 2, QString::number(r.PcbIssueNum)) +
            ",   KS3/Ser. no. = " + field(oKS3SerialNum, 16, r.KS3SerialNum),
        "TEUsageCount = " + field(oTEUsageCount, 4, QString::number(r.TEUsageCount)) +
            ",    DPUsageCount = " + field(oDPUsageCount, 4, QString::number(r.DPUsageCount)) +
            ",   OSType = " + field(oOSType, 1, (r.OSType & 1) ? "WinNT" : "Win9x") +
            ",   OSVersion = " + field(oOSVersion, 2, FormatFloat("0.0", r.OSVersion / 10.0)),
    };
}

QStringList PcbListing(const QString& romId, const TPcbIDData& r, ChipBlocks failed)
{
    const auto enabled = [](bool on) { return on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"); };
    const FieldText field{failed};
    QStringList lines;
    lines << "ROM ID = " + romId;
    lines << "EEPROM ID = " + field(oEepromID, 13, r.EepromID);
    QString date;
    // Unlike the run header, a date that was read but does not convert gives no ManufactureDate
    // line at all.
    if (!FieldRead(failed, oManufactureDate, 8))
        lines << "ManufactureDate = " + NotReadText;
    else if (OleDateToStr(r.ManufactureDate, date))
        lines << "ManufactureDate = " + date;
    lines << "TE = " + field(oTEFlags, 2, enabled(r.TEFlags & 1));
    lines << "DP = " + field(oDPFlags, 2, enabled(r.DPFlags & 1));
    // Bits 2 and 4 of DPFlags sit in the same field as DP, so all three show "(not read)"
    // together.
    lines << "VexaClassic mode =  " + field(oDPFlags, 2, enabled(r.DPFlags & 2));
    lines << "Vexa30 mode =  " + field(oDPFlags, 2, enabled(r.DPFlags & 4));
    lines << "AmpSerialNum = " + field(oAmpSerialNum, 16, r.AmpSerialNum);
    lines << "PcbSerialNum = " + field(oPcbSerialNum, 16, r.PcbSerialNum);
    lines << "AssemblersInitials = " + field(oAssemblersInitials, 4, r.AssemblersInitials);
    lines << "TestersInitials = " + field(oTestersInitials, 4, r.TestersInitials);
    lines << "PcbIssueNum = " + field(oPcbIssueNum, 2, QString::number(r.PcbIssueNum));
    lines << "KS3/Ser. No. = " + field(oKS3SerialNum, 16, r.KS3SerialNum);
    lines << "TEUsageCount = " + field(oTEUsageCount, 4, QString::number(r.TEUsageCount));
    lines << "DPUsageCount = " + field(oDPUsageCount, 4, QString::number(r.DPUsageCount));
    // Only the low bit of OSType decides the text.
    lines << "OSType = " + field(oOSType, 1, (r.OSType & 1) ? "WinNT" : "Win9x");
    // OSVersion is held in tenths, so 51 shows as 5.1.
    lines << "OSVersion = " + field(oOSVersion, 2, FormatFloat("0.0", r.OSVersion / 10.0));
    return lines;
}
