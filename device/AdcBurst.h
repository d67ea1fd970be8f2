#pragma once
// AdcBurst: one Go of the ADC stream, its block reads in order and its Stop, and the rule of a
// block that may be used: it came whole, it is no drop-out, and it is in step with the stream.
//
// A Go whose acknowledgement failed leaves two cases that only the stream's end tells apart: a
// wrong acknowledgement byte (the stream follows in step) and a missing one (the first stream
// byte took its place, so every block is one byte out of step yet whole, and the reads of the
// whole stream bring one byte less than it holds). The blocks of such a Go are therefore held
// until the stream has been asked for to its end, and handed on in step when the bytes missing
// from the whole stream are an even count (none included): a short read loses whole samples,
// an even count, and leaves the stream in step, so it costs its own block alone; out of step
// the count is odd. When the read that reaches the stream's end is itself short, its loss
// takes an out-of-step stream's missing byte in: the counts are those of an in-step Go with that
// read short, and the Go is handed on in step. A caller that reads less than the whole stream
// cannot prove it: its blocks are handed on at Stop, none of them in step.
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
        // prove in step (an odd count of its bytes missing, or not read to its end): its bytes
        // are not the samples they seem to be.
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
    std::vector<Held> held;
};
