/*
 * Loads the USB driver library at run time and forwards the bench's device calls to it through
 * function pointers. A static object loads it before main and frees it after it. LoadD2xxLibrary
 * first frees any earlier load, then keeps the library only if all eight entry points resolve, so
 * the pointers are either all set or all null. Opening stores the device handle in deviceHandle,
 * which each later wrapper passes on, and data moves through the shared TxBuffer and RxBuffer.
 */
#include "D2XXUnit.h"
#include "D2xxApi.h"
#include "Exceptions.h"
#include "usb_base.h"

#include <QFile>
#include <dlfcn.h>
#include <cstdlib>
#include <cstring>

// UsbWrite sends the first n bytes of this buffer, and callers fill it before each write.
uint8_t TxBuffer[TxBufferSize];
// UsbRead fills the head of this buffer, and callers copy out or inspect what came.
uint8_t RxBuffer[RxBufferSize];
bool FtErrorReportEnabled = true;

namespace {
using PFT_OpenEx = FT_STATUS (*)(void* arg, uint32_t flags, FT_HANDLE* handle);
using PFT_Close = FT_STATUS (*)(FT_HANDLE handle);
using PFT_ResetDevice = FT_STATUS (*)(FT_HANDLE handle);
using PFT_Purge = FT_STATUS (*)(FT_HANDLE handle, uint32_t mask);
using PFT_SetTimeouts = FT_STATUS (*)(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs);
using PFT_Write = FT_STATUS (*)(FT_HANDLE handle, void* buffer, uint32_t n, uint32_t* written);
using PFT_Read = FT_STATUS (*)(FT_HANDLE handle, void* buffer, uint32_t n, uint32_t* received);
using PFT_EE_Read = FT_STATUS (*)(FT_HANDLE handle, FtProgramData* data);

const char* const DefaultLibraryName = "libftd2xx.so";

// Set only by LoadD2xxLibrary, so it is false only if the loader has never run.
bool osSupported = false;
QString libraryName;  // the file the loader looked for
QString loadFailure;  // the dynamic loader's reason when the library was not taken
void* libraryHandle = nullptr;
FT_HANDLE deviceHandle = nullptr;
// Holds at most 49 characters and a terminating zero. It outlives the open so that FtSerialBuffer
// can read it back.
char serialBuffer[50];

PFT_OpenEx ftOpenEx = nullptr;
PFT_Close ftClose = nullptr;
PFT_ResetDevice ftResetDevice = nullptr;
PFT_Purge ftPurge = nullptr;
PFT_SetTimeouts ftSetTimeouts = nullptr;
PFT_Write ftWrite = nullptr;
PFT_Read ftRead = nullptr;
PFT_EE_Read ftEERead = nullptr;

char manufacturerBuf[ProgramDataStringBytes];
char manufacturerIdBuf[ProgramDataStringBytes];
char descriptionBuf[ProgramDataStringBytes];
char serialNumberBuf[ProgramDataStringBytes];
// The whole record area the library may fill; the bench reads only its head.
union {
    // The head overlays the start of bytes, so zeroing the union clears the whole area the library
    // may write.
    FtProgramData head;
    uint8_t bytes[ProgramDataAreaBytes];
} programData;

void clearEntryPoints()
{
    ftOpenEx = nullptr;
    ftClose = nullptr;
    ftResetDevice = nullptr;
    ftPurge = nullptr;
    ftSetTimeouts = nullptr;
    ftWrite = nullptr;
    ftRead = nullptr;
    ftEERead = nullptr;
}

// The dynamic loader's own words on its last failure.
QString DynamicLoaderError()
{
    const char* error = dlerror();
    return error ? QString::fromLocal8Bit(error) : QString();
}

// Keeps the reason of the first entry point that is missing.
template <typename F>
bool resolve(F& fn, const char* name)
{
    // Clears any stale message, so the reason recorded below belongs to this lookup.
    dlerror();
    fn = reinterpret_cast<F>(dlsym(libraryHandle, name));
    if (!fn && loadFailure.isEmpty()) loadFailure = DynamicLoaderError();
    return fn != nullptr;
}

void FtSetSerialBuffer(const QString& serial)
{
    // A 60-character serial keeps its first 49 characters. The memset that follows leaves a
    // terminator and no tail from a longer earlier serial.
    const QByteArray bytes = serial.toLatin1().left(int(sizeof serialBuffer) - 1);
    std::memset(serialBuffer, 0, sizeof serialBuffer);
    std::memcpy(serialBuffer, bytes.constData(), size_t(bytes.size()));
}

// Loaded before the program's main block, freed after it.
struct LibraryLifetime {
    LibraryLifetime() { LoadD2xxLibrary(); }
    ~LibraryLifetime() { FreeD2xxLibrary(); }
} libraryLifetime;
}  // namespace

void LoadD2xxLibrary()
{
    // Lets a second call, as tests make, start from no handle and null pointers instead of keeping
    // the earlier handle.
    FreeD2xxLibrary();
    // Linux always offers USB to the library.
    osSupported = true;
    const char* env = std::getenv("USBKESTRUM_D2XX");
    // An empty variable counts as unset.
    const char* name = env && *env ? env : DefaultLibraryName;
    libraryName = QFile::decodeName(name);
    loadFailure.clear();
    // RTLD_NOW binds every symbol now, so a missing dependency fails here rather than on a later
    // call.
    libraryHandle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!libraryHandle) {
        loadFailure = DynamicLoaderError();  // not there, no library, or a dependency missing
        return;
    }
    // The &= does not short-circuit, so every lookup runs, and loadFailure holds the first missing
    // name in this order.
    bool all = true;
    all &= resolve(ftOpenEx, "FT_OpenEx");
    all &= resolve(ftClose, "FT_Close");
    all &= resolve(ftResetDevice, "FT_ResetDevice");
    all &= resolve(ftPurge, "FT_Purge");
    all &= resolve(ftSetTimeouts, "FT_SetTimeouts");
    all &= resolve(ftWrite, "FT_Write");
    all &= resolve(ftRead, "FT_Read");
    all &= resolve(ftEERead, "FT_EE_Read");
    // A library without every call is as good as none: nothing of it is ever called.
    if (!all) FreeD2xxLibrary();
}

void FreeD2xxLibrary()
{
    if (libraryHandle) dlclose(libraryHandle);
    libraryHandle = nullptr;
    // A handle from an unloaded library must not be passed to a later load's calls.
    deviceHandle = nullptr;
    clearEntryPoints();
}

bool D2xxLibraryLoaded() { return libraryHandle != nullptr; }

uint32_t Open_USB_Device_By_Serial_Number(const QString& serial)
{
    if (!osSupported)
        throw EUSBDriverError(QStringLiteral(
            "USB driver could not be found. No operating system support for USB in Win95 and NT4."));
    if (!libraryHandle) {
        QString text = QStringLiteral("USB driver library could not be found. Suggest re-install, or check for ") +
                       libraryName + QStringLiteral(" in system directory.");
        if (!loadFailure.isEmpty()) text += '\n' + loadFailure;
        throw EUSBDriverError(text);
    }
    FtSetSerialBuffer(serial);
    // Returns the library's status (0 is success), and the library writes the handle into
    // deviceHandle.
    return ftOpenEx(serialBuffer, FT_OPEN_BY_SERIAL_NUMBER, &deviceHandle);
}

// The other wrappers are reached only after a successful open; without a library they fail
// quietly instead of calling through a null pointer.
constexpr uint32_t NotLoaded = 1;

uint32_t UsbClose() { return ftClose ? ftClose(deviceHandle) : NotLoaded; }
uint32_t UsbResetDevice() { return ftResetDevice ? ftResetDevice(deviceHandle) : NotLoaded; }
uint32_t UsbPurgeRx() { return ftPurge ? ftPurge(deviceHandle, FT_PURGE_RX) : NotLoaded; }
uint32_t UsbPurgeTx() { return ftPurge ? ftPurge(deviceHandle, FT_PURGE_TX) : NotLoaded; }

uint32_t UsbSetTimeouts(uint32_t readMs, uint32_t writeMs)
{
    return ftSetTimeouts ? ftSetTimeouts(deviceHandle, readMs, writeMs) : NotLoaded;
}

uint32_t UsbWrite(uint32_t n)
{
    // The range check comes before the library check, so an oversize n raises even with no
    // library.
    if (n > uint32_t(TxBufferSize)) throw ERangeError();
    if (!ftWrite) return 0;
    uint32_t written = 0;
    // The status is ignored and the reported count is returned, which stays 0 if nothing was
    // written.
    ftWrite(deviceHandle, TxBuffer, n, &written);
    return written;
}

uint32_t UsbRead(uint32_t n)
{
    if (n > uint32_t(RxBufferSize)) throw ERangeError();
    if (!ftRead) return 0;
    uint32_t received = 0;
    // A failing status gives 0 even when some bytes were reported received.
    if (ftRead(deviceHandle, RxBuffer, n, &received) != 0) return 0;
    return received;
}

uint32_t UsbReadEeprom()
{
    if (!ftEERead) return NotLoaded;
    // Zeroes the whole area because the library may write past the head, and a failed read leaves
    // no product ID from an earlier one.
    std::memset(&programData, 0, sizeof programData);
    for (char* buffer : {manufacturerBuf, manufacturerIdBuf, descriptionBuf, serialNumberBuf})
        std::memset(buffer, 0, ProgramDataStringBytes);
    FtProgramData& d = programData.head;
    // Without these signatures the library refuses the record as a bad argument.
    d.Signature1 = FT_PROGRAM_DATA_SIGNATURE1;
    d.Signature2 = FT_PROGRAM_DATA_SIGNATURE2;
    d.Version = FT_PROGRAM_DATA_VERSION;
    d.Manufacturer = manufacturerBuf;
    d.ManufacturerId = manufacturerIdBuf;
    d.Description = descriptionBuf;
    d.SerialNumber = serialNumberBuf;
    return ftEERead(deviceHandle, &d);
}

// Before any read this is 0, since the area is zero-initialised. It is meaningful only after
// UsbReadEeprom returned 0.
uint16_t UsbEepromProductId() { return programData.head.ProductId; }

QString FtSerialBuffer() { return QString::fromLatin1(serialBuffer); }
