#include "usb_base.h"
#include "D2XXUnit.h"
// Written with the device link.
tUSBbase::tUSBbase() = default;
tUSBbase::~tUSBbase() = default;
bool tUSBbase::OpenDriver() { Status = "USB Device not detected!"; return false; }
void tUSBbase::CloseDriver() { Opened = false; }
void tUSBbase::ReportError() {}
QString tUSBbase::GetFirmwareVersion() { return {}; }
QString tUSBbase::GetProbeID() { return {}; }
QString tUSBbase::GetProbe2ID() { return {}; }
QString tUSBbase::GetPcbID() { return {}; }
QString tUSBbase::GetUSBProductID() { return {}; }
void tUSBbase::SetRelaysChan1(uint8_t) {}
void tUSBbase::SetRelaysChan2(uint8_t) {}
void tUSBbase::SetAmp1PowerOn() {}
void tUSBbase::SetAmp1PowerOff() {}
void tUSBbase::SetAmp2PowerOn() {}
void tUSBbase::SetAmp2PowerOff() {}
void tUSBbase::WriteDacRam(const uint8_t*, int) {}
void tUSBbase::SetDacRamPage(uint8_t, uint8_t) {}
void tUSBbase::SetAttenuator1(uint8_t) {}
void tUSBbase::SetAttenuator2(uint8_t) {}
void tUSBbase::SetAttenuator3(uint8_t) {}
void tUSBbase::SetAttenuator4(uint8_t) {}
void tUSBbase::SetDac1Active(bool) {}
void tUSBbase::SetDac2Active(bool) {}
void tUSBbase::SetAdcActive(bool) {}
void tUSBbase::SetDataLength(int32_t) {}
void tUSBbase::SetSweepNum(int32_t) {}
void tUSBbase::SetDacChanEnables(uint8_t) {}
void tUSBbase::SetAdcMUX(uint8_t) {}
void tUSBbase::Go() {}
void tUSBbase::Stop() {}
void tUSBbase::SetLowPowerMode() {}
void tUSBbase::Use25KHz() {}
void tUSBbase::SetAdcDataLength(int32_t) {}
void tUSBbase::SetAdcSweepNum(int32_t) {}
void tUSBbase::SetAdcDelayCount(int32_t) {}
void tUSBbase::SetAdcHPF(bool) {}
void tUSBbase::cmdSetAdcChanEnables(uint8_t) {}
void tUSBbase::SetAdcNormalInputs() {}
void tUSBbase::ReadProbeIDData(int, int, uint8_t*) {}
void tUSBbase::ReadProbe2IDData(int, int, uint8_t*) {}
void tUSBbase::ReadPcbIDData(int, int, uint8_t*) {}
void tUSBbase::WriteProbeIDData(int, int, const uint8_t*) {}
void tUSBbase::WriteProbe2IDData(int, int, const uint8_t*) {}
void tUSBbase::WritePcbIDData(int, int, const uint8_t*) {}
int32_t tUSBbase::ReadData(uint8_t*, int32_t, bool& ok) { ok = true; return 0; }
char tUSBbase::HexDigit(int n) { return "0123456789ABCDEF"[n & 15]; }
void tUSBbase::CheckAck(const QString&) {}
