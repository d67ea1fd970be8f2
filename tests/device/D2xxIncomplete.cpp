// A driver library that lacks FT_EE_Read: the loader must refuse it and call none of its calls.
#include <cstdint>
#include <cstdlib>

#define EXPORT extern "C" __attribute__((visibility("default")))

// Each call would succeed, so a loader that used the library would not report it.
EXPORT uint32_t FT_OpenEx(void*, uint32_t, void** handle)
{
    *handle = reinterpret_cast<void*>(1);
    return 0;
}
EXPORT uint32_t FT_Close(void*) { return 0; }
EXPORT uint32_t FT_ResetDevice(void*) { return 0; }
EXPORT uint32_t FT_Purge(void*, uint32_t) { return 0; }
EXPORT uint32_t FT_SetTimeouts(void*, uint32_t, uint32_t) { return 0; }
EXPORT uint32_t FT_Write(void*, void*, uint32_t n, uint32_t* written)
{
    *written = n;
    return 0;
}
EXPORT uint32_t FT_Read(void*, void*, uint32_t n, uint32_t* received)
{
    *received = n;
    return 0;
}
