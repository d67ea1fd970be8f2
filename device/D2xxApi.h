#pragma once
// The USB driver library's calls as the bench uses them: handle, status, flags and the
// configuration record that FT_EE_Read fills (its first published form). Shared by the
// loader and by the simulated unit, which exports the same calls.
#include <cstdint>

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;  // 0 is success

constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr uint32_t FT_PURGE_RX = 1;
constexpr uint32_t FT_PURGE_TX = 2;

struct FtProgramData {
    uint16_t VendorId;
    uint16_t ProductId;
    char* Manufacturer;
    char* ManufacturerId;
    char* Description;
    char* SerialNumber;
    uint16_t MaxPower;
    uint16_t PnP;
    uint16_t SelfPowered;
    uint16_t RemoteWakeup;
    uint8_t Rev4;
    uint8_t IsoIn;
    uint8_t IsoOut;
    uint8_t PullDownEnable;
    uint8_t SerNumEnable;
    uint8_t USBVersionEnable;
    uint16_t USBVersion;
};
