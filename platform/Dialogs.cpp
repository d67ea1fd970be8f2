#include "Dialogs.h"

#include <cstdio>

namespace {
// Without a window system the boxes can only be written down.
class StderrDialogs : public Dialogs {
public:
    void ShowMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    int MessageDlg(const QString& text, MsgType, int buttons) override
    {
        ShowMessage(text);
        return (buttons & mbOK) || !buttons ? mrOk : mrCancel;
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    bool PrintDialog(QPrinter&) override { return false; }
    bool PrinterSetup(QPrinter&) override { return false; }
};

StderrDialogs stderrDialogs;
Dialogs* current = nullptr;
Dialogs* fallback = nullptr;
}  // namespace

Dialogs& dialogs() { return current ? *current : fallback ? *fallback : stderrDialogs; }
void SetDialogs(Dialogs* d) { current = d; }
void SetDefaultDialogs(Dialogs* d) { fallback = d; }
