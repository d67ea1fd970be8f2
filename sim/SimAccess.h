#pragma once
// The simulated unit's own calls, beside the driver calls, for tests: what the unit received
// (the trace) and what it holds (identity-chip memory, firmware state). C linkage, so that a
// test reaches them with dlsym in the library named by USBKESTRUM_D2XX; SimAccess below does
// that for C++ tests. The trace starts empty at every open of the link.
#include "SimState.h"

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

#define KESTRUM_SIM_API __attribute__((visibility("default")))
extern "C" {
// Entries in the trace: every packet written ('W'), read of ADC data ('D', bytes: the count
// asked for, 32 bits low byte first), purge ('P', bytes: the mask), reset ('R'), close ('C')
// and unplug ('U') since the last open or clear.
KESTRUM_SIM_API int KestrumSimTraceCount(void);
// Entry `index`: its kind, its time in seconds since the open, and up to `size` of its bytes;
// returns its byte count, or -1 when there is no such entry.
KESTRUM_SIM_API int KestrumSimTraceEntry(int index, char* kind, double* seconds, unsigned char* bytes, int size);
KESTRUM_SIM_API void KestrumSimClearTrace(void);
// Identity-chip memory (0 main board, 1 probe 1, 2 probe 2): copies up to `size` bytes and
// returns the chip's size, or -1 for another chip number.
KESTRUM_SIM_API int KestrumSimChipImage(int chip, unsigned char* bytes, int size);
// Copies the firmware state of the open link into *out (size: sizeof(SimState)); 0 when closed.
KESTRUM_SIM_API int KestrumSimGetState(void* out, int size);
// Pulls the unit out: the open link ends ('U' in the trace) and every call on its handle fails
// from now on, as with a cable pulled mid-run; the next FT_OpenEx finds the unit again.
KESTRUM_SIM_API void KestrumSimUnplug(void);
}

// C++ access to the calls above in the simulated unit that the program loads.
class SimAccess {
public:
    struct Entry {
        char kind = 0;
        double seconds = 0;
        std::vector<uint8_t> bytes;
    };

    // The library named by USBKESTRUM_D2XX (or `path`); held loaded for the process.
    explicit SimAccess(const char* path = nullptr)
    {
        const char* p = path ? path : std::getenv("USBKESTRUM_D2XX");
        handle = p ? dlopen(p, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!handle) return;
        count = reinterpret_cast<decltype(count)>(dlsym(handle, "KestrumSimTraceCount"));
        entry = reinterpret_cast<decltype(entry)>(dlsym(handle, "KestrumSimTraceEntry"));
        clear = reinterpret_cast<decltype(clear)>(dlsym(handle, "KestrumSimClearTrace"));
        chip = reinterpret_cast<decltype(chip)>(dlsym(handle, "KestrumSimChipImage"));
        state = reinterpret_cast<decltype(state)>(dlsym(handle, "KestrumSimGetState"));
        unplug = reinterpret_cast<decltype(unplug)>(dlsym(handle, "KestrumSimUnplug"));
    }
    bool Loaded() const { return count && entry && clear && chip && state && unplug; }
    int TraceCount() const { return count ? count() : 0; }

    std::vector<Entry> Trace() const
    {
        std::vector<Entry> out;
        if (!Loaded()) return out;
        const int n = count();
        for (int i = 0; i < n; ++i) {
            Entry e;
            const int size = entry(i, &e.kind, &e.seconds, nullptr, 0);
            if (size < 0) break;
            e.bytes.resize(size_t(size));
            entry(i, nullptr, nullptr, e.bytes.data(), size);
            out.push_back(std::move(e));
        }
        return out;
    }
    // The packets written, in order.
    std::vector<std::vector<uint8_t>> Packets() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (Entry& e : Trace())
            if (e.kind == 'W') out.push_back(std::move(e.bytes));
        return out;
    }
    void ClearTrace() const
    {
        if (clear) clear();
    }
    std::vector<uint8_t> ChipImage(int which) const
    {
        if (!chip) return {};
        const int size = chip(which, nullptr, 0);
        if (size <= 0) return {};
        std::vector<uint8_t> out(static_cast<size_t>(size));
        chip(which, out.data(), size);
        return out;
    }
    bool State(SimState& out) const { return state && state(&out, int(sizeof out)) == 1; }
    void Unplug() const
    {
        if (unplug) unplug();
    }

private:
    void* handle = nullptr;
    int (*count)(void) = nullptr;
    int (*entry)(int, char*, double*, unsigned char*, int) = nullptr;
    void (*clear)(void) = nullptr;
    int (*chip)(int, unsigned char*, int) = nullptr;
    int (*state)(void*, int) = nullptr;
    void (*unplug)(void) = nullptr;
};
