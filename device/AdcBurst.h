#pragma once
// AdcBurst: one Go of the ADC stream, its block reads in order and its Stop, and the rule of a
// block that may be used: it came whole, it is no drop-out, and it is in step with the stream.
//
// A Go whose acknowledgement failed leaves two cases that only the stream's end tells apart: a
// wrong acknowledgement byte (the stream follows in step) and a missing one (the first stream
// byte took its place, so every block is one byte out of step yet whole, and the reads of the
// whole stream bring one byte less than it holds, the last read short by it). The blocks of
// such a Go are therefore held until the stream has been asked for to its end, and handed on
// in step only when the read that reached the end came whole and the bytes missing from the
// whole stream are an even count (none included). A short read either loses whole samples, an
// even count, and leaves the stream in step, so before the last read it costs its own block
// alone; or it brings what it lacks late, first in the next read, and a late odd count puts
// every later block out of step and leaves as many bytes unread at the end, an odd count
// missing with the last read whole. When the read that reaches the end is itself short, its loss
// could hold an out-of-step stream's missing byte, and the reads cannot tell the two cases
// apart: every block of that Go is handed on, none in step. That is the one case where a short
// read costs more than its own block, and only after a failed acknowledgement. A caller that
// reads less than the whole stream cannot prove it either: its blocks are handed on at Stop,
// none of them in step.
//
// The burst adds no waits and no commands: Go, every read and Stop go out as the caller makes
// them, in its order. Blocks of an acknowledged Go are handed on at once, from the caller's
// buffer, without a copy.
#include "usb_base.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The ADC sample whose two bytes start at p: the unit sends each sample high byte first.
inline int16_t AdcSample(const uint8_t* p) { return int16_t(uint16_t((p[0] << 8) | p[1])); }

class AdcBurst {
public:
    // One kept block as its user gets it.
    struct Block {
        const uint8_t* data = nullptr;  // the block's bytes (only during the call)
        tUSBbase::BlockRead read;
        // False for a block of a Go whose acknowledgement failed when that Go's stream did not
        // prove in step (not read to its end, its last read short, or an odd count of its bytes
        // missing): its bytes may not be the samples they seem to be.
        bool inStep = true;
        bool Whole() const { return inStep && read.Whole(); }
        // Whole, no drop-out and in step: a block that may be averaged, counted or judged.
        bool Usable() const { return inStep && read.Usable(); }
    };
    using Use = std::function<void(const Block&)>;

    // Sends Go. The stream's size is the one the device object last set up (sweeps, length,
    // channels).
    explicit AdcBurst(tUSBbase& usb);
    AdcBurst(const AdcBurst&) = delete;
    AdcBurst& operator=(const AdcBurst&) = delete;
    ~AdcBurst();

    // Go's acknowledgement came right.
    bool Acknowledged() const { return acknowledged; }

    // Reads count bytes of the stream that are not used (the sweeps that settle).
    void Skip(uint8_t* buffer, int32_t count);
    // Reads a block of count bytes and hands it to use: at once after an acknowledged Go;
    // otherwise when the stream has been asked for to its end (during this call or a later
    // read), or at Stop.
    template <class F>
    void Keep(uint8_t* buffer, int32_t count, F&& use)
    {
        const tUSBbase::BlockRead r = Read(buffer, count);
        if (acknowledged) {
            use(Block{buffer, r, true});
            return;
        }
        Hold(buffer, r, Use(std::forward<F>(use)));
    }
    // Hands on the blocks still held (none in step: the stream was not read to its end), then
    // sends Stop; its result.
    bool Stop();

private:
    struct Held {
        std::vector<uint8_t> bytes;
        tUSBbase::BlockRead read;
        Use use;
    };
    tUSBbase::BlockRead Read(uint8_t* buffer, int32_t count);
    void Hold(const uint8_t* buffer, const tUSBbase::BlockRead& r, Use use);
    void Release(bool inStep);
    bool InStep() const;

    tUSBbase& usb;
    bool acknowledged = false;
    int64_t streamBytes = 0;  // what this Go streams
    int64_t asked = 0, got = 0;
    bool endWhole = false;  // the read that reached the stream's end came whole
    std::vector<Held> held;
};
