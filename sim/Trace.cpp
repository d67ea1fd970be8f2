/*
 * Restart empties the trace and sets its zero time; Add stores each entry with its seconds since
 * then and a copy of its bytes.
 */
#include "Trace.h"

void Trace::Restart(std::chrono::steady_clock::time_point s)
{
    start = s;
    entries.clear();
}

void Trace::Add(char kind, std::chrono::steady_clock::time_point at, const uint8_t* bytes, size_t n)
{
    entries.push_back({kind, std::chrono::duration<double>(at - start).count(), std::vector<uint8_t>(bytes, bytes + n)});
}
