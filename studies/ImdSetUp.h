#pragma once
// The start that the IMD study and the IMD mapping share: the amplifier powered, the ADC on at
// 25 kHz with its high-pass filter settled for 700 ms, both DACs active, the route's relays
// (7: internal loopback, 28: the probe), channel 1 only, normal inputs.
#include <cstdint>

class TForm1;

void ImdConverterSetUp(TForm1& main, int amp, uint8_t relays);
