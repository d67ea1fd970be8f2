#pragma once
// The simulated unit's firmware behind its USB chip: takes one command packet per write,
// keeps the unit's state (SimState), queues replies and acknowledgements, and streams the ADC
// sweeps after Go, rendered one sweep at a time by the analogue path.
#include "AnalogPath.h"
#include "SimState.h"
#include "UnitDescription.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

using SimClock = std::chrono::steady_clock;

// One identity chip: its ROM serial reply and its memory.
struct IdChip {
    std::string rom;           // the 6-byte ROM serial reply (or "NoChip" / "CRCerr")
    bool fitted = true;        // false for "NoChip": reads give FF, writes are dropped
    std::vector<uint8_t> mem;  // 128 bytes (main board) or 192 (probes)
};

// The three identity chips; they outlive a session so that what was written stays.
struct IdChips {
    IdChip pcb, probe1, probe2;
    static IdChips FromDescription(const UnitDescription& unit, const std::string& descriptionDir);
};

// A run of scripted sweeps: `count` sweeps whose channel 1 reads a constant, +value and -value
// by turns, or Gaussian noise of rms value.
struct SweepScriptRun {
    long count = 0;
    char kind = 'c';  // c constant, a alternating, g Gaussian
    double value = 0;
};

class Firmware {
public:
    Firmware(const UnitDescription& unit, IdChips& chips);

    // One packet as written by the host.
    void Receive(const uint8_t* packet, size_t n, SimClock::time_point now);

    // Bytes a read can take at `now`: queued replies, then the ADC stream as far as it is due.
    size_t Available(SimClock::time_point now) const;
    // When `n` bytes will be available; time_point::max() when they never will be.
    SimClock::time_point DueTime(size_t n) const;
    // Moves up to n available bytes into out; returns the count delivered.
    size_t Take(uint8_t* out, size_t n, SimClock::time_point now);
    // The receive side of the link emptied (purge, reset).
    void DropReceived(SimClock::time_point now);

    bool Paced() const { return paced; }
    long BlockReads() const { return blockReads; }  // reads that took ADC stream bytes
    const SimState& State() const { return state; }

private:
    void Reply(const uint8_t* bytes, size_t n);
    void Reply(const std::string& text, size_t size);  // NUL-padded or cut to size
    void Ack(const std::string& command);
    void Query(const std::string& name, const std::string& text, size_t size);
    void RomSerial(const std::string& name, const IdChip& chip);
    void ChipRead(const std::string& name, const IdChip& chip, const uint8_t* p, size_t n);
    void ChipWrite(const std::string& name, IdChip& chip, const uint8_t* p, size_t n);
    void WriteDac(const uint8_t* data, size_t n);
    void StartSweeps(SimClock::time_point now);
    void EndSweeps();

    // The ADC stream.
    size_t StreamDue(SimClock::time_point now) const;  // bytes due and not yet taken
    size_t StreamTake(uint8_t* out, size_t n);          // out may be null: discard
    void RenderSweep();
    void RenderAnalog(int frames);  // one sweep of the analogue path, with the glitch faults
    void ApplySweepScript();        // a scripted sweep's channel 1, when the script reaches it

    UnitDescription unit;
    IdChips& chips;
    SimState state;
    std::unique_ptr<AnalogPath> analog;

    std::string signOn, signOnRetry, firmwareText;
    std::set<std::string> noAck, badAck, noReply;  // lower-case names
    std::set<std::string> extraByte;               // identity-chip reads that reply a byte too many
    bool paced = false;
    bool testPattern = false;
    long shortReads = 0, dropOuts = 0;
    long lateReads = 0;  // every Nth ADC block read one byte short, that byte coming in the next read
    long blockReads = 0;  // ADC block reads since the open
    long sweepsSent = 0;  // ADC sweeps rendered since the open

    // One sweep of the glitch faults (counted as sweepsSent, from 1; 0: none) and what it has.
    long glitchSweep = 0;
    double glitchOffset = 0;  // added to channel 1
    int glitchLost = 0;       // frames lost in the middle of the sweep
    int glitchRepeat = 0;     // frames repeated in the middle of the sweep
    bool glitchZero = false;  // both channels all zero
    std::vector<SweepScriptRun> sweepScript;  // the first sweeps since the open, run by run
    uint64_t scriptRng = 0;
    int signOns = 0;
    int dacWritePos = 0;
    int dacPage = 0;

    std::vector<uint8_t> replies;
    size_t replyHead = 0;

    bool streaming = false;
    SimClock::time_point goTime{};
    int sweepFrames = 0;         // frames per sweep, as set at Go
    int sweepMask = 0;           // ADC channels, as set at Go
    int frameBytes = 0;          // 2 per enabled channel
    int64_t streamTotal = 0;     // bytes of all sweeps
    int64_t streamTaken = 0;     // bytes read or dropped so far
    int sweepsRendered = 0;
    int64_t patternFrame = 0;
    std::vector<uint8_t> sweep;  // the current sweep's bytes
    size_t sweepPos = 0;
    std::vector<int16_t> ch1, ch2;
};
