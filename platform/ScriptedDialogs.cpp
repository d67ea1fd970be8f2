/*
 * Answers each dialog call from the public queues a test fills, and appends one line per call to
 * Log. Every access to Log and to the queues takes the mutex, so calls from other threads
 * interleave safely. Record runs the test's WhileOpen callback after logging and before the answer
 * is taken.
 */
#include "ScriptedDialogs.h"
#include <QPrinter>

// Installing happens at construction and the destructor unconditionally sets the dialogs to null.
ScriptedDialogs::ScriptedDialogs() { SetDialogs(this); }
ScriptedDialogs::~ScriptedDialogs() { SetDialogs(nullptr); }

QStringList ScriptedDialogs::Messages() const
{
    std::lock_guard g(lock);
    QStringList out;
    for (const QString& l : Log) {
        // 13 and 12 are the lengths of the "ShowMessage: " and "MessageDlg: " prefixes.
        if (l.startsWith("ShowMessage: ")) out << l.mid(13);
        else if (l.startsWith("MessageDlg: ")) out << l.mid(12);
    }
    return out;
}

void ScriptedDialogs::Record(const QString& entry)
{
    // The callback is copied under the lock and called after it is released, because std::mutex is
    // not recursive and the callback may itself call into this object.
    std::function<void(const QString&)> whileOpen;
    {
        std::lock_guard g(lock);
        Log << entry;
        whileOpen = WhileOpen;
    }
    if (whileOpen) whileOpen(entry);
}

void ScriptedDialogs::ShowMessage(const QString& text) { Record("ShowMessage: " + text); }

int ScriptedDialogs::MessageDlg(const QString& text, MsgType, int buttons)
{
    Record("MessageDlg: " + text);
    std::lock_guard g(lock);
    if (!MessageAnswers.empty()) {
        const int a = MessageAnswers.front();
        MessageAnswers.pop_front();
        return a;
    }
    // With no scripted answer, mbYes|mbNo gives mrYes, while mbOK or no flags at all give mrOk.
    return (buttons & mbOK) || buttons == 0 ? mrOk : mrYes;
}

bool ScriptedDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    Record("InputQuery: " + caption + "|" + prompt + "|" + value);
    std::lock_guard g(lock);
    // A pending cancel is used up first; it leaves value and InputAnswers untouched.
    if (InputCancels > 0) { --InputCancels; return false; }
    if (!InputAnswers.empty()) { value = InputAnswers.front(); InputAnswers.pop_front(); }
    return true;
}

QString ScriptedDialogs::OpenFileName(const QString& caption, const QString& dir, const QString& filter)
{
    Record("OpenFileName: " + caption + '|' + dir + '|' + filter);
    std::lock_guard g(lock);
    if (FileAnswers.empty()) return {};
    QString a = FileAnswers.front();
    FileAnswers.pop_front();
    return a;
}

QString ScriptedDialogs::SaveFileName(const QString& caption, const QString& dir, const QString& filter)
{
    Record("SaveFileName: " + caption + '|' + dir + '|' + filter);
    std::lock_guard g(lock);
    if (FileAnswers.empty()) return {};
    QString a = FileAnswers.front();
    FileAnswers.pop_front();
    return a;
}

bool ScriptedDialogs::PrintDialog(QPrinter& printer)
{
    Record("PrintDialog");
    std::lock_guard g(lock);
    bool ok = true;
    if (!PrintAnswers.empty()) { ok = PrintAnswers.front(); PrintAnswers.pop_front(); }
    // A rejected dialog leaves the printer's output settings as they were.
    if (ok && !PrintToPdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(PrintToPdf);
    }
    return ok;
}

bool ScriptedDialogs::PrinterSetup(QPrinter&)
{
    Record("PrinterSetup");
    return true;
}
