/*
 * Brings the unit from rest to ready for a two-tone run, powering the amplifier before any
 * converter command.
 */
#include "ImdSetUp.h"

#include "Sleep.h"
#include "main.h"

void ImdConverterSetUp(TForm1& main, int amp, uint8_t relays)
{
    tUSBbase& usb = *main.USB;
    main.PowerOnAmp(amp);
    Sleep(300);
    usb.Use25KHz();
    usb.SetAdcActive(true);
    usb.SetAdcHPF(true);
    // The filter runs 700 ms, then is switched off for the measurement.
    Sleep(700);
    usb.SetAdcHPF(false);
    usb.SetDac1Active(true);
    usb.SetDac2Active(true);
    main.SetRelays(amp, relays);
    usb.cmdSetAdcChanEnables(1);
    usb.SetAdcNormalInputs();
}
