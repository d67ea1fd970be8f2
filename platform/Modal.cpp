#include "Modal.h"

#include "Dialogs.h"

#include <QDialog>

namespace {
ModalHook modalHook;
}

int ShowModal(QDialog& window)
{
    const ModalWindowScope open;  // also while a test's hook stands in for the window
    return modalHook ? modalHook(window) : window.exec();
}

void SetModalHook(ModalHook hook) { modalHook = std::move(hook); }
