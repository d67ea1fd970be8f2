#pragma once
// Shared pieces of the tests: a scratch folder, the simulated unit's description files, and
// waits that take no time.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>

// The folder of the simulated unit descriptions (sim/units) and one file in it.
QString UnitFile(const QString& name);
// Points the simulated unit at a description file (USBKESTRUM_SIM).
void UseUnit(const QString& descriptionFile);
// Writes a unit description made of the given ini text into dir and uses it.
QString WriteUnit(const QTemporaryDir& dir, const QString& iniText, const QString& name = "unit.ini");

// Every Sleep returns at once while one of these lives; Slept() is the total asked for.
class NoWaits {
public:
    NoWaits();
    ~NoWaits();
    static long long Slept();
    // Also calls `observer` with each wait (an empty one: no longer).
    static void Observe(std::function<void(unsigned ms)> observer);
};

// While one of these lives, the process writes no file beyond `bytes` (a full disk, as root
// too): a write past it fails instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long savedLimit;
    void (*savedHandler)(int);
};

QByteArray ReadFileBytes(const QString& path);
QString ReadFileText(const QString& path);
