#pragma once
// The only place that touches the USB driver library: loads it (dlopen of the file named by
// USBKESTRUM_D2XX, default "libftd2xx.so") with its eight entry points when the process
// starts, wraps the calls the device object uses, owns the process-wide buffers, and frees
// the library when the process ends.
#include <QString>
#include <cstdint>

constexpr int TxBufferSize = 32768;
constexpr int RxBufferSize = 1048576;
extern uint8_t TxBuffer[TxBufferSize];
extern uint8_t RxBuffer[RxBufferSize];

extern bool FtErrorReportEnabled;  // the layer's own error boxes; switched off before first use

// Loader and unloader; run once by a static initialiser and finaliser of this unit. Tests may
// call them again (unload, then load with another USBKESTRUM_D2XX).
void LoadD2xxLibrary();
void FreeD2xxLibrary();
bool D2xxLibraryLoaded();

// Raises EUSBDriverError when there is no USB support or no library (the text then adds, on a
// line of its own, the dynamic loader's reason); else FT_OpenEx's status.
uint32_t Open_USB_Device_By_Serial_Number(const QString& serial);
uint32_t UsbClose();
uint32_t UsbResetDevice();
uint32_t UsbPurgeRx();
uint32_t UsbPurgeTx();
uint32_t UsbSetTimeouts(uint32_t readMs, uint32_t writeMs);
uint32_t UsbWrite(uint32_t n);  // bytes written from TxBuffer
uint32_t UsbRead(uint32_t n);   // bytes received into RxBuffer; 0 when the call fails
uint32_t UsbReadEeprom();       // status; on success UsbEepromProductId() is valid
uint16_t UsbEepromProductId();

// The serial text last handed to FT_OpenEx (at most 49 characters).
QString FtSerialBuffer();
