#pragma once
// The user-interface thread: telling whether code runs on it, and handing it work from another
// thread without waiting (the call runs when the user-interface thread next serves its
// messages; with no application object it runs at once).
#include <functional>

bool IsUiThread();
void PostToUiThread(std::function<void()> call);
