#include "PcbRecord.h"
// Written with the identity-chip records.
TPcbIDData PcbRecord;
TPcbIDData TPcbIDData::Decode(const uint8_t*) { return {}; }
void TPcbIDData::Encode(uint8_t*) const {}
bool IsBlankRecord(const uint8_t* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (b[i] != 0xFF) return false;
    return true;
}
