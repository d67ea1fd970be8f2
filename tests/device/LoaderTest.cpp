// The driver library loader and its wrappers: a missing library, a file that does not load or a
// library without every call is reported at the open with the dynamic loader's reason, the
// serial is cut to 49 characters, an empty read returns 0.
#include "D2XXUnit.h"
#include "D2xxApi.h"
#include "TestSupport.h"
#include "usb_base.h"

#include <QFile>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <cstddef>

namespace {
// The text names the file that was looked for.
QString LibraryText(const QString& file)
{
    return "USB driver library could not be found. Suggest re-install, or check for " + file + " in system directory.";
}

class LoaderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QByteArray original = qgetenv("USBKESTRUM_D2XX");

    void Reload(const QByteArray& library)
    {
        FreeD2xxLibrary();
        qputenv("USBKESTRUM_D2XX", library);
        LoadD2xxLibrary();
    }
    void TearDown() override
    {
        UsbClose();
        Reload(original);
    }
};

TEST_F(LoaderTest, SimulatedUnitLoadedAtStart) { EXPECT_TRUE(D2xxLibraryLoaded()); }

TEST_F(LoaderTest, MissingLibraryOrEntryPointIsReportedAtOpen)
{
    // A file that is there but is no library.
    const QString text = dir.filePath("libtext.so");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("This is a text file, not a shared library.\n").repeated(4));
    file.close();

    // The box adds the dynamic loader's own reason on a line of its own.
    struct Case {
        QByteArray library;  // empty: the vendor's usual file
        const char* reason;  // a part of the loader's reason
    };
    const Case cases[] = {
        {"/nonexistent/libnothing.so", "No such file or directory"},
        {QFile::encodeName(text), "invalid ELF header"},
        {D2XX_INCOMPLETE, "undefined symbol: FT_EE_Read"},
        {"", "libftd2xx.so"},
    };
    for (const Case& c : cases) {
        const QByteArray& library = c.library;
        SCOPED_TRACE(library.toStdString());
        Reload(library);  // never raises
        if (library.isEmpty() && D2xxLibraryLoaded()) GTEST_SKIP() << "the vendor's library is installed here";
        EXPECT_FALSE(D2xxLibraryLoaded());
        const QString file = library.isEmpty() ? "libftd2xx.so" : QString::fromLocal8Bit(library);
        const auto expectText = [&](const QString& message) {
            const QStringList lines = message.split('\n');
            ASSERT_EQ(lines.size(), 2) << message.toStdString();
            EXPECT_EQ(lines[0], LibraryText(file));
            EXPECT_TRUE(lines[1].contains(c.reason)) << lines[1].toStdString();
        };
        // The incomplete library was let go again.
        if (!library.isEmpty()) {
            EXPECT_EQ(dlopen(library.constData(), RTLD_NOW | RTLD_NOLOAD), nullptr);
        }
        try {
            Open_USB_Device_By_Serial_Number("XR4K7B22");
            ADD_FAILURE() << "no EUSBDriverError";
        } catch (const EUSBDriverError& e) {
            expectText(e.Message());
        }
        tUSBbase usb;
        try {
            usb.OpenDriver();
            ADD_FAILURE() << "no EUSBDriverError";
        } catch (const EUSBDriverError& e) {
            expectText(e.Message());
        }
        EXPECT_FALSE(usb.Opened);
        EXPECT_EQ(UsbRead(7), 0u);
    }
    // Loading the simulated unit again makes the link work.
    Reload(original);
    WriteUnit(dir, "");
    tUSBbase usb;
    EXPECT_TRUE(usb.OpenDriver());
    usb.CloseDriver();
}

TEST_F(LoaderTest, SerialIsCutTo49Characters)
{
    const QString serial = QString("ABCDEFGHIJ").repeated(6);  // 60 characters
    WriteUnit(dir, "[Unit]\nSerial=" + serial.left(49) + "\n");
    EXPECT_EQ(Open_USB_Device_By_Serial_Number(serial), 0u);
    EXPECT_EQ(FtSerialBuffer(), serial.left(49));
    // The unit opens by its serial only.
    EXPECT_NE(Open_USB_Device_By_Serial_Number("XR4K7B22"), 0u);
    EXPECT_EQ(FtSerialBuffer(), "XR4K7B22");
}

TEST_F(LoaderTest, ReadWithNothingArrivingReturnsZero)
{
    WriteUnit(dir, "");
    ASSERT_EQ(Open_USB_Device_By_Serial_Number("XR4K7B22"), 0u);
    EXPECT_EQ(UsbRead(7), 0u);
    TxBuffer[0] = 0;
    EXPECT_EQ(UsbWrite(1), 1u);
    EXPECT_EQ(UsbRead(7), 7u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(RxBuffer), 7), QByteArray("USBPIC\0", 7));
    // After the close the driver's calls fail, and the read reports nothing received.
    EXPECT_EQ(UsbClose(), 0u);
    TxBuffer[0] = 0;
    UsbWrite(1);
    EXPECT_EQ(UsbRead(7), 0u);
}
TEST_F(LoaderTest, ConfigurationRecordIsTheCurrentFormWithItsSignatures)
{
    // The simulated unit's own FT_EE_Read, called as a driver library would be.
    void* library = dlopen(original.constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto openEx = reinterpret_cast<FT_STATUS (*)(void*, uint32_t, FT_HANDLE*)>(dlsym(library, "FT_OpenEx"));
    const auto eeRead = reinterpret_cast<FT_STATUS (*)(FT_HANDLE, void*)>(dlsym(library, "FT_EE_Read"));
    ASSERT_TRUE(openEx && eeRead);
    WriteUnit(dir, "[Unit]\nProductId=D4B6\n");
    char serial[] = "XR4K7B22";
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(openEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), 0u);

    // The first published form (no signature words) is refused as a bad argument.
    char strings[4][ProgramDataStringBytes] = {};
    struct {
        uint16_t VendorId, ProductId;
        char* Strings[4];
        uint16_t Rest[8];
    } first{};
    for (int i = 0; i < 4; ++i) first.Strings[i] = strings[i];
    EXPECT_EQ(eeRead(handle, &first), 6u);
    EXPECT_EQ(first.ProductId, 0);

    // The current form: the fields at their offsets after the three header words.
    static_assert(offsetof(FtProgramData, VendorId) == 12 && offsetof(FtProgramData, ProductId) == 14);
    static_assert(offsetof(FtProgramData, Manufacturer) == 16 && offsetof(FtProgramData, SerialNumber) == 40);
    union {
        FtProgramData head;
        uint8_t bytes[ProgramDataAreaBytes];
    } area{};
    area.head.Signature2 = FT_PROGRAM_DATA_SIGNATURE2;
    area.head.Version = FT_PROGRAM_DATA_VERSION;
    area.head.Manufacturer = strings[0];
    area.head.ManufacturerId = strings[1];
    area.head.Description = strings[2];
    area.head.SerialNumber = strings[3];
    EXPECT_EQ(eeRead(handle, &area), 0u);
    EXPECT_EQ(area.head.ProductId, 0xD4B6);
    EXPECT_STREQ(strings[3], "XR4K7B22");

    // And the loader's own read hands over that form.
    ASSERT_EQ(Open_USB_Device_By_Serial_Number("XR4K7B22"), 0u);
    EXPECT_EQ(UsbReadEeprom(), 0u);
    EXPECT_EQ(UsbEepromProductId(), 0xD4B6);
}
}  // namespace
