#pragma once
// What the program's own windows share beyond Qt: showing a window modally through one seam, so
// that tests can drive a window that a handler creates, shows and frees without a modal loop;
// and key preview, so that a window sees the keys of its controls before they do.
#include <QObject>
#include <functional>

class QDialog;
class QWidget;

// Shows form modally and returns its result: exec(), or the hook when one is set (tests; the
// hook may show, drive and close the window, and returns the result).
int ShowModal(QDialog& form);
using ModalHook = std::function<int(QDialog&)>;
void SetModalHook(ModalHook hook);  // empty: exec() again

// A fixed single border with only the system-menu icon, as the program's small windows have.
void SetSingleBorder(QDialog& form);
// Moves a window to the middle of its screen (call when it is shown).
void CentreOnScreen(QWidget& form);

// The form's key preview: every key press meant for the form or one of its controls reaches
// handler(key) first; a key for which it returns true is consumed.
class KeyPreview : public QObject {
public:
    KeyPreview(QWidget* form, std::function<bool(int key)> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* form;
    std::function<bool(int)> handler;
};
