/*
 * Catches every exception that escapes an event handler (through notify) or ends the process
 * (through the terminate handler), reduces it to a class name and a message, appends a report to
 * bugreport.txt and shows the message in an error box through dialogs(). describe reads the
 * exception, writeReport builds and appends the report, and report shows the box whether or not
 * the write succeeded. reportFolder is shared with SetBugReportFolder and is only read or written
 * under reportLock.
 */
#include "CrashHandler.h"
#include "Files.h"
#include "QtDialogs.h"
#include "Formatting.h"
#include "IniFile.h"
#include "Process.h"
#include "Sleep.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

const char* const defaultRecipient = "bench-support@tarrowby.example";

std::mutex reportLock;  // guards reportFolder and the writing of bugreport.txt
QString reportFolder;

QString typeName(const std::type_info* t)
{
    if (!t) return QStringLiteral("unknown");
    int status = 0;
    // __cxa_demangle allocates with malloc, hence the std::free deleter; any status other than 0
    // falls back to the mangled name.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : t->name());
}

struct Description {
    QString className;
    QString text;
};

Description describe(std::exception_ptr error)
{
    if (!error) return {QStringLiteral("none"), QStringLiteral("The program was ended without an exception")};
    try {
        // Rethrowing is the only way to see what an exception_ptr holds; anything not derived from
        // std::exception has no what(), so only its type can be named.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {typeName(&typeid(e)), QString::fromLocal8Bit(e.what())};
    } catch (...) {
        const QString cls = typeName(abi::__cxa_current_exception_type());
        return {cls, QStringLiteral("Unknown exception of class ") + cls};
    }
}

// Appends the report to bugreport.txt, whole or not at all; an empty text, or why it could not.
QString writeReport(const Description& d)
{
    // Read before the lock, so the lock covers only the folder and the file write.
    const QString recipient = BugReportRecipient();
    std::lock_guard g(reportLock);
    const QString folder = reportFolder.isEmpty() ? QFileInfo(ExecutablePath()).absolutePath() : reportFolder;
    const QCoreApplication* app = QCoreApplication::instance();
    // With no application object, the calling thread is reported as main.
    const bool uiThread = !app || QThread::currentThread() == app->thread();
    QString r;
    r += QStringLiteral("Subject: USBKestrumTest Bug Report\r\n");
    r += QStringLiteral("To: ") + recipient + "\r\n";
    r += QStringLiteral("Date/time: ") + DateTimeToStr(Now()) + "\r\n";
    r += QStringLiteral("Executable: ") + ExecutablePath() + "\r\n";
    r += QStringLiteral("Thread: ") + (uiThread ? QStringLiteral("main") : QStringLiteral("worker")) + "\r\n";
    r += QStringLiteral("Exception class: ") + d.className + "\r\n";
    r += QStringLiteral("Exception message: ") + d.text + "\r\n\r\n";
    try {
        // A failure to append is returned as the reason rather than thrown, so the box still
        // appears.
        AppendWholeRecord(QDir(folder).filePath(QStringLiteral("bugreport.txt")), r.toLocal8Bit());
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
    return {};
}

void report(std::exception_ptr error)
{
    const Description d = describe(error);
    // The box is shown even when the report cannot be written, and then says so.
    QString notWritten;
    try {
        notWritten = writeReport(d);
    } catch (...) {
        notWritten = QStringLiteral("The report could not be made.");
    }
    dialogs().MessageDlg(notWritten.isEmpty() ? d.text : d.text + "\n\nNo bug report written: " + notWritten,
                         MsgType::Error, mbOK);
}

[[noreturn]] void onTerminate()
{
    // Only the first call reports. A terminate raised during the report, or from another thread,
    // goes straight to abort instead of recursing.
    static std::atomic_flag entered = ATOMIC_FLAG_INIT;
    if (!entered.test_and_set()) {
        // Outside a handler current_exception is null, and describe then reports the class "none".
        // Anything the report throws is swallowed so that abort is always reached.
        try { report(std::current_exception()); } catch (...) {}
    }
    std::abort();
}

}  // namespace

KestrumApplication::KestrumApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    std::set_terminate(onTerminate);
    // The Qt form answers only when no form has been set through SetDialogs.
    SetDefaultDialogs(&QtDialogsForm());
}

bool KestrumApplication::notify(QObject* r, QEvent* e)
{
    try {
        return QApplication::notify(r, e);
    } catch (...) {
        HandleException(std::current_exception());
        // The exception is reported and the event counts as unhandled; the event loop keeps
        // running.
        return false;
    }
}

void HandleException(std::exception_ptr error) { report(error); }

void SetBugReportFolder(const QString& folder)
{
    std::lock_guard g(reportLock);
    reportFolder = folder;
}

QString BugReportRecipient()
{
    const QString ini = QDir(QFileInfo(ExecutablePath()).absolutePath()).filePath(QStringLiteral("USBKestrumTest.ini"));
    return TIniFile(ini).ReadString(QStringLiteral("CrashReport"), QStringLiteral("Recipient"), defaultRecipient);
}
