#pragma once
// TPcbIDData: the main-board identity chip's manufacture record, the first 97 bytes of the
// chip's 128-byte image, packed little-endian.
//
// Encodings shared by the identity-chip records: numbers little-endian; a date is a double
// holding an OLE Automation date (days since 30 December 1899, the time of day as the
// fraction); a String[n] field takes n + 1 bytes, a length byte then n single-byte (Latin-1)
// characters of which the first (length) count.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

constexpr int PcbRecordBytes = 97;
constexpr int PcbImageBytes = 128;
constexpr int ChipBlockBytes = 32;  // every chip transfer moves one block of this size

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
    // Writes the 97 record bytes into an image. A string writes its length byte and its
    // characters only: the bytes of its field after the text keep what the image holds.
    void Encode(uint8_t* image) const;
};

// True when the first n bytes are all $FF (a chip never written, or wiped).
bool IsBlankRecord(const uint8_t* bytes, int n);

// The main-board record last read (functional test, read and store handlers).
extern TPcbIDData PcbRecord;

// The blocks of a chip image whose read reported an error: bit b for the block at chip
// address 32·b. What such a read left in the image is not the chip's data, so a listing
// shows each field that lies in such a block, wholly or in part, with its name and
// NotReadText in place of its value.
using ChipBlocks = uint32_t;
extern const QString NotReadText;  // "(not read)"
// True when no byte of the field at [offset, offset + width) lies in a failed block.
bool FieldRead(ChipBlocks failed, int offset, int width);

// The functional test's four memo lines of the main-board record, fields of failed blocks as
// NotReadText; a manufacture date that is no date shows nothing.
QStringList PcbRunHeader(const QString& romId, const TPcbIDData& r, ChipBlocks failed);

// Reads a chip image of `bytes` bytes in blocks at addresses 0, 32, 64, ... for showing it.
// Returns the blocks whose read reported an error; each gets back the image's $FF, so that
// what the read left there is not decoded as the chip's. An error raised while reading makes
// the whole image blank (none failed). The device keeps its status text when all went well.
class tUSBbase;
using ChipRead = bool (tUSBbase::*)(int, int, uint8_t*);
ChipBlocks ReadChipImageForListing(tUSBbase& usb, ChipRead read, uint8_t* image, int bytes);

// The main-board listing of the "ID chip data" dialog. A manufacture date that is no date
// leaves its line out; one in a failed block shows NotReadText.
QStringList PcbListing(const QString& romId, const TPcbIDData& r, ChipBlocks failed = 0);

// --- field encodings, shared with the probe record ---
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
double GetDouble(const uint8_t* p);
void PutU16(uint8_t* p, uint16_t v);
void PutU32(uint8_t* p, uint32_t v);
void PutDouble(uint8_t* p, double v);
// String[n] at p (n + 1 bytes). A length byte above n is held to n.
QString GetShortString(const uint8_t* p, int n);
// Writes the length byte and at most n characters (characters outside Latin-1 become '?').
void PutShortString(uint8_t* p, int n, const QString& s);

// OLE dates. A date and time is taken as it reads, with no time zone: OleToDateTime gives it
// in Qt::UTC so that no local-time rule can shift or refuse it, and DateTimeToOle uses the
// date and time fields as they are. OleToDateTime is false for a value no date can have (not
// finite, or outside the years 1 to 9999).
bool OleToDateTime(double ole, QDateTime& result);
double DateTimeToOle(const QDateTime& t);
// The date in the short date format; false (text untouched) when OleToDateTime fails.
bool OleDateToStr(double ole, QString& text);
