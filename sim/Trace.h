#pragma once
// What the simulated unit received: every packet written to it, each read of ADC data, and
// the purges, resets and close of the link, each with its time since the open.
#include <chrono>
#include <cstdint>
#include <vector>

struct TraceEntry {
    char kind;                   // 'W' packet, 'D' ADC block read (bytes: the count asked for,
                                 // 32 bits low byte first), 'P' purge (bytes: the mask),
                                 // 'R' reset, 'C' close, 'U' unplugged
    double seconds;              // since the link was opened
    std::vector<uint8_t> bytes;
};

class Trace {
public:
    void Restart(std::chrono::steady_clock::time_point start);
    void Clear() { entries.clear(); }
    void Add(char kind, std::chrono::steady_clock::time_point at, const uint8_t* bytes, size_t n);
    const std::vector<TraceEntry>& Entries() const { return entries; }

private:
    std::chrono::steady_clock::time_point start{};
    std::vector<TraceEntry> entries;
};
