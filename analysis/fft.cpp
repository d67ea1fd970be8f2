#include "fft.h"
// Written with the analysis subsystem.
TRealFFT::TRealFFT() = default;
void TRealFFT::SetGainAdjustment(double v) { gainAdjustment = v; }
void TRealFFT::SetNumberDataPoints(int32_t v) { numberDataPoints = v; }
uint8_t TRealFFT::Execute(const TSmallIntArray&, TSmallIntArray&) { return 0; }
uint8_t TRealFFT::Execute(const TDoubleArray&, TDoubleArray&) { return 0; }
