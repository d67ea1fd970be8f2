/*
 * Routes every modal box through one object: dialogs() always hands out countingDialogs, which
 * counts an open modal window for the length of each call and forwards the call to target().
 * target() picks the form set by SetDialogs, else the one set by SetDefaultDialogs, else the
 * stderr writer. The pointers are not owned, and the counter is atomic so that any thread may read
 * it.
 */
#include "Dialogs.h"

#include <atomic>
#include <cstdio>

namespace {
// Without a window system the boxes can only be written down.
class StderrDialogs : public Dialogs {
public:
    void ShowMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    int MessageDlg(const QString& text, MsgType, int buttons) override
    {
        ShowMessage(text);
        // OK, or no buttons at all, gives mrOk; any other set gives mrCancel. For example,
        // mbYes|mbNo (12) has no mbOK bit, so it gives mrCancel (2).
        return (buttons & mbOK) || !buttons ? mrOk : mrCancel;
    }
    // Each query answers as if cancelled: false with the value untouched, an empty path, or false.
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    bool PrintDialog(QPrinter&) override { return false; }
    bool PrinterSetup(QPrinter&) override { return false; }
};

StderrDialogs stderrDialogs;
Dialogs* current = nullptr;
Dialogs* fallback = nullptr;
std::atomic<int> modalWindows{0};

// The form is chosen again on each call, so a later SetDialogs takes effect from the next box.
Dialogs& target() { return current ? *current : fallback ? *fallback : stderrDialogs; }

// What dialogs() hands out: each call counts as an open modal window while the form in use
// answers it.
class CountingDialogs : public Dialogs {
public:
    void ShowMessage(const QString& text) override
    {
        // The scope counts the window before forwarding and uncounts it on return or on a throw,
        // so the count stays right even when a form throws.
        ModalWindowScope open;
        target().ShowMessage(text);
    }
    int MessageDlg(const QString& text, MsgType type, int buttons) override
    {
        ModalWindowScope open;
        return target().MessageDlg(text, type, buttons);
    }
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override
    {
        ModalWindowScope open;
        return target().InputQuery(caption, prompt, value);
    }
    QString OpenFileName(const QString& caption, const QString& dir, const QString& filter) override
    {
        ModalWindowScope open;
        return target().OpenFileName(caption, dir, filter);
    }
    QString SaveFileName(const QString& caption, const QString& dir, const QString& filter) override
    {
        ModalWindowScope open;
        return target().SaveFileName(caption, dir, filter);
    }
    bool PrintDialog(QPrinter& printer) override
    {
        ModalWindowScope open;
        return target().PrintDialog(printer);
    }
    bool PrinterSetup(QPrinter& printer) override
    {
        ModalWindowScope open;
        return target().PrinterSetup(printer);
    }
};

CountingDialogs countingDialogs;
}  // namespace

Dialogs& dialogs() { return countingDialogs; }
void SetDialogs(Dialogs* d) { current = d; }
void SetDefaultDialogs(Dialogs* d) { fallback = d; }

int ModalWindowsOpen() { return modalWindows.load(); }
ModalWindowScope::ModalWindowScope() { ++modalWindows; }
ModalWindowScope::~ModalWindowScope() { --modalWindows; }
