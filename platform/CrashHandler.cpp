#include "CrashHandler.h"
#include "Dialogs.h"
#include "Exceptions.h"
// Written with the platform layer.
KestrumApplication::KestrumApplication(int& argc, char** argv) : QApplication(argc, argv) {}
bool KestrumApplication::notify(QObject* r, QEvent* e)
{
    try { return QApplication::notify(r, e); }
    catch (...) { HandleException(std::current_exception()); return false; }
}
void HandleException(std::exception_ptr error)
{
    try { std::rethrow_exception(error); }
    catch (const std::exception& e) { dialogs().MessageDlg(QString::fromStdString(e.what()), MsgType::Error, mbOK); }
    catch (...) { dialogs().MessageDlg("Unknown error", MsgType::Error, mbOK); }
}
void SetBugReportFolder(const QString&) {}
QString BugReportRecipient() { return {}; }
