#pragma once
// Modal windows of the program go through here: exec() in the program; in tests a hook runs
// instead (it may drive the window, then returns the result), so no test waits on a window.
// A window counts as open (ModalWindowsOpen, platform/Dialogs.h) from the call to its return,
// with the hook as with exec().
#include <functional>

class QDialog;

int ShowModal(QDialog& window);
using ModalHook = std::function<int(QDialog& window)>;
void SetModalHook(ModalHook hook);  // an empty hook: exec() again
