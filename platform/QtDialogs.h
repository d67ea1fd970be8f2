#pragma once
// The Qt form of the Dialogs seam: Qt's message boxes and standard dialogs, shown on the
// user-interface thread (a call from another thread waits for it).
#include "Dialogs.h"

class QtDialogs : public Dialogs {
public:
    void ShowMessage(const QString& text) override;
    int MessageDlg(const QString& text, MsgType type, int buttons) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    QString OpenFileName(const QString& caption, const QString& dir, const QString& filter) override;
    QString SaveFileName(const QString& caption, const QString& dir, const QString& filter) override;
    bool PrintDialog(QPrinter& printer) override;
    bool PrinterSetup(QPrinter& printer) override;
};

// The one Qt form of the program.
QtDialogs& QtDialogsForm();
