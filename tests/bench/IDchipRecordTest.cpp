// The identity-chip record layouts, their encodings and the listing texts.
#include "PcbRecord.h"
#include "ProbeRecord.h"
#include "TestSupport.h"

#include <QLocale>
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Copies n bytes of the image starting at offset, so that a field's bytes can be compared as a
// whole with an expected vector.
Bytes At(const uint8_t* image, int offset, size_t n) { return Bytes(image + offset, image + offset + n); }

// Builds a field as the record stores text: one length byte, then the characters. For example,
// "XY" gives {2, 'X', 'Y'}. The length is strlen cast to uint8_t.
Bytes Str(const char* text)
{
    Bytes b{uint8_t(std::strlen(text))};
    for (const char* p = text; *p; ++p) b.push_back(uint8_t(*p));
    return b;
}

// Writes raw bytes into the image at offset; the caller keeps offset plus size within the image.
void Put(uint8_t* image, int offset, const Bytes& b) { std::copy(b.begin(), b.end(), image + offset); }

// Every field gets a distinct value so that a field at the wrong offset or in the wrong byte order
// shows up. -2 checks the sign of TEUsageCount, 0x0506 and 0x1234 check byte order, and "AB\xE9"
// checks that a Latin-1 character goes into a single byte, 0xE9.
TPcbIDData SampleRecord()
{
    TPcbIDData r;
    r.ManufactureDate = 45000.25;
    r.DPFlags = 0x0506;
    r.TEFlags = 1;
    r.AmpSerialNum = "AMP-123";
    r.PcbSerialNum = "PCB456789012345";
    r.AssemblersInitials = QString::fromLatin1("AB\xE9");
    r.TestersInitials = "XY";
    r.PcbIssueNum = 0x1234;
    r.Reserved[0] = 0xAA;
    r.Reserved[1] = 0xBB;
    r.TEUsageCount = -2;
    r.DPUsageCount = 0x01020304;
    r.OSVersion = 51;
    r.OSType = 0x7701;
    r.EepromID = "EE12";
    r.KS3SerialNum = "K3";
    return r;
}
}  // namespace

// Encodes into a zeroed image, checks each field's bytes at its offset, and then decodes the image
// back. The offsets give the layout: AmpSerialNum at 12 and PcbSerialNum at 28 make a 16-byte text
// field (a length byte and up to 15 characters), and the double ManufactureDate takes bytes 0 to
// 7, least significant byte first.
TEST(PcbRecord, FieldsLieAtTheirOffsetsLittleEndian)
{
    std::array<uint8_t, PcbImageBytes> image{};
    SampleRecord().Encode(image.data());
    const struct {
        const char* field;
        int offset;
        Bytes bytes;
    } cases[] = {
        {"ManufactureDate", 0, {0x00, 0x00, 0x00, 0x00, 0x08, 0xF9, 0xE5, 0x40}},
        {"DPFlags", 8, {0x06, 0x05}},
        {"TEFlags", 10, {0x01, 0x00}},
        {"AmpSerialNum", 12, Str("AMP-123")},
        {"PcbSerialNum", 28, Str("PCB456789012345")},
        {"AssemblersInitials", 44, {3, 'A', 'B', 0xE9}},
        {"TestersInitials", 48, Str("XY")},
        {"PcbIssueNum", 52, {0x34, 0x12}},
        {"reserved", 54, {0xAA, 0xBB}},
        {"TEUsageCount", 56, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"DPUsageCount", 60, {0x04, 0x03, 0x02, 0x01}},
        {"OSVersion", 64, {51, 0}},
        {"OSType", 66, {0x01, 0x77}},
        {"EepromID", 68, Str("EE12")},
        {"KS3SerialNum", 81, Str("K3")},
    };
    // The field name is streamed so that a failing comparison names its field.
    for (const auto& c : cases) EXPECT_EQ(At(image.data(), c.offset, c.bytes.size()), c.bytes) << c.field;
    // Nothing is written past the record.
    EXPECT_EQ(At(image.data(), PcbRecordBytes, PcbImageBytes - PcbRecordBytes), Bytes(PcbImageBytes - PcbRecordBytes, 0));

    // The round trip must give back every field, including the two reserved bytes and the negative
    // usage count.
    const TPcbIDData back = TPcbIDData::Decode(image.data());
    const TPcbIDData want = SampleRecord();
    EXPECT_EQ(back.ManufactureDate, want.ManufactureDate);
    EXPECT_EQ(back.DPFlags, want.DPFlags);
    EXPECT_EQ(back.TEFlags, want.TEFlags);
    EXPECT_EQ(back.AmpSerialNum, want.AmpSerialNum);
    EXPECT_EQ(back.PcbSerialNum, want.PcbSerialNum);
    EXPECT_EQ(back.AssemblersInitials, want.AssemblersInitials);
    EXPECT_EQ(back.TestersInitials, want.TestersInitials);
    EXPECT_EQ(back.PcbIssueNum, want.PcbIssueNum);
    EXPECT_EQ(back.Reserved[0], 0xAA);
    EXPECT_EQ(back.Reserved[1], 0xBB);
    EXPECT_EQ(back.TEUsageCount, -2);
    EXPECT_EQ(back.DPUsageCount, want.DPUsageCount);
    EXPECT_EQ(back.OSVersion, want.OSVersion);
    EXPECT_EQ(back.OSType, want.OSType);
    EXPECT_EQ(back.EepromID, want.EepromID);
    EXPECT_EQ(back.KS3SerialNum, want.KS3SerialNum);
}

TEST(PcbRecord, StringsAreHeldToTheirFields)
{
    std::array<uint8_t, PcbImageBytes> image{};
    // The 'z' fill marks every byte the decoder or encoder should leave alone, so text that runs
    // over its field shows up as extra 'z's.
    image.fill('z');
    // Length bytes larger than the field: the text ends with the field.
    Put(image.data(), 12, {200, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O'});
    // EepromID runs from 68 to 80, a length byte and 12 characters, so length 13 is cut to the 12
    // characters "EEPROM-12345".
    Put(image.data(), 68, {13, 'E', 'E', 'P', 'R', 'O', 'M', '-', '1', '2', '3', '4', '5'});
    // The KS3 field runs from 81 to the record's last byte, 96. A length of 255 yields the 15 'z'
    // bytes 82 to 96 and nothing beyond them.
    Put(image.data(), 81, {255});
    const TPcbIDData r = TPcbIDData::Decode(image.data());
    EXPECT_EQ(r.AmpSerialNum, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(r.EepromID, "EEPROM-12345");
    EXPECT_EQ(r.KS3SerialNum, QString(15, 'z'));  // not one byte past the record

    // Writing: a longer text is cut to the field and the next field is untouched; a shorter
    // one leaves the rest of its field as the image held it.
    TPcbIDData w = r;
    // Twenty characters are cut to the 15 the field holds, and the length byte is written as 15,
    // not 20.
    w.AmpSerialNum = "0123456789ABCDEFGHIJ";
    // One character writes {1, 'Q'} and leaves bytes 50 and 51 as the image held them, 'z'.
    w.TestersInitials = "Q";
    w.Encode(image.data());
    EXPECT_EQ(At(image.data(), 12, 16), Bytes({15, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E'}));
    // PcbSerialNum comes from the decode above, where its length byte 'z' was clamped to 15
    // characters of 'z'. Re-encoding it writes length 15 and the same characters.
    EXPECT_EQ(At(image.data(), 28, 16), Str("zzzzzzzzzzzzzzz"));
    EXPECT_EQ(At(image.data(), 48, 4), Bytes({1, 'Q', 'z', 'z'}));
}

TEST(PcbRecord, BlankRuleCoversTheRecordBytesOnly)
{
    std::array<uint8_t, PcbImageBytes> image;
    image.fill(0xFF);
    // Filling past the record with 0x12 shows that the blank test looks only at the first
    // PcbRecordBytes bytes.
    std::fill(image.begin() + PcbRecordBytes, image.end(), uint8_t(0x12));  // beyond the record
    EXPECT_TRUE(IsBlankRecord(image.data(), PcbRecordBytes));
    // A blank record decodes to zeros and empty text rather than to 0xFF bytes read as values.
    const TPcbIDData blank = TPcbIDData::Decode(image.data());
    EXPECT_EQ(blank.ManufactureDate, 0.0);
    EXPECT_EQ(blank.DPFlags, 0);
    EXPECT_EQ(blank.AmpSerialNum, "");
    EXPECT_EQ(blank.KS3SerialNum, "");
    EXPECT_EQ(blank.TEUsageCount, 0);

    // Byte 96 is the last byte of KS3SerialNum. One non-0xFF byte makes the record not blank, so
    // every field is decoded literally: the KS3 length 0xFF is clamped to 15, giving fourteen 0xFF
    // characters followed by 0xFE.
    image[96] = 0xFE;
    EXPECT_FALSE(IsBlankRecord(image.data(), PcbRecordBytes));
    EXPECT_EQ(TPcbIDData::Decode(image.data()).KS3SerialNum, QString(14, QChar(0xFF)) + QChar(0xFE));
}

TEST(PcbRecord, ListingTexts)
{
    TPcbIDData r = SampleRecord();
    // DPFlags 2|4 gives "DP = Disabled" with both mode lines enabled, and OSType 1 lists as
    // "WinNT".
    r.DPFlags = 2 | 4;
    r.OSType = 0x0001;
    // Numbers are listed in decimal: 0x1234 becomes 4660, and 0x01020304 becomes 16909060.
    // ManufactureDate 45000.25 prints as 15/03/2023 with its time dropped. OSVersion 51 prints as
    // 5, the locale's decimal point, then 1. The mode lines keep their two spaces after '='.
    const QStringList want = {
        "ROM ID = 0123456789AB",
        "EEPROM ID = EE12",
        "ManufactureDate = 15/03/2023",
        "TE = Enabled",
        "DP = Disabled",
        "VexaClassic mode =  Enabled",
        "Vexa30 mode =  Enabled",
        "AmpSerialNum = AMP-123",
        "PcbSerialNum = PCB456789012345",
        QString::fromLatin1("AssemblersInitials = AB\xE9"),
        "TestersInitials = XY",
        "PcbIssueNum = 4660",
        "KS3/Ser. No. = K3",
        "TEUsageCount = -2",
        "DPUsageCount = 16909060",
        "OSType = WinNT",
        "OSVersion = 5" + QString(QLocale::system().decimalPoint()) + "1",
    };
    EXPECT_EQ(PcbListing("0123456789AB", r), want);

    // A manufacture date that is no date drops its line; the listing goes on.
    for (double bad : {std::nan(""), HUGE_VAL, 2958466.0, -693594.0, 1e300}) {
        r.ManufactureDate = bad;
        const QStringList lines = PcbListing("X", r);
        EXPECT_EQ(lines.size(), want.size() - 1) << bad;
        EXPECT_EQ(lines.at(2), "TE = Enabled") << bad;
    }
}

// A field that lies, wholly or in part, in a block whose read failed shows "(not read)"; a
// date there too, rather than being left out as a date no date can have.
TEST(PcbRecord, ListingMarksTheFieldsOfFailedBlocks)
{
    TPcbIDData r = SampleRecord();
    // With a date that is no date, the fully read listing has 16 lines: the usual 17 less the date
    // line.
    r.ManufactureDate = std::nan("");
    const QStringList read = PcbListing("0123456789AB", r);
    ASSERT_EQ(read.size(), 16);  // no date line
    // The failed mask has one bit per 32-byte block, bit n for block n. A field that touches a
    // failed block at all is marked; PcbSerialNum (28 to 43) spans blocks 0 and 1, so it is marked
    // in both of the first two cases.
    const struct {
        ChipBlocks failed;
        QStringList unread;  // the lines' names
    } cases[] = {
        {0b0001, {"TE", "DP", "VexaClassic mode", "Vexa30 mode", "AmpSerialNum", "PcbSerialNum"}},
        {0b0010, {"PcbSerialNum", "AssemblersInitials", "TestersInitials", "PcbIssueNum", "TEUsageCount", "DPUsageCount"}},
        {0b1000, {"KS3/Ser. No."}},  // its last byte, 96, is the only one in block 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failed);
        QStringList want;
        for (const QString& line : read) {
            // The line's name is its text up to " =", for example "TE" or "Vexa30 mode".
            const QString name = line.left(line.indexOf(" ="));
            const QString blanks = line.contains("=  ") ? "  " : " ";  // as the line has them
            want << (c.unread.contains(name) ? name + " =" + blanks + "(not read)" : line);
            // The date lies in block 0. It has no line when read, but when block 0 fails it comes
            // back as "(not read)" directly after the EEPROM ID line.
            if (name == "EEPROM ID" && c.failed & 1) want << "ManufactureDate = (not read)";
        }
        EXPECT_EQ(PcbListing("0123456789AB", r, c.failed), want);
    }
    // With all four blocks failed, the date line comes back (17 lines), and every line after the
    // ROM ID, which does not come from the record, reads "(not read)".
    const QStringList none = PcbListing("0123456789AB", r, 0b1111);
    ASSERT_EQ(none.size(), 17);
    for (const QString& line : none.mid(1)) EXPECT_TRUE(line.endsWith("= (not read)") || line.endsWith("=  (not read)")) << line.toStdString();
}

// The functional test's header: the same rule as the listing, in its four lines; a date in a
// failed block is not read, one that is no date shows nothing.
TEST(PcbRecord, RunHeaderMarksTheFieldsOfFailedBlocks)
{
    const TPcbIDData r = SampleRecord();
    // The run header packs the same fields into four lines with its own separators. Note the
    // missing comma after the EEPROM ID, the four spaces before DPUsageCount, and "VC=yes"
    // standing in for the mode lines.
    EXPECT_EQ(PcbRunHeader("0123456789AB", r, 0),
              (QStringList{"ROM ID = 0123456789AB,   EEPROM ID = EE12   ManufactureDate = 15/03/2023",
                           "TE = Enabled,   DP = Disabled,   VC=yes,   AmpSerialNum = AMP-123,   PcbSerialNum = PCB456789012345",
                           QString::fromLatin1("AssemblersInitials = AB\xE9,   TestersInitials = XY,   PcbIssueNum = 4660,   KS3/Ser. no. = K3"),
                           "TEUsageCount = -2,    DPUsageCount = 16909060,   OSType = WinNT,   OSVersion = 5" +
                               QString(QLocale::system().decimalPoint()) + "1"}));
    // Block 1 (bytes 32 to 63) touches PcbSerialNum at its end and covers the initials, the issue
    // number and both usage counts. KS3 lies in blocks 2 and 3 and stays.
    EXPECT_EQ(PcbRunHeader("0123456789AB", r, 0b0010),  // bytes 32 to 63
              (QStringList{"ROM ID = 0123456789AB,   EEPROM ID = EE12   ManufactureDate = 15/03/2023",
                           "TE = Enabled,   DP = Disabled,   VC=yes,   AmpSerialNum = AMP-123,   PcbSerialNum = (not read)",
                           "AssemblersInitials = (not read),   TestersInitials = (not read),   PcbIssueNum = (not read),   KS3/Ser. no. = K3",
                           "TEUsageCount = (not read),    DPUsageCount = (not read),   OSType = WinNT,   OSVersion = 5" +
                               QString(QLocale::system().decimalPoint()) + "1"}));
    TPcbIDData noDate = r;
    noDate.ManufactureDate = std::nan("");
    // Blocks 2 and 3 hide EepromID (68 to 80). The date is in block 0, which was read, but it is
    // NaN, so nothing follows its "= ".
    EXPECT_EQ(PcbRunHeader("ID", noDate, 0b1100).first(), "ROM ID = ID,   EEPROM ID = (not read)   ManufactureDate = ");
    // A failed block 0 marks the date "(not read)" even though its value is no date.
    EXPECT_EQ(PcbRunHeader("ID", noDate, 0b0001).first(), "ROM ID = ID,   EEPROM ID = EE12   ManufactureDate = (not read)");
}

TEST(OleDate, ConversionsAndLimits)
{
    QDateTime t;
    // An OLE date counts days from 1899-12-30, with the fraction giving the time of day. For
    // example, 45000.25 is 2023-03-15 at 06:00. For negative values the whole part picks the day
    // and the fraction still counts forward: -1.25 is 1899-12-29 at 06:00.
    const struct {
        double ole;
        QDate date;
        QTime time;
    } cases[] = {
        {0.0, {1899, 12, 30}, {0, 0}},
        {45000.25, {2023, 3, 15}, {6, 0}},
        {-1.25, {1899, 12, 29}, {6, 0}},  // before day zero the fraction still counts forward
        {-0.5, {1899, 12, 30}, {12, 0}},
        {-693593.0, {1, 1, 1}, {0, 0}},
        {2958465.5, {9999, 12, 31}, {12, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(OleToDateTime(c.ole, t)) << c.ole;
        EXPECT_EQ(t.date(), c.date) << c.ole;
        EXPECT_EQ(t.time(), c.time) << c.ole;
        // -0.5 lands on noon of day zero, which need not convert back to -0.5, so its round trip
        // is not checked.
        if (c.ole != -0.5) {
            EXPECT_EQ(DateTimeToOle(t), c.ole) << c.ole;
        }
    }
    // Limits: -693593 is 0001-01-01 and 2958465.5 is noon on 9999-12-31. One whole day beyond
    // either end, and any non-finite value, is refused.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 2958466.0, -693594.0})
        EXPECT_FALSE(OleToDateTime(bad, t)) << bad;
    // On failure OleDateToStr leaves its output text as it was. On success it writes
    // day/month/year.
    QString text = "kept";
    EXPECT_FALSE(OleDateToStr(std::nan(""), text));
    EXPECT_EQ(text, "kept");
    ASSERT_TRUE(OleDateToStr(0.0, text));
    EXPECT_EQ(text, "30/12/1899");
}

namespace {
// A probe record with every shown field set, and its bytes.
std::array<uint8_t, ProbeImageBytes> SampleProbeImage()
{
    // Layout as written here: EEPROM ID text at 0, the type byte at 13, doubles at 14, 22, 30, 38,
    // 46, 66 and 74, little-endian 32-bit counts at 54, 58 and 62, and UserName text at 82.
    std::array<uint8_t, ProbeImageBytes> image{};
    uint8_t* p = image.data();
    Put(p, 0, Str("PROBE-EE-001"));
    p[13] = 1;
    PutDouble(p + 14, 45000.0);
    PutDouble(p + 22, 45001.5);
    PutDouble(p + 30, 5.25);
    PutDouble(p + 38, -3.0);
    PutDouble(p + 46, 123.45);
    Put(p, 54, {0x07, 0x00, 0x00, 0x00});
    Put(p, 58, {0xFF, 0xFF, 0xFF, 0xFF});
    Put(p, 62, {0x00, 0x01, 0x00, 0x00});
    PutDouble(p + 66, 45002.0);
    PutDouble(p + 74, 45003.0);
    Put(p, 82, Str("Jo Bloggs"));
    // Each trailing record byte holds its own offset, so Rest[k] reads back 98 + k. Rest[74] is
    // 172, the last of the 173 record bytes.
    for (int i = 98; i < ProbeRecordBytes; ++i) p[i] = uint8_t(i);
    for (int i = ProbeRecordBytes; i < ProbeImageBytes; ++i) p[i] = 0xFF;
    return image;
}
}  // namespace

TEST(ProbeRecord, DecodesEveryFieldAndListsIt)
{
    const auto image = SampleProbeImage();
    const TProbeIDData r = TProbeIDData::Decode(image.data());
    // The count bytes decode as little-endian signed values: FF FF FF FF gives -1, and 00 01 00 00
    // gives 256.
    EXPECT_EQ(r.NumOfTests, 7);
    EXPECT_EQ(r.NumOfCalibrations, -1);
    EXPECT_EQ(r.NumOfCalChecks, 256);
    EXPECT_EQ(r.Rest[0], 98);
    EXPECT_EQ(r.Rest[74], 172);
    const QString sep = QLocale::system().decimalPoint();
    // Type 1 lists as Neonate. The levels print with at least two integer digits and one decimal:
    // 5.25 gives "05.3", -3 gives "-03.0" and 123.45 gives "123.5".
    const QStringList want = {
        "ROM ID = 060504030201",
        "EEPROM ID = PROBE-EE-001",
        "UserName = Jo Bloggs",
        "ProbeType = Neonate",
        "StartDate = 15/03/2023",
        "CalibationDate = 16/03/2023",
        "LevelAt1k = 05" + sep + "3",
        "LevelAt2k = -03" + sep + "0",
        "LevelAt4k = 123" + sep + "5",
        "NumOfTests = 7",
        "NumOfCalibrations = -1",
        "NumOfCalChecks = 256",
        "LastCalCheckDate = 17/03/2023",
        "LastUsedDate = 18/03/2023",
    };
    EXPECT_EQ(ProbeListing("060504030201", r), want);
}

TEST(ProbeRecord, TypesBadDatesAndBlank)
{
    auto image = SampleProbeImage();
    // Type bytes 0, 2 and 255 all list as General.
    for (uint8_t type : {0, 2, 255}) {
        image[13] = type;
        EXPECT_EQ(ProbeListing("", TProbeIDData::Decode(image.data())).at(3), "ProbeType = General") << int(type);
    }
    // Dates no date can have leave their lines out, the others stay.
    PutDouble(image.data() + 14, std::nan(""));
    PutDouble(image.data() + 74, 1e12);
    PutDouble(image.data() + 30, std::nan(""));
    const QStringList lines = ProbeListing("", TProbeIDData::Decode(image.data()));
    EXPECT_EQ(lines.size(), 12);
    EXPECT_FALSE(lines.join('\n').contains("StartDate"));
    EXPECT_FALSE(lines.join('\n').contains("LastUsedDate"));
    EXPECT_TRUE(lines.contains("CalibationDate = 16/03/2023"));
    EXPECT_TRUE(lines.contains("LevelAt1k = NAN"));

    // The blank test covers all 173 record bytes, the unshown ones included.
    image.fill(0xFF);
    EXPECT_EQ(TProbeIDData::Decode(image.data()).Rest[0], 0);
    // Clearing only byte 172, the last record byte, makes the record not blank: Rest then holds
    // the literal bytes 0xFF and, at Rest[74], 0.
    image[172] = 0;
    EXPECT_EQ(TProbeIDData::Decode(image.data()).Rest[0], 0xFF);
    EXPECT_EQ(TProbeIDData::Decode(image.data()).Rest[74], 0);
}

TEST(ProbeRecord, ListingMarksTheFieldsOfFailedBlocks)
{
    // Block 2 (bytes 64 to 95) touches UserName (82 to 97), the end of NumOfCalChecks (62 to 65)
    // and both dates at 66 and 74. LevelAt4k (46 to 53) lies in block 1 and is still listed.
    const QStringList lines = ProbeListing("060504030201", TProbeIDData::Decode(SampleProbeImage().data()), 0b0100);
    const QString sep = QLocale::system().decimalPoint();
    EXPECT_EQ(lines, (QStringList{
                         "ROM ID = 060504030201",
                         "EEPROM ID = PROBE-EE-001",
                         "UserName = (not read)",  // bytes 82 to 97
                         "ProbeType = Neonate",
                         "StartDate = 15/03/2023",
                         "CalibationDate = 16/03/2023",
                         "LevelAt1k = 05" + sep + "3",
                         "LevelAt2k = -03" + sep + "0",
                         "LevelAt4k = 123" + sep + "5",
                         "NumOfTests = 7",
                         "NumOfCalibrations = -1",
                         "NumOfCalChecks = (not read)",  // bytes 62 to 65
                         "LastCalCheckDate = (not read)",
                         "LastUsedDate = (not read)",
                     }));
}
