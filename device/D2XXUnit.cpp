#include "D2XXUnit.h"
// Written with the device link.
uint8_t TxBuffer[TxBufferSize];
uint8_t RxBuffer[RxBufferSize];
bool FtErrorReportEnabled = true;
void LoadD2xxLibrary() {}
void FreeD2xxLibrary() {}
bool D2xxLibraryLoaded() { return false; }
uint32_t Open_USB_Device_By_Serial_Number(const QString&) { return 1; }
uint32_t UsbClose() { return 0; }
uint32_t UsbResetDevice() { return 0; }
uint32_t UsbPurgeRx() { return 0; }
uint32_t UsbPurgeTx() { return 0; }
uint32_t UsbSetTimeouts(uint32_t, uint32_t) { return 0; }
uint32_t UsbWrite(uint32_t) { return 0; }
uint32_t UsbRead(uint32_t) { return 0; }
uint32_t UsbReadEeprom() { return 1; }
uint16_t UsbEepromProductId() { return 0; }
QString FtSerialBuffer() { return {}; }
