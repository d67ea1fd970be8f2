#include "usb_base.h"
#include "D2XXUnit.h"
#include "Formatting.h"

#include <QLocale>
#include <algorithm>
#include <cstring>

namespace {
// The firmware's command codes, each packet's first byte.
namespace Code {
enum : uint8_t {
    SignOn = 0, ProbeSerial = 1, PcbSerial = 2, RelaysChan1 = 3, RelaysChan2 = 4, Amp1Power = 5,
    Amp2Power = 6, DacRamData = 7, DacRamPage = 8, Attenuator1 = 9, Attenuator2 = 10, Attenuator3 = 11,
    Attenuator4 = 12, Dac1Active = 13, Dac2Active = 14, AdcActive = 15, DataLength = 16, SweepNum = 17,
    DacChanEnables = 18, AdcMux = 19, Go = 20, Stop = 21, LowPowerMode = 22, Use25KHz = 23,
    FirmwareVersion = 25, AdcDataLength = 26, AdcSweepNum = 27, AdcDelayCount = 28, AdcHpf = 29,
    AdcChanEnables = 33, ReadProbeChip = 35, WriteProbeChip = 36, ReadPcbChip = 37, WritePcbChip = 38,
    AdcNormalInputs = 39, Probe2Serial = 41, ReadProbe2Chip = 42, WriteProbe2Chip = 43,
    LeaveProgrammingMode = 'c',
};
}  // namespace Code

const char* const UnitSerial = "XR4K7B22";
constexpr uint8_t AckByte = 170;
constexpr uint32_t ReadTimeoutMs = 500;
constexpr uint32_t WriteTimeoutMs = 500;
constexpr int MaxChipTransfer = 32;

// Blanks and control characters off both ends.
QString trimmed(const QString& s)
{
    int a = 0, b = int(s.size());
    while (a < b && s.at(a).unicode() <= ' ') ++a;
    while (b > a && s.at(b - 1).unicode() <= ' ') --b;
    return s.mid(a, b - a);
}

QString upperAscii(QString s)
{
    for (QChar& c : s)
        if (c >= 'a' && c <= 'z') c = QChar(c.unicode() - 'a' + 'A');
    return s;
}

QString rxText(int n) { return QString::fromLatin1(reinterpret_cast<const char*>(RxBuffer), n); }

double StrToFloat(const QString& text)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = locale.toDouble(text, &ok);
    if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

uint8_t checkedByte(int32_t v)
{
    if (v < 0 || v > 255) throw ERangeError();
    return uint8_t(v);
}

uint16_t checkedAddress(int address)
{
    if (address < 0 || address > 0xFFFF) throw ERangeError();
    return uint16_t(address);
}

int chipCount(int count)
{
    if (count < 0) throw ERangeError();
    return std::min(count, MaxChipTransfer);
}

// The four header bytes of an identity-chip transfer: code, address low and high byte, count
// (at most 32); returns the count.
int chipHeader(uint8_t code, int address, int count)
{
    const uint16_t a = checkedAddress(address);
    const int c = chipCount(count);
    TxBuffer[0] = code;
    TxBuffer[1] = uint8_t(a & 255);
    TxBuffer[2] = uint8_t(a >> 8);
    TxBuffer[3] = uint8_t(c);
    return c;
}
}  // namespace

tUSBbase::tUSBbase() = default;
tUSBbase::~tUSBbase() = default;

bool tUSBbase::OpenDriver()
{
    FtErrorReportEnabled = false;
    Opened = false;
    if (Open_USB_Device_By_Serial_Number(QString::fromLatin1(UnitSerial)) != 0) {
        Status = QStringLiteral("USB Device not detected!");
        return false;
    }
    Opened = true;
    UsbResetDevice();
    UsbSetTimeouts(ReadTimeoutMs, WriteTimeoutMs);

    QString reply = SignOn();
    if (reply != QLatin1String("USBPIC")) {
        UsbPurgeRx();
        UsbPurgeTx();
        reply = SignOn();
    }
    if (reply == QLatin1String("USBPIC")) {
        Status = QStringLiteral("Device present! (") + reply + ')';
        bool complete = false;
        const QString firmware = FirmwareReply(complete);
        // A unit that signs on but does not tell its firmware cannot be run.
        if (!complete) throw EUSBDriverError(Status);
        FirmwareVersion = StrToFloat(firmware);
        return true;
    }
    Status = QStringLiteral("USB Device present!, UsbPic absent, restart app!");
    if (reply == QLatin1String("PROGPIC")) {
        Status = QStringLiteral("Switch is set to programming mode, please disconnect and correct!");
        TxBuffer[0] = Code::LeaveProgrammingMode;
        UsbWrite(1);
    }
    return false;
}

QString tUSBbase::SignOn()
{
    TxBuffer[0] = Code::SignOn;
    UsbWrite(1);
    // Only what this sign-on brought counts; bytes left from an earlier exchange do not.
    std::memset(RxBuffer, 0, 7);
    UsbRead(7);
    return trimmed(upperAscii(rxText(7)));
}

void tUSBbase::CloseDriver()
{
    if (!Opened) return;
    UsbClose();
    Opened = false;
}

DeviceErrorSink tUSBbase::SetErrorSink(DeviceErrorSink sink)
{
    const std::lock_guard<std::mutex> lock(sinkLock);
    std::swap(errorSink, sink);
    return sink;
}

void tUSBbase::ReportError(const QString& text)
{
    Status = text;
    ++ErrorCount;
    DeviceErrorSink sink;
    {
        const std::lock_guard<std::mutex> lock(sinkLock);
        sink = errorSink;
    }
    // Outside the lock: a sink that shows a box runs an event loop, which may set another sink.
    if (sink) sink(text);
}

bool tUSBbase::TransferError(const QString& text, AfterError after)
{
    ReportError(text);
    if (after == AfterError::KeepStream) return false;
    // What is left of a reply that went wrong (the acknowledgement of a reply that came with
    // a byte too many, the rest of a late one) would be taken as the answer to the next
    // command, and every later exchange would be out of step with the unit. Dropped after the
    // report, so that bytes arriving while its box is open go too.
    UsbPurgeRx();
    return false;
}

bool tUSBbase::CheckAck(const QString& tag, AfterError after)
{
    const uint32_t got = UsbRead(1);
    if (got < 1) return TransferError(QStringLiteral("No ACK byte returned. (") + tag + ')', after);
    if (RxBuffer[0] != AckByte) return TransferError(QStringLiteral("Incorrect ACK data returned. (") + tag + ')', after);
    return true;
}

bool tUSBbase::Query(uint8_t code, int replyLength)
{
    TxBuffer[0] = code;
    UsbWrite(1);
    // As at the sign-on: only what this reply brought counts, never bytes of an earlier one.
    std::memset(RxBuffer, 0, size_t(replyLength));
    if (UsbRead(uint32_t(replyLength)) < uint32_t(replyLength)) {
        TransferError(QStringLiteral("Incorrect number of bytes returned."), AfterError::Purge);
        return false;
    }
    return true;
}

QString tUSBbase::GetFirmwareVersion()
{
    bool complete = false;
    return FirmwareReply(complete);
}

QString tUSBbase::FirmwareReply(bool& complete)
{
    complete = false;
    if (!Opened) return {};
    complete = Query(Code::FirmwareVersion, 5);
    QString text = trimmed(rxText(5));  // a short reply: the characters that came
    const int point = int(text.indexOf('.'));
    if (point >= 0) text[point] = DecimalSeparator();
    return text;
}

QString tUSBbase::RomSerial(uint8_t code)
{
    if (!Opened) return {};
    if (!Query(code, 6)) return {};  // no ID without a whole reply
    const QString reply = rxText(6);
    if (reply == QLatin1String("CRCerr") || reply == QLatin1String("NoChip")) return reply;
    QString hex;
    for (int i = 5; i >= 0; --i) {
        hex += QLatin1Char(HexDigit(RxBuffer[i] >> 4));
        hex += QLatin1Char(HexDigit(RxBuffer[i] & 15));
    }
    return trimmed(hex);
}

QString tUSBbase::GetProbeID() { return RomSerial(Code::ProbeSerial); }
QString tUSBbase::GetProbe2ID() { return RomSerial(Code::Probe2Serial); }
QString tUSBbase::GetPcbID() { return RomSerial(Code::PcbSerial); }

QString tUSBbase::GetUSBProductID()
{
    if (!Opened) return {};
    if (UsbReadEeprom() != 0) return {};
    return QStringLiteral("%1").arg(UsbEepromProductId(), 4, 16, QLatin1Char(' ')).toUpper();
}

bool tUSBbase::Command(const QString& tag, std::initializer_list<uint8_t> packet, AfterError after)
{
    if (!Opened) return false;
    std::copy(packet.begin(), packet.end(), TxBuffer);
    UsbWrite(uint32_t(packet.size()));
    return CheckAck(tag, after);
}

bool tUSBbase::SetRelaysChan1(uint8_t relays) { return Command("SetRelaysChan1", {Code::RelaysChan1, relays}); }
bool tUSBbase::SetRelaysChan2(uint8_t relays) { return Command("SetRelaysChan2", {Code::RelaysChan2, relays}); }
bool tUSBbase::SetAmp1PowerOn() { return Command("SetAmp1PowerOn", {Code::Amp1Power, 1}); }
bool tUSBbase::SetAmp1PowerOff() { return Command("SetAmp1PowerOff", {Code::Amp1Power, 0}); }
bool tUSBbase::SetAmp2PowerOn() { return Command("SetAmp2PowerOn", {Code::Amp2Power, 1}); }
bool tUSBbase::SetAmp2PowerOff() { return Command("SetAmp2PowerOff", {Code::Amp2Power, 0}); }

bool tUSBbase::WriteDacRam(const uint8_t* buffer, int n)
{
    if (!Opened) return false;
    TxBuffer[0] = Code::DacRamData;
    const int used = std::clamp(n, 0, 256);
    std::memcpy(TxBuffer + 1, buffer, size_t(used));
    std::memset(TxBuffer + 1 + used, 0, size_t(256 - used));
    UsbWrite(257);
    return true;
}

bool tUSBbase::SetDacRamPage(uint8_t page, uint8_t bank)
{
    return Command("SetDacRamPage", {Code::DacRamPage, uint8_t((page & 7) | ((bank & 7) << 3))});
}

bool tUSBbase::SetAttenuator1(uint8_t value) { return Command("SetAttenuator1", {Code::Attenuator1, value}); }
bool tUSBbase::SetAttenuator2(uint8_t value) { return Command("SetAttenuator2", {Code::Attenuator2, value}); }
bool tUSBbase::SetAttenuator3(uint8_t value) { return Command("SetAttenuator3", {Code::Attenuator3, value}); }
bool tUSBbase::SetAttenuator4(uint8_t value) { return Command("SetAttenuator4", {Code::Attenuator4, value}); }
bool tUSBbase::SetDac1Active(bool on) { return Command("SetDac1Active", {Code::Dac1Active, uint8_t(on ? 1 : 0)}); }
bool tUSBbase::SetDac2Active(bool on) { return Command("SetDac2Active", {Code::Dac2Active, uint8_t(on ? 1 : 0)}); }
bool tUSBbase::SetAdcActive(bool on) { return Command("SetAdcActive", {Code::AdcActive, uint8_t(on ? 1 : 0)}); }
bool tUSBbase::SetDataLength(int32_t n) { return Command("SetDataLength", {Code::DataLength, uint8_t((n / 64) & 255)}); }
bool tUSBbase::SetSweepNum(int32_t n) { return Command("SetSweepNum", {Code::SweepNum, uint8_t(n & 255)}); }
bool tUSBbase::SetDacChanEnables(uint8_t mask) { return Command("SetDacChanEnables", {Code::DacChanEnables, mask}); }
bool tUSBbase::SetAdcMUX(uint8_t n) { return Command("SetAdcMUX", {Code::AdcMux, n}); }
// The sweeps follow Go's acknowledgement: an error on it is reported, and the stream is read as
// it comes. Stop's error purges as every other command's does: the unit drops the sweeps not yet
// read before it acknowledges, so whatever is still queued then (stream bytes that were under
// way) is of no use.
bool tUSBbase::Go() { return Command("Go", {Code::Go}, AfterError::KeepStream); }
bool tUSBbase::Stop() { return Command("Stop", {Code::Stop}); }
bool tUSBbase::SetLowPowerMode() { return Command("SetLowPowerMode", {Code::LowPowerMode}); }
bool tUSBbase::Use25KHz() { return Command("Use25KHz", {Code::Use25KHz}); }

bool tUSBbase::SetAdcDataLength(int32_t n)
{
    if (!Opened) return false;
    const uint8_t units = checkedByte(n / 64);
    adcLength = units * 64;
    return Command("SetAdcDataLength", {Code::AdcDataLength, units});
}

bool tUSBbase::SetAdcSweepNum(int32_t n)
{
    if (!Opened) return false;
    adcSweeps = checkedByte(n);
    return Command("SetAdcSweepNum", {Code::AdcSweepNum, uint8_t(adcSweeps)});
}

bool tUSBbase::SetAdcDelayCount(int32_t n)
{
    if (!Opened) return false;
    return Command("SetAdcDelayCount", {Code::AdcDelayCount, checkedByte(n)});
}

bool tUSBbase::SetAdcHPF(bool on) { return Command("SetAdcHPF", {Code::AdcHpf, uint8_t(on ? 0 : 1)}); }
bool tUSBbase::cmdSetAdcChanEnables(uint8_t mask)
{
    if (Opened) adcChannels = mask;
    return Command("cmdSetAdcChanEnables", {Code::AdcChanEnables, mask});
}

int64_t tUSBbase::AdcStreamBytes() const
{
    const int channels = (adcChannels & 1) + ((adcChannels >> 1) & 1);
    return int64_t(adcSweeps) * adcLength * 2 * channels;
}

bool tUSBbase::SetAdcNormalInputs()
{
    // Older firmware has no such command: nothing to send, nothing failed.
    if (FirmwareVersion < 1.0035) return Opened;
    return Command("SetAdcNormalInputs", {Code::AdcNormalInputs});
}

bool tUSBbase::ChipRead(uint8_t code, const QString& tag, int address, int count, uint8_t* buffer)
{
    if (!Opened) return false;
    const int c = chipHeader(code, address, count);
    UsbWrite(4);
    UsbRead(uint32_t(c));
    std::memcpy(buffer, RxBuffer, size_t(c));
    return CheckAck(tag);
}

bool tUSBbase::ChipWrite(uint8_t code, const QString& tag, int address, int count, const uint8_t* buffer)
{
    if (!Opened) return false;
    const int c = chipHeader(code, address, count);
    std::memcpy(TxBuffer + 4, buffer, size_t(c));
    UsbWrite(uint32_t(c + 4));
    return CheckAck(tag);
}

bool tUSBbase::ReadProbeIDData(int address, int count, uint8_t* buffer)
{
    return ChipRead(Code::ReadProbeChip, "ReadProbeIDData()", address, count, buffer);
}
bool tUSBbase::ReadProbe2IDData(int address, int count, uint8_t* buffer)
{
    return ChipRead(Code::ReadProbe2Chip, "ReadProbe2IDData()", address, count, buffer);
}
bool tUSBbase::ReadPcbIDData(int address, int count, uint8_t* buffer)
{
    return ChipRead(Code::ReadPcbChip, "ReadPcbIDData()", address, count, buffer);
}
bool tUSBbase::WriteProbeIDData(int address, int count, const uint8_t* buffer)
{
    return ChipWrite(Code::WriteProbeChip, "WriteProbeIDData()", address, count, buffer);
}
bool tUSBbase::WriteProbe2IDData(int address, int count, const uint8_t* buffer)
{
    return ChipWrite(Code::WriteProbe2Chip, "WriteProbe2IDData()", address, count, buffer);
}
bool tUSBbase::WritePcbIDData(int address, int count, const uint8_t* buffer)
{
    return ChipWrite(Code::WritePcbChip, "WritePcbIDData()", address, count, buffer);
}

tUSBbase::BlockRead tUSBbase::ReadBlock(uint8_t* buffer, int32_t count)
{
    if (count < 0) throw ERangeError();
    BlockRead r;
    r.asked = count;
    r.got = Opened ? int32_t(UsbRead(uint32_t(count))) : 0;
    // Not a transfer error: the sweeps still stream, and the next block read takes them on.
    if (r.got != count) ReportError(QStringLiteral("Incorrect count returned, %1/%2").arg(r.got).arg(count));
    if (r.got > 0 && r.got <= count) std::memcpy(buffer, RxBuffer, size_t(r.got));
    if (r.got >= 16 && r.got <= count &&
        std::all_of(buffer + r.got - 16, buffer + r.got, [](uint8_t b) { return b == 0; }))
        r.dropOut = true;
    return r;
}

char tUSBbase::HexDigit(int nibble) { return "0123456789ABCDEF"[nibble & 15]; }
