/*
 * Sleeps and reads the clock, or calls a test's hook instead when one is set; an empty hook brings
 * back the real one.
 */
#include "Sleep.h"
#include <chrono>
#include <thread>

namespace {
SleepHook sleepHook;
ClockHook clockHook;
}

void Sleep(unsigned ms)
{
    if (sleepHook) { sleepHook(ms); return; }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetSleepHook(SleepHook hook) { sleepHook = std::move(hook); }

QDateTime Now() { return clockHook ? clockHook() : QDateTime::currentDateTime(); }

void SetClockHook(ClockHook hook) { clockHook = std::move(hook); }
