#include "DSPprocs.h"
// Written with the analysis subsystem.
void TDSProutines::Smooth5Raw(int16_t*, int, int16_t) {}
