#pragma once
// Every modal box and standard dialog of the program goes through one Dialogs object: the Qt
// form in the program (QtDialogs.h), a scripted form in tests (ScriptedDialogs). Calls may come
// from any thread; the Qt form shows the box on the user-interface thread and waits for it.
// This header needs Qt Core only, so the device and analysis code can report through it.
#include <QString>
#include <QStringList>

class QPrinter;

enum class MsgType { Warning, Error, Information, Confirmation, Custom };
// Button sets and results, as the message dialogs of the bench use them.
enum MsgButton { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8 };
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A plain message with one OK button (caption: the application title).
    virtual void ShowMessage(const QString& text) = 0;
    // A message box of a kind with a set of buttons (MsgButton flags); returns the ModalResult.
    virtual int MessageDlg(const QString& text, MsgType type, int buttons) = 0;
    // An input box; true and the edited text in value on OK, false (value untouched) on Cancel.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
    // File dialogs; the chosen path, or empty on Cancel.
    virtual QString OpenFileName(const QString& caption, const QString& dir, const QString& filter) = 0;
    virtual QString SaveFileName(const QString& caption, const QString& dir, const QString& filter) = 0;
    // The print dialog and the printer set-up dialog on a printer; false on Cancel.
    virtual bool PrintDialog(QPrinter& printer) = 0;
    virtual bool PrinterSetup(QPrinter& printer) = 0;
};

// The dialogs in use: the one set by SetDialogs (tests), else the default one (the program
// sets the Qt form, platform/QtDialogs.h), else a stand-in that only writes to stderr and
// answers OK or Cancel. Each call through dialogs() counts as an open modal window until it
// returns (below), whichever form answers it.
Dialogs& dialogs();
void SetDialogs(Dialogs* d);         // nullptr: the default again (not owned)
void SetDefaultDialogs(Dialogs* d);  // not owned

// The modal windows open at this moment: every box and dialog of dialogs() while its call lasts
// and every window shown through ShowModal (platform/Modal.h), in the program and in tests
// alike (a scripted answer or a modal hook counts as its window). Any thread may ask; the main
// window's loop timer starts no run while one is open.
int ModalWindowsOpen();

// Counts one modal window as open for its scope (the two seams above use it).
class ModalWindowScope {
public:
    ModalWindowScope();
    ~ModalWindowScope();
    ModalWindowScope(const ModalWindowScope&) = delete;
    ModalWindowScope& operator=(const ModalWindowScope&) = delete;
};
