// The program's main block: application, title, help file, main window, the two
// identity-chip dialogs, message loop.
#include "CrashHandler.h"
#include "IDchipmemo.h"
#include "ManufactureDetails.h"
#include "Studies.h"
#include "VersInfo.h"
#include "main.h"

// The version record that TVerInfoRes reads back from this file.
[[gnu::used, gnu::section(".kestrum_verinfo")]] static const KestrumVersionRecord VersionRecord = {
    "KESTRUMVERINFO1",
    0x04E40809,  // English (United Kingdom), code page 1252
    {FixedFileInfoSignature, 0x00010000,
     (KESTRUM_VERSION_MAJOR << 16) | KESTRUM_VERSION_MINOR, (KESTRUM_VERSION_PATCH << 16) | KESTRUM_VERSION_TWEAK,
     (KESTRUM_VERSION_MAJOR << 16) | KESTRUM_VERSION_MINOR, (KESTRUM_VERSION_PATCH << 16) | KESTRUM_VERSION_TWEAK,
     0x3F, 0, 0x40004, 1, 0, 0, 0}};

int main(int argc, char** argv)
{
    KestrumApplication app(argc, argv);
    QApplication::setApplicationName("USB Kestrum Test Program");
    app.setProperty("helpFile", "/usr/share/doc/usbkestrumtest/USBKestrumTest.hlp");
    (void)VersionRecord;
    InstallStudyWindows();
    TForm1 form;
    IDchipMemoForm = new TIDchipMemoForm(&form);
    ManufactureDetailsForm = new TManufactureDetailsForm(&form);
    form.show();
    return app.exec();
}
