#include "ScriptedDialogs.h"
#include <QPrinter>

ScriptedDialogs::ScriptedDialogs() { SetDialogs(this); }
ScriptedDialogs::~ScriptedDialogs() { SetDialogs(nullptr); }

QStringList ScriptedDialogs::Messages() const
{
    std::lock_guard g(lock);
    QStringList out;
    for (const QString& l : Log) {
        if (l.startsWith("ShowMessage: ")) out << l.mid(13);
        else if (l.startsWith("MessageDlg: ")) out << l.mid(12);
    }
    return out;
}

void ScriptedDialogs::ShowMessage(const QString& text)
{
    std::lock_guard g(lock);
    Log << "ShowMessage: " + text;
}

int ScriptedDialogs::MessageDlg(const QString& text, MsgType, int buttons)
{
    std::lock_guard g(lock);
    Log << "MessageDlg: " + text;
    if (!MessageAnswers.empty()) {
        const int a = MessageAnswers.front();
        MessageAnswers.pop_front();
        return a;
    }
    return (buttons & mbOK) || buttons == 0 ? mrOk : mrYes;
}

bool ScriptedDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    std::lock_guard g(lock);
    Log << "InputQuery: " + caption + "|" + prompt + "|" + value;
    if (InputCancels > 0) { --InputCancels; return false; }
    if (!InputAnswers.empty()) { value = InputAnswers.front(); InputAnswers.pop_front(); }
    return true;
}

QString ScriptedDialogs::OpenFileName(const QString& caption, const QString& dir, const QString& filter)
{
    std::lock_guard g(lock);
    Log << "OpenFileName: " + caption + '|' + dir + '|' + filter;
    if (FileAnswers.empty()) return {};
    QString a = FileAnswers.front();
    FileAnswers.pop_front();
    return a;
}

QString ScriptedDialogs::SaveFileName(const QString& caption, const QString& dir, const QString& filter)
{
    std::lock_guard g(lock);
    Log << "SaveFileName: " + caption + '|' + dir + '|' + filter;
    if (FileAnswers.empty()) return {};
    QString a = FileAnswers.front();
    FileAnswers.pop_front();
    return a;
}

bool ScriptedDialogs::PrintDialog(QPrinter& printer)
{
    std::lock_guard g(lock);
    Log << "PrintDialog";
    bool ok = true;
    if (!PrintAnswers.empty()) { ok = PrintAnswers.front(); PrintAnswers.pop_front(); }
    if (ok && !PrintToPdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(PrintToPdf);
    }
    return ok;
}

bool ScriptedDialogs::PrinterSetup(QPrinter&)
{
    std::lock_guard g(lock);
    Log << "PrinterSetup";
    return true;
}
