// The simulated unit as the USB driver library: the eight driver calls, and a few calls of its
// own (SimAccess.h) through which tests read what the unit received and holds.
#include "D2xxApi.h"
#include "Firmware.h"
#include "SimAccess.h"
#include "Trace.h"
#include "UnitDescription.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

// C linkage and default visibility keep the driver-call names unmangled and exported, so a loader
// finds them by those names.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
constexpr FT_STATUS FT_EEPROM_READ_FAILED = 11;

// The one open link. A default-built Session, with id 0, means closed. The firmware lives only as
// long as the session, while the identity chips live outside it.
struct Session {
    uintptr_t id = 0;
    UnitDescription unit;
    std::unique_ptr<Firmware> firmware;
    uint32_t readTimeoutMs = 500;
};

// This one mutex guards every global below. Each exported call holds it for its whole body, except
// a paced FT_Read, which lets it go while it sleeps.
std::mutex lock;
Session session;  // id 0: the link is closed
// Counts opens, so a handle value is never reused; a handle from an earlier session fails
// current() once the link has been reopened.
uintptr_t lastId = 0;
Trace trace;
// The identity chips keep what was written to them while the same description is in use.
std::string chipsKey;
IdChips chips;

// Handle values are session ids cast to pointers. Only the newest session's id is accepted, and
// only while the link is open.
bool current(FT_HANDLE h) { return session.id != 0 && reinterpret_cast<uintptr_t>(h) == session.id; }

// An unset or empty USBKESTRUM_SIM is not a fault: text stays empty, so Parse yields a description
// in which every key takes its default.
bool readDescription(std::string& path, std::string& text)
{
    const char* env = std::getenv("USBKESTRUM_SIM");
    path = env ? env : "";
    text.clear();
    if (path.empty()) return true;  // no description: a nominal unit
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kestrum-sim: cannot read the unit description %s\n", path.c_str());
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

std::string folderOf(const std::string& path)
{
    // "/tmp/u/unit.ini" gives "/tmp/u", and a bare file name gives an empty folder; only '/'
    // counts as a separator.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Takes one to four hex digits of either case, with no prefix. "1a2B" gives 0x1A2B, while "0x1A"
// fails at the 'x'.
bool parseHex16(const std::string& s, uint16_t& v)
{
    if (s.empty() || s.size() > 4) return false;
    unsigned value = 0;
    for (char c : s) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return false;
        value = value * 16 + unsigned(d);
    }
    v = uint16_t(value);
    return true;
}

void copyText(char* dst, const std::string& s)
{
    if (!dst) return;
    // At most ProgramDataStringBytes - 1 characters are copied and a NUL always follows, so a
    // longer text is cut.
    const size_t n = std::min<size_t>(s.size(), ProgramDataStringBytes - 1);
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}
}  // namespace

SIM_EXPORT FT_STATUS FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle)
{
    std::lock_guard<std::mutex> g(lock);
    if (!handle) return FT_INVALID_PARAMETER;
    *handle = nullptr;
    std::string path, text;
    // An unreadable description file makes the unit look absent.
    if (!readDescription(path, text)) return FT_DEVICE_NOT_FOUND;
    UnitDescription unit = UnitDescription::Parse(text);
    if (!unit.GetBool("Unit", "Present", true)) return FT_DEVICE_NOT_FOUND;
    const std::string serial = unit.Get("Unit", "Serial", "XR4K7B22");
    // Only opening by serial number is served, and the argument must equal the configured serial
    // exactly, case included.
    if (flags != FT_OPEN_BY_SERIAL_NUMBER || !arg || serial != static_cast<const char*>(arg))
        return FT_DEVICE_NOT_FOUND;

    const std::string key = path + '\n' + text;
    // The chips are rebuilt on the first open in the process, or when the description's path or
    // content has changed. Otherwise what earlier sessions wrote into them is kept.
    if (key != chipsKey || lastId == 0) {
        chips = IdChips::FromDescription(unit, folderOf(path));
        chipsKey = key;
    }
    // Opening again while open starts a fresh session; the old handle is no longer valid.
    session = Session{};
    session.id = ++lastId;
    session.unit = unit;
    // The firmware holds a reference to the global chips, so its writes outlast this session.
    session.firmware = std::make_unique<Firmware>(unit, chips);
    // Each open empties the trace, and entry times count from this moment.
    trace.Restart(SimClock::now());
    *handle = reinterpret_cast<FT_HANDLE>(session.id);
    return FT_OK;
}

SIM_EXPORT FT_STATUS FT_Close(FT_HANDLE h)
{
    std::lock_guard<std::mutex> g(lock);
    if (!current(h)) return FT_INVALID_HANDLE;
    // The close is traced before the session is reset, so tests can still read it after the link
    // is gone.
    trace.Add('C', SimClock::now(), nullptr, 0);
    session = Session{};
    return FT_OK;
}

SIM_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE h)
{
    std::lock_guard<std::mutex> g(lock);
    if (!current(h)) return FT_INVALID_HANDLE;
    const auto now = SimClock::now();
    trace.Add('R', now, nullptr, 0);
    // A reset drops whatever the unit was about to send, the same as a receive purge.
    session.firmware->DropReceived(now);
    return FT_OK;
}

SIM_EXPORT FT_STATUS FT_Purge(FT_HANDLE h, uint32_t mask)
{
    std::lock_guard<std::mutex> g(lock);
    if (!current(h)) return FT_INVALID_HANDLE;
    const auto now = SimClock::now();
    // Only the mask's low byte goes into the trace.
    const uint8_t m = uint8_t(mask);
    trace.Add('P', now, &m, 1);
    // Writes are taken at once, so only the receive side holds anything to drop.
    if (mask & FT_PURGE_RX) session.firmware->DropReceived(now);
    return FT_OK;
}

SIM_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE h, uint32_t readMs, uint32_t writeMs)
{
    std::lock_guard<std::mutex> g(lock);
    if (!current(h)) return FT_INVALID_HANDLE;
    session.readTimeoutMs = readMs;
    return FT_OK;
}

SIM_EXPORT FT_STATUS FT_Write(FT_HANDLE h, void* buffer, uint32_t n, uint32_t* written)
{
    std::lock_guard<std::mutex> g(lock);
    if (written) *written = 0;
    if (!current(h)) return FT_INVALID_HANDLE;
    // A null buffer is accepted only with a count of zero.
    if (!buffer && n) return FT_INVALID_PARAMETER;
    const auto now = SimClock::now();
    const auto* p = static_cast<const uint8_t*>(buffer);
    // The packet is traced with the same time as the firmware receives it. Every write is reported
    // as taken whole.
    trace.Add('W', now, p, n);
    session.firmware->Receive(p, n, now);
    if (written) *written = n;
    return FT_OK;
}

SIM_EXPORT FT_STATUS FT_Read(FT_HANDLE h, void* buffer, uint32_t n, uint32_t* received)
{
    std::unique_lock<std::mutex> g(lock);
    if (received) *received = 0;
    if (!current(h)) return FT_INVALID_HANDLE;
    if (!buffer && n) return FT_INVALID_PARAMETER;
    const uintptr_t id = session.id;
    if (session.firmware->Paced()) {
        // Wait until the bytes asked for have arrived, or the read time-out has run out.
        const auto now = SimClock::now();
        const auto deadline = now + std::chrono::milliseconds(session.readTimeoutMs);
        // DueTime gives time_point::max() when the bytes will never come, and the minimum with the
        // deadline then caps the wait at the read time-out. With a 500 ms time-out and 100 bytes
        // due in 20 ms, the read sleeps 20 ms.
        const auto until = std::min(session.firmware->DueTime(n), deadline);
        if (until > now) {
            // Releasing the lock while asleep lets a close, reopen or unplug run in the meantime.
            g.unlock();
            std::this_thread::sleep_until(until);
            g.lock();
            // If the session changed during the sleep, the read on the old handle fails as an I/O
            // error.
            if (session.id != id) return FT_IO_ERROR;
        }
    }
    // Comparing BlockReads before and after Take shows whether this read took ADC stream bytes;
    // only such reads are traced, as 'D'.
    const long blocks = session.firmware->BlockReads();
    const auto now = SimClock::now();
    // Take may deliver fewer than n bytes, and the call still returns FT_OK, as a driver read does
    // on time-out.
    const uint32_t got = uint32_t(session.firmware->Take(static_cast<uint8_t*>(buffer), n, now));
    if (session.firmware->BlockReads() != blocks) {
        // A request of 4096 bytes is traced as 00 10 00 00.
        const uint8_t asked[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        trace.Add('D', now, asked, sizeof asked);
    }
    if (received) *received = got;
    return FT_OK;
}

SIM_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE h, void* data)
{
    std::lock_guard<std::mutex> g(lock);
    if (!current(h)) return FT_INVALID_HANDLE;
    auto* d = static_cast<FtProgramData*>(data);
    // Only the current form of the record, with its signature words, is understood.
    if (!d || d->Signature1 != FT_PROGRAM_DATA_SIGNATURE1 || d->Signature2 != FT_PROGRAM_DATA_SIGNATURE2)
        return FT_INVALID_PARAMETER;
    uint16_t product = 0;
    // A ProductId that is not one to four hex digits makes the call fail as an EEPROM read fault.
    if (!parseHex16(session.unit.Get("Unit", "ProductId", "D4B6"), product)) return FT_EEPROM_READ_FAILED;
    d->ProductId = product;
    copyText(d->Manufacturer, "Kestrum");
    copyText(d->ManufacturerId, "KS");
    copyText(d->Description, "USB Kestrum");
    copyText(d->SerialNumber, session.unit.Get("Unit", "Serial", "XR4K7B22"));
    return FT_OK;
}

SIM_EXPORT int KestrumSimTraceCount(void)
{
    std::lock_guard<std::mutex> g(lock);
    return int(trace.Entries().size());
}

SIM_EXPORT int KestrumSimTraceEntry(int index, char* kind, double* seconds, unsigned char* bytes, int size)
{
    std::lock_guard<std::mutex> g(lock);
    const auto& entries = trace.Entries();
    if (index < 0 || size_t(index) >= entries.size()) return -1;
    const TraceEntry& e = entries[size_t(index)];
    if (kind) *kind = e.kind;
    if (seconds) *seconds = e.seconds;
    // The bytes are cut to size, but the full count is returned. A caller can first ask with no
    // buffer and then with one of that size, as SimAccess::Trace does.
    if (bytes && size > 0) std::memcpy(bytes, e.bytes.data(), std::min(e.bytes.size(), size_t(size)));
    return int(e.bytes.size());
}

SIM_EXPORT void KestrumSimClearTrace(void)
{
    std::lock_guard<std::mutex> g(lock);
    trace.Clear();
}

SIM_EXPORT int KestrumSimChipImage(int chip, unsigned char* bytes, int size)
{
    std::lock_guard<std::mutex> g(lock);
    const IdChip* c = chip == 0 ? &chips.pcb : chip == 1 ? &chips.probe1 : chip == 2 ? &chips.probe2 : nullptr;
    if (!c) return -1;
    // As with trace entries, the copy is cut to size and the chip's full size is returned.
    if (bytes && size > 0) std::memcpy(bytes, c->mem.data(), std::min(c->mem.size(), size_t(size)));
    return int(c->mem.size());
}

SIM_EXPORT int KestrumSimGetState(void* out, int size)
{
    std::lock_guard<std::mutex> g(lock);
    // Nothing is copied without an open link, or when size differs from this library's
    // sizeof(SimState).
    if (!session.firmware || !out || size != int(sizeof(SimState))) return 0;
    *static_cast<SimState*>(out) = session.firmware->State();
    return 1;
}

SIM_EXPORT void KestrumSimUnplug(void)
{
    std::lock_guard<std::mutex> g(lock);
    // With no open link an unplug does nothing, and nothing is traced.
    if (session.id == 0) return;
    trace.Add('U', SimClock::now(), nullptr, 0);
    session = Session{};  // the program's handle is refused from now on, as by a pulled cable
}
