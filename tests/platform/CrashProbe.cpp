// A small program for the crash handler's tests: runs a KestrumApplication in which an event
// handler throws ("event"), or in which an exception leaves a worker thread ("thread").
// Message boxes are printed to stdout; bugreport.txt goes to the folder given.
#include "CrashHandler.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "Process.h"
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

namespace {
class PrintingDialogs : public Dialogs {
public:
    void ShowMessage(const QString& text) override { print("ShowMessage: " + text); }
    int MessageDlg(const QString& text, MsgType, int) override { print("MessageDlg: " + text); return mrOk; }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    bool PrintDialog(QPrinter&) override { return false; }
    bool PrinterSetup(QPrinter&) override { return false; }

private:
    static void print(const QString& s) { std::printf("%s\n", qPrintable(s)); std::fflush(stdout); }
};
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KestrumApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString mode = argv[1];
    SetExecutablePath(QString(argv[2]) + "/USBKestrumTest");
    PrintingDialogs d;
    SetDialogs(&d);
    if (mode == "event") {
        QTimer::singleShot(0, [] { throw EInOutError("Disk full"); });
        QTimer::singleShot(10, [] { std::printf("still running\n"); QCoreApplication::quit(); });
        return app.exec();
    }
    if (mode == "thread") {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // the abort is expected
        std::thread worker([] { throw Exception("Worker failed"); });
        worker.join();
        std::printf("still running\n");
        return 0;
    }
    return 2;
}
