#pragma once
// The handler of unhandled exceptions: whatever a handler throws is caught at the event loop
// (KestrumApplication::notify), shown in an error box and written to bugreport.txt beside
// the program, with the report subject "USBKestrumTest Bug Report" and its recipient. Each
// report is appended to the file. From its construction the application also takes over
// std::terminate, so that an exception that leaves a thread is reported before the process ends.
#include <QApplication>
#include <exception>

class KestrumApplication : public QApplication {
public:
    KestrumApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Reports an exception caught elsewhere (start-up, worker threads) the same way.
void HandleException(std::exception_ptr error);

// The folder bugreport.txt is written to (default: the executable's folder) and the report's
// recipient (default: the setting [CrashReport] Recipient of USBKestrumTest.ini, else the
// bench's support address).
void SetBugReportFolder(const QString& folder);  // empty: the executable's folder again
QString BugReportRecipient();
