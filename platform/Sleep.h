#pragma once
// Waits and the clock go through here, so tests run without real waits and at a fixed time.
#include <QDateTime>
#include <functional>

// Waits ms milliseconds (the hook, when one is set, decides instead).
void Sleep(unsigned ms);
using SleepHook = std::function<void(unsigned ms)>;
void SetSleepHook(SleepHook hook);  // an empty hook restores real waits

// The current local date and time (the hook, when one is set, decides instead).
QDateTime Now();
using ClockHook = std::function<QDateTime()>;
void SetClockHook(ClockHook hook);
