#include "Modal.h"

#include <QDialog>

namespace {
ModalHook modalHook;
}

int ShowModal(QDialog& window) { return modalHook ? modalHook(window) : window.exec(); }

void SetModalHook(ModalHook hook) { modalHook = std::move(hook); }
