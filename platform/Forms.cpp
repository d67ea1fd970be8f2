#include "Forms.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>

namespace {
ModalHook& hook()
{
    static ModalHook h;
    return h;
}
}  // namespace

int ShowModal(QDialog& form)
{
    if (hook()) return hook()(form);
    return form.exec();
}

void SetModalHook(ModalHook h) { hook() = std::move(h); }

KeyPreview::KeyPreview(QWidget* f, std::function<bool(int)> h) : QObject(f), form(f), handler(std::move(h))
{
    // The application's filter sees a key before the focused control does.
    qApp->installEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != form) return false;
    return handler(static_cast<QKeyEvent*>(event)->key());
}
