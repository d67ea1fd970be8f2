#include "AdcBurst.h"

#include <algorithm>

AdcBurst::AdcBurst(tUSBbase& usb) : usb(usb), streamBytes(usb.AdcStreamBytes()) { acknowledged = usb.Go(); }

// A burst ends at its stream's end or at Stop; what is held past both is dropped unused.
AdcBurst::~AdcBurst() = default;

tUSBbase::BlockRead AdcBurst::Read(uint8_t* buffer, int32_t count)
{
    const tUSBbase::BlockRead r = usb.ReadBlock(buffer, count);
    if (asked < streamBytes && asked + r.asked >= streamBytes) endWhole = r.Whole();
    asked += r.asked;
    got += std::clamp<int64_t>(r.got, 0, r.asked);
    if (!held.empty() && asked >= streamBytes) Release(InStep());
    return r;
}

void AdcBurst::Skip(uint8_t* buffer, int32_t count) { Read(buffer, count); }

void AdcBurst::Hold(const uint8_t* buffer, const tUSBbase::BlockRead& r, Use use)
{
    held.push_back(Held{std::vector<uint8_t>(buffer, buffer + r.asked), r, std::move(use)});
    if (asked >= streamBytes) Release(InStep());
}

// The stream has been asked for to its end. A short read loses whole samples (an even count of
// bytes), or its bytes come late, first in the next read: an odd count of them puts the rest of
// the stream out of step and is still missing at the end, the last read whole. A stream one byte
// out of step from Go brings one byte less than it holds, and its last read comes short by that
// byte. So the Go is in step when the read that reached the end came whole and an even count of
// the stream's bytes is missing, none included. A short last read would take that byte into its
// own loss: it proves nothing either way.
bool AdcBurst::InStep() const
{
    return streamBytes > 0 && endWhole && (streamBytes - std::min(got, streamBytes)) % 2 == 0;
}

void AdcBurst::Release(bool inStep)
{
    std::vector<Held> blocks;
    blocks.swap(held);
    for (const Held& h : blocks) h.use(Block{h.bytes.data(), h.read, inStep});
}

bool AdcBurst::Stop()
{
    Release(false);
    return usb.Stop();
}
