#pragma once
// What the study windows' benchmarks start from: the offscreen platform and the simulated unit
// (unless the environment names others), and a copy of the program in a scratch folder whose
// main window opens the given unit description.
#include "D2XXUnit.h"
#include "Process.h"

#include <QFile>
#include <QTemporaryDir>

// Before the application object is made. The driver library was loaded before main ran: it is
// loaded again when the simulated unit has to be named here.
inline void UseOffscreenSimulatedUnit()
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("USBKESTRUM_D2XX").isEmpty()) {
        qputenv("USBKESTRUM_D2XX", KESTRUM_SIM_LIBRARY);
        LoadD2xxLibrary();
    }
}

// The program copied into dir, run from there with no arguments, on the given unit.
inline bool UseScratchProgram(const QTemporaryDir& dir, const QString& unit)
{
    const QString exe = dir.filePath("USBKestrumTest");
    if (!QFile::copy(KESTRUM_APP_EXE, exe)) return false;
    SetExecutablePath(exe);
    SetCommandLine({});
    qputenv("USBKESTRUM_SIM", unit.toLocal8Bit());
    return true;
}
