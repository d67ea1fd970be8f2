#include "TestSupport.h"
#include "Sleep.h"
#include <QFile>
#include <atomic>
#include <csignal>
#include <sys/resource.h>

namespace {
std::atomic<long long> slept{0};
std::function<void(unsigned)> waitObserver;
}

QString UnitFile(const QString& name) { return QStringLiteral(KESTRUM_UNITS_DIR) + '/' + name; }

void UseUnit(const QString& descriptionFile) { qputenv("USBKESTRUM_SIM", descriptionFile.toLocal8Bit()); }

QString WriteUnit(const QTemporaryDir& dir, const QString& iniText, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(iniText.toUtf8());
    f.close();
    UseUnit(path);
    return path;
}

NoWaits::NoWaits()
{
    slept = 0;
    SetSleepHook([](unsigned ms) {
        slept += ms;
        if (waitObserver) waitObserver(ms);
    });
}
NoWaits::~NoWaits() { SetSleepHook({}); waitObserver = {}; }
void NoWaits::Observe(std::function<void(unsigned ms)> observer) { waitObserver = std::move(observer); }
long long NoWaits::Slept() { return slept; }

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    savedLimit = limit.rlim_cur;
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler);
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ReadFileText(const QString& path) { return QString::fromLocal8Bit(ReadFileBytes(path)); }
