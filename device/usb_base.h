#pragma once
// tUSBbase: the device object. One operation per device command; each command waits for its
// acknowledgement byte (170) and each query for its reply, and tells whether it succeeded. A
// device error sets Status, counts in ErrorCount and goes to the error sink its owner set; the
// caller carries on. An exchange that went wrong also purges the receive queue, so the next one
// starts clean, except Go's acknowledgement: the sweeps follow it, and a purge would drop them.
// Only opening raises.
#include "Exceptions.h"
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>

class EUSBDriverError : public Exception {
public:
    using Exception::Exception;
};

// Where the device object reports a device error: the owner's choice (the main window shows a
// box; a study window's worker puts its own in place while it collects). Called with the error's
// text after Status and ErrorCount are set, on the thread that commands the unit, which carries
// on when it returns. A sink that hands the text to another thread copies what it needs: it may
// be replaced, and freed, before that thread takes it.
using DeviceErrorSink = std::function<void(const QString& text)>;

class tUSBbase {
public:
    tUSBbase();
    ~tUSBbase();  // does not close the link

    bool Opened = false;
    QString Status;  // the open's text, then the last device error's
    double FirmwareVersion = 0.0;

    // Device errors reported since creation, on any thread.
    std::atomic<int> ErrorCount{0};

    bool OpenDriver();
    void CloseDriver();
    QString GetStatus() const { return Status; }
    // Puts sink in place (none: errors only set Status and count) and returns the one it
    // replaces. Safe on any thread.
    DeviceErrorSink SetErrorSink(DeviceErrorSink sink);

    // Queries. A ROM serial query that gets no whole reply gives an empty text.
    QString GetFirmwareVersion();
    QString GetProbeID();
    QString GetProbe2ID();
    QString GetPcbID();
    QString GetUSBProductID();

    // Commands and identity-chip transfers: true when the exchange succeeded (its acknowledgement,
    // and a chip read's data bytes, came whole and right). A failure has already been reported.
    // While the link is not open nothing is sent and the result is false.
    // WriteDacRam has no acknowledgement: true when the link is open.
    bool SetRelaysChan1(uint8_t relays);
    bool SetRelaysChan2(uint8_t relays);
    bool SetAmp1PowerOn();
    bool SetAmp1PowerOff();
    bool SetAmp2PowerOn();
    bool SetAmp2PowerOff();
    bool WriteDacRam(const uint8_t* buffer, int n);
    bool SetDacRamPage(uint8_t page, uint8_t bank);
    bool SetAttenuator1(uint8_t value);
    bool SetAttenuator2(uint8_t value);
    bool SetAttenuator3(uint8_t value);
    bool SetAttenuator4(uint8_t value);
    bool SetDac1Active(bool on);
    bool SetDac2Active(bool on);
    bool SetAdcActive(bool on);
    bool SetDataLength(int32_t n);
    bool SetSweepNum(int32_t n);
    bool SetDacChanEnables(uint8_t mask);
    bool SetAdcMUX(uint8_t n);
    bool Go();
    bool Stop();
    bool SetLowPowerMode();
    bool Use25KHz();
    bool SetAdcDataLength(int32_t n);  // n div 64 in 0..255, else ERangeError and nothing sent
    bool SetAdcSweepNum(int32_t n);    // 0..255, else ERangeError
    bool SetAdcDelayCount(int32_t n);  // 0..255, else ERangeError
    bool SetAdcHPF(bool on);
    bool cmdSetAdcChanEnables(uint8_t mask);
    bool SetAdcNormalInputs();

    // Identity-chip memory: at most 32 bytes per call at a 16-bit address.
    bool ReadProbeIDData(int address, int count, uint8_t* buffer);
    bool ReadProbe2IDData(int address, int count, uint8_t* buffer);
    bool ReadPcbIDData(int address, int count, uint8_t* buffer);
    bool WriteProbeIDData(int address, int count, const uint8_t* buffer);
    bool WriteProbe2IDData(int address, int count, const uint8_t* buffer);
    bool WritePcbIDData(int address, int count, const uint8_t* buffer);

    // One read of an ADC block: how many bytes were asked for and came, and whether the block is
    // a drop-out (its last 16 bytes all zero).
    struct BlockRead {
        int32_t asked = 0;
        int32_t got = 0;
        bool dropOut = false;
        bool Whole() const { return got == asked; }
        // Whole and no drop-out: the rule of a block that may be averaged or judged.
        bool Usable() const { return Whole() && !dropOut; }
    };
    // A short block leaves the rest of buffer as it was. Blocks are read through AdcBurst
    // (AdcBurst.h), which owns the rule of a block that may be used.
    BlockRead ReadBlock(uint8_t* buffer, int32_t count);
    // The bytes one Go streams as last set up: ADC sweeps x ADC length (whole 64 frames) x 2
    // bytes a channel enabled (channels 1 and 2).
    int64_t AdcStreamBytes() const;

    static char HexDigit(int nibble);

private:
    // The ADC stream's set-up as last sent.
    int32_t adcSweeps = 0, adcLength = 0;
    uint8_t adcChannels = 0;
    std::mutex sinkLock;  // guards errorSink
    DeviceErrorSink errorSink;
    // Every device error: sets Status, counts, and hands the text to the error sink.
    void ReportError(const QString& text);
    // What an exchange's error does to the receive queue: purge it, or keep it because the
    // sweeps of the ADC stream follow the acknowledgement (Go).
    enum class AfterError { Purge, KeepStream };
    // Every exchange's error: an acknowledgement missing or wrong (a reply with a byte too many
    // shows as one), or a query's reply short. Reports it, then (Purge) purges the receive
    // queue so that the next exchange starts clean. Not for the ADC block read's short
    // count: the stream goes on after it.
    bool TransferError(const QString& text, AfterError after);  // false
    bool CheckAck(const QString& tag, AfterError after = AfterError::Purge);
    QString SignOn();
    // Sends a query and reads its reply into RxBuffer (cleared first); false, with the error
    // reported, when fewer bytes came.
    bool Query(uint8_t code, int replyLength);
    QString FirmwareReply(bool& complete);
    QString RomSerial(uint8_t code);
    bool Command(const QString& tag, std::initializer_list<uint8_t> packet, AfterError after = AfterError::Purge);
    bool ChipRead(uint8_t code, const QString& tag, int address, int count, uint8_t* buffer);
    bool ChipWrite(uint8_t code, const QString& tag, int address, int count, const uint8_t* buffer);
};
