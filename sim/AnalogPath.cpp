#include "AnalogPath.h"
// Silence for now: the model is written with the analogue path.
struct AnalogPath::Impl { int pos = 0; };
AnalogPath::AnalogPath(const UnitDescription&) : impl(new Impl) {}
AnalogPath::~AnalogPath() { delete impl; }
void AnalogPath::Start(const SimState&) { impl->pos = 0; }
void AnalogPath::Render(const SimState&, int frames, std::vector<int16_t>& ch1, std::vector<int16_t>& ch2)
{
    ch1.assign(size_t(frames), 0);
    ch2.assign(size_t(frames), 0);
}
