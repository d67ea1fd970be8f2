#pragma once
// The scripted form of the Dialogs seam for tests: records every call in Log, in order, and
// answers from queues (the default answer when a queue is empty). Installs itself while alive.
#include "Dialogs.h"
#include <QStringList>
#include <deque>
#include <functional>
#include <mutex>

class ScriptedDialogs : public Dialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // "ShowMessage: <text>", "MessageDlg: <text>", "InputQuery: <caption>|<prompt>|<preset>",
    // "OpenFileName: <caption>|<dir>|<filter>",
    // "SaveFileName: <caption>|<dir>|<filter>", "PrintDialog", "PrinterSetup".
    QStringList Log;
    QStringList Messages() const;  // the texts of ShowMessage and MessageDlg calls, in order

    std::deque<int> MessageAnswers;        // default: mrOk (mrYes when OK is not offered)
    std::deque<QString> InputAnswers;      // an answer is the edited text; default: OK, text kept
    int InputCancels = 0;                  // the next this-many input boxes answer Cancel
    std::deque<QString> FileAnswers;       // default: Cancel (empty)
    std::deque<bool> PrintAnswers;         // default: true; the printer is left as the test set it
    QString PrintToPdf;                    // when set, PrintDialog points the printer at this PDF
    // Called with each call's Log entry while its box is open, before it is answered (on the
    // caller's thread, outside the script's lock): a test does there what may happen while a
    // user looks at the box.
    std::function<void(const QString& entry)> WhileOpen;

    void ShowMessage(const QString& text) override;
    int MessageDlg(const QString& text, MsgType type, int buttons) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    QString OpenFileName(const QString& caption, const QString& dir, const QString& filter) override;
    QString SaveFileName(const QString& caption, const QString& dir, const QString& filter) override;
    bool PrintDialog(QPrinter& printer) override;
    bool PrinterSetup(QPrinter& printer) override;

private:
    void Record(const QString& entry);  // into Log, then WhileOpen
    mutable std::mutex lock;
};
