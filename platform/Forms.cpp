/*
 * Helpers for the program's small windows: fixed border flags, centring on the screen, no default
 * button, and a key preview that filters key presses application-wide and passes those of one
 * form's window to its handler.
 */
#include "Forms.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

void SetSingleBorder(QDialog& form)
{
    form.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
}

void CentreOnScreen(QWidget& form)
{
    // A window with no screen is left where it is.
    if (const QScreen* s = form.screen()) form.move(s->availableGeometry().center() - form.rect().center());
}

void NoDefaultButton(QDialog& form)
{
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

KeyPreview::KeyPreview(QWidget* f, std::function<bool(int)> h) : QObject(f), form(f), handler(std::move(h))
{
    // The application's filter sees a key before the focused control does.
    qApp->installEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // The filter sees every widget in the application, so keys meant for other windows pass on
    // untouched.
    if (w->window() != form) return false;
    return handler(static_cast<QKeyEvent*>(event)->key());
}
