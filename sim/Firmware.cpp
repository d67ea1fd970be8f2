/*
 * Simulates the unit's firmware behind the host link. Receive decodes each packet by its first
 * byte: it updates the shared SimState or an identity chip, and queues acknowledgement or reply
 * bytes. Take hands out queued replies first, then ADC sweep bytes. Go fixes the sweep length and
 * channels, and StreamTake renders each sweep only when its bytes are needed, from AnalogPath or a
 * counting pattern, with the glitch and script faults applied. Faults from the unit description
 * can drop or spoil acknowledgements and replies, and shorten, delay or blank block reads. With
 * pacing on, only the frames a 25 kHz clock has produced since Go are available, and DueTime tells
 * when a given count will be.
 */
#include "Firmware.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace {
constexpr uint8_t AckByte = 170;
// Sent instead of AckByte for commands named in the Faults BadAck list.
constexpr uint8_t BadAckByte = 171;
constexpr uint8_t ExtraReplyByte = 0x55;  // the byte too many after an identity-chip read's data
// Used only for pacing, to turn the microseconds since Go into frames.
constexpr int SampleRate = 25000;
constexpr int PcbChipSize = 128;
constexpr int ProbeChipSize = 192;
// Caps every chip read and write at 32 bytes per packet, whatever count the host asks for.
constexpr int MaxChipTransfer = 32;
constexpr int DacPageSize = 2048;
// Each DAC data packet moves the write position on by this much, even when it carries less.
constexpr int DacPacketData = 256;

std::string lower(std::string s)
{
    // Goes through unsigned char so that bytes above 127 never reach tolower as negative values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Command names as the host's error texts call them; "ReadPcbIDData()" and "ReadPcbIDData" alike.
std::set<std::string> nameSet(const std::vector<std::string>& items)
{
    std::set<std::string> out;
    for (std::string s : items) {
        // Only a trailing "()" is stripped, and only from names longer than it, so "()" alone
        // stays as it is.
        if (s.size() > 2 && s.compare(s.size() - 2, 2, "()") == 0) s.resize(s.size() - 2);
        out.insert(lower(s));
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // chipFromKey relies on -1 to reject keys that are not hex.
    return -1;
}

// The ROM serial key: "NoChip", "CRCerr" or 12 hex digits. The host prints reply byte 5 first,
// so the key's first two digits are byte 5 and its last two byte 0. An empty key is no chip;
// a key that is not 12 hex digits reads as a serial whose check failed.
IdChip chipFromKey(const std::string& key, int size)
{
    IdChip chip;
    // An unread chip is all 0xFF, and an image only overwrites the start of it.
    chip.mem.assign(size_t(size), 0xFF);
    const std::string k = lower(key);
    if (k.empty() || k == "nochip") {
        chip.rom = "NoChip";
        chip.fitted = false;
        return chip;
    }
    if (k == "crcerr") {
        chip.rom = "CRCerr";
        return chip;
    }
    // Checks the key as given, not lowered; hexValue accepts both cases.
    bool hex = key.size() == 12 && std::all_of(key.begin(), key.end(), [](char c) { return hexValue(c) >= 0; });
    if (!hex) {
        chip.rom = "CRCerr";
        return chip;
    }
    chip.rom.resize(6);
    // Reverses the byte order: key "0123456789AB" gives rom[5] = 0x01 and rom[0] = 0xAB.
    for (int i = 0; i < 6; ++i)
        chip.rom[size_t(5 - i)] = char(hexValue(key[size_t(2 * i)]) * 16 + hexValue(key[size_t(2 * i + 1)]));
    return chip;
}

void loadImage(IdChip& chip, const std::string& file, const std::string& dir)
{
    if (file.empty()) return;
    // A relative name is looked up in dir; an absolute name, or any name when dir is empty, is
    // used as it is.
    const std::string path = file.front() == '/' || dir.empty() ? file : dir + "/" + file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    // At most the chip's size: the file may be longer, or endless (a device file).
    std::vector<char> bytes(chip.mem.size());
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // gcount can be below the chip size, and then the rest of the memory keeps its 0xFF.
    std::copy_n(bytes.begin(), size_t(in.gcount()), chip.mem.begin());
}

std::string commandName(uint8_t code, const uint8_t* p, size_t n)
{
    // Only a present, non-zero argument counts as on, so the power-on and power-off forms get
    // separate names that faults can target.
    const bool on = n > 1 && p[1] != 0;
    switch (code) {
    case 3: return "SetRelaysChan1";
    case 4: return "SetRelaysChan2";
    case 5: return on ? "SetAmp1PowerOn" : "SetAmp1PowerOff";
    case 6: return on ? "SetAmp2PowerOn" : "SetAmp2PowerOff";
    case 8: return "SetDacRamPage";
    case 9: return "SetAttenuator1";
    case 10: return "SetAttenuator2";
    case 11: return "SetAttenuator3";
    case 12: return "SetAttenuator4";
    case 13: return "SetDac1Active";
    case 14: return "SetDac2Active";
    case 15: return "SetAdcActive";
    case 16: return "SetDataLength";
    case 17: return "SetSweepNum";
    case 18: return "SetDacChanEnables";
    case 19: return "SetAdcMUX";
    case 20: return "Go";
    case 21: return "Stop";
    case 22: return "SetLowPowerMode";
    case 23: return "Use25KHz";
    case 26: return "SetAdcDataLength";
    case 27: return "SetAdcSweepNum";
    case 28: return "SetAdcDelayCount";
    case 29: return "SetAdcHPF";
    case 33: return "cmdSetAdcChanEnables";
    case 35: return "ReadProbeIDData";
    case 36: return "WriteProbeIDData";
    case 37: return "ReadPcbIDData";
    case 38: return "WritePcbIDData";
    case 39: return "SetAdcNormalInputs";
    case 42: return "ReadProbe2IDData";
    case 43: return "WriteProbe2IDData";
    // Unknown codes get an empty name, which matches no fault list.
    default: return {};
    }
}

// "400 alt 2, 100 alt 100": runs of sweeps, each "count kind value" with kind const, alt or
// gauss. A run that does not read so is left out.
std::vector<SweepScriptRun> parseScript(const std::vector<std::string>& items)
{
    std::vector<SweepScriptRun> out;
    for (const std::string& item : items) {
        std::istringstream in(item);
        SweepScriptRun r;
        std::string kind;
        // The count must be positive; a run whose fields do not parse is skipped, while the other
        // runs are still used.
        if (!(in >> r.count >> kind >> r.value) || r.count <= 0) continue;
        kind = lower(kind);
        if (kind != "const" && kind != "alt" && kind != "gauss") continue;
        // Only the first letter is kept: 'c', 'a' or 'g'.
        r.kind = kind[0];
        out.push_back(r);
    }
    return out;
}

}  // namespace

IdChips IdChips::FromDescription(const UnitDescription& unit, const std::string& dir)
{
    IdChips c;
    // By default the PCB chip has a serial and neither probe chip is fitted.
    c.pcb = chipFromKey(unit.Get("Chips", "Pcb", "0123456789AB"), PcbChipSize);
    c.probe1 = chipFromKey(unit.Get("Chips", "Probe1", "NoChip"), ProbeChipSize);
    c.probe2 = chipFromKey(unit.Get("Chips", "Probe2", "NoChip"), ProbeChipSize);
    loadImage(c.pcb, unit.Get("Chips", "PcbImage"), dir);
    loadImage(c.probe1, unit.Get("Chips", "Probe1Image"), dir);
    loadImage(c.probe2, unit.Get("Chips", "Probe2Image"), dir);
    // A chip that is not fitted reads as all 0xFF even when an image was given for it.
    for (IdChip* chip : {&c.pcb, &c.probe1, &c.probe2})
        if (!chip->fitted) std::fill(chip->mem.begin(), chip->mem.end(), 0xFF);
    return c;
}

Firmware::Firmware(const UnitDescription& u, IdChips& c) : unit(u), chips(c), analog(std::make_unique<AnalogPath>(u))
{
    signOn = unit.Get("Unit", "SignOn", "USBPIC");
    signOnRetry = unit.Get("Unit", "SignOnRetry");
    // With no retry text, every sign-on answers the same.
    if (signOnRetry.empty()) signOnRetry = signOn;
    firmwareText = unit.Get("Unit", "Firmware", "1.004");
    paced = unit.GetBool("Unit", "Pace", false);
    testPattern = unit.GetBool("Unit", "TestPattern", false);
    noAck = nameSet(unit.GetList("Faults", "NoAck"));
    badAck = nameSet(unit.GetList("Faults", "BadAck"));
    noReply = nameSet(unit.GetList("Faults", "NoReply"));
    extraByte = nameSet(unit.GetList("Faults", "ExtraByte"));
    // Negative periods become 0, which turns these faults off.
    shortReads = std::max(0L, unit.GetInt("Faults", "ShortReads", 0));
    dropOuts = std::max(0L, unit.GetInt("Faults", "DropOuts", 0));
    lateReads = std::max(0L, unit.GetInt("Faults", "LateReads", 0));
    glitchSweep = std::max(0L, unit.GetInt("Faults", "GlitchSweep", 0));
    glitchOffset = unit.GetDouble("Faults", "GlitchOffset", 0);
    // Lost and repeated frame counts are held to 0..4096.
    glitchLost = int(std::clamp(unit.GetInt("Faults", "GlitchLost", 0), 0L, 4096L));
    glitchRepeat = int(std::clamp(unit.GetInt("Faults", "GlitchRepeat", 0), 0L, 4096L));
    glitchZero = unit.GetBool("Faults", "GlitchZero", false);
    sweepScript = parseScript(unit.GetList("Faults", "SweepScript"));
    // Seeded from the same Unit Seed as the analogue noise.
    scriptRng = uint64_t(unit.GetInt("Unit", "Seed", 1));
}

void Firmware::Reply(const uint8_t* bytes, size_t n) { replies.insert(replies.end(), bytes, bytes + n); }

void Firmware::Reply(const std::string& text, size_t size)
{
    // Cuts or zero-pads the text to exactly size bytes, so each reply has the length the host
    // expects.
    std::string padded = text.substr(0, size);
    padded.resize(size, '\0');
    Reply(reinterpret_cast<const uint8_t*>(padded.data()), size);
}

void Firmware::Ack(const std::string& command)
{
    const std::string name = lower(command);
    // A command in NoAck queues nothing at all.
    if (noAck.count(name)) return;
    const uint8_t b = badAck.count(name) ? BadAckByte : AckByte;
    Reply(&b, 1);
}

void Firmware::Query(const std::string& name, const std::string& text, size_t size)
{
    // NoReply drops the whole reply, not just part of it.
    if (noReply.count(lower(name))) return;
    Reply(text, size);
}

void Firmware::RomSerial(const std::string& name, const IdChip& chip) { Query(name, chip.rom, 6); }

void Firmware::ChipRead(const std::string& name, const IdChip& chip, const uint8_t* p, size_t n)
{
    if (n < 4) return;
    // The address is little-endian in bytes 1 and 2.
    const size_t address = size_t(p[1] | (p[2] << 8));
    const size_t count = std::min<size_t>(p[3], MaxChipTransfer);
    for (size_t i = 0; i < count; ++i) {
        const size_t a = address + i;
        // Addresses past the chip's memory, and every address of an unfitted chip, read as 0xFF,
        // so the reply always has count data bytes.
        const uint8_t b = chip.fitted && a < chip.mem.size() ? chip.mem[a] : 0xFF;
        Reply(&b, 1);
    }
    // The extra byte goes between the data and the acknowledgement.
    if (extraByte.count(lower(name))) Reply(&ExtraReplyByte, 1);
    Ack(name);
}

void Firmware::ChipWrite(const std::string& name, IdChip& chip, const uint8_t* p, size_t n)
{
    if (n < 4) return;
    const size_t address = size_t(p[1] | (p[2] << 8));
    // Also limited by the data bytes actually present, so a short packet writes only what it
    // carries.
    const size_t count = std::min({size_t(p[3]), size_t(MaxChipTransfer), n - 4});
    // Writes to an unfitted chip are lost but still acknowledged.
    if (chip.fitted)
        for (size_t i = 0; i < count; ++i)
            if (address + i < chip.mem.size()) chip.mem[address + i] = p[4 + i];
    Ack(name);
}

void Firmware::WriteDac(const uint8_t* data, size_t n)
{
    // Each packet appends to the selected page; what would run past its end is dropped.
    const size_t room = size_t(DacPageSize - std::min(dacWritePos, DacPageSize));
    const size_t used = std::min({n, size_t(DacPacketData), room});
    std::memcpy(state.dacPages[size_t(dacPage)].data() + dacWritePos, data, used);
    // Steps a full 256 even for a short packet: eight packets fill a page, and a ninth is dropped.
    dacWritePos += DacPacketData;
}

void Firmware::Receive(const uint8_t* p, size_t n, SimClock::time_point now)
{
    if (n == 0) return;
    const uint8_t code = p[0];
    // Commands without an argument byte see 0.
    const uint8_t arg = n > 1 ? p[1] : 0;
    const std::string name = commandName(code, p, n);
    switch (code) {
    case 0: {
        // Only the first sign-on gets SignOn; every later one gets SignOnRetry. Either reply is 7
        // bytes.
        const std::string& text = signOns++ == 0 ? signOn : signOnRetry;
        Query("SignOn", text, 7);
        return;
    }
    case 1: RomSerial("GetProbeID", chips.probe1); return;
    case 41: RomSerial("GetProbe2ID", chips.probe2); return;
    case 2: RomSerial("GetPcbID", chips.pcb); return;
    case 25: Query("GetFirmwareVersion", firmwareText, 5); return;
    case 7: WriteDac(p + 1, n - 1); return;  // no acknowledgement
    case 35: ChipRead(name, chips.probe1, p, n); return;
    case 42: ChipRead(name, chips.probe2, p, n); return;
    case 37: ChipRead(name, chips.pcb, p, n); return;
    case 36: ChipWrite(name, chips.probe1, p, n); return;
    case 43: ChipWrite(name, chips.probe2, p, n); return;
    case 38: ChipWrite(name, chips.pcb, p, n); return;
    case 3: state.relays[0] = arg; break;
    case 4: state.relays[1] = arg; break;
    case 5: state.amp1Power = arg != 0; break;
    case 6: state.amp2Power = arg != 0; break;
    // Selecting a page, 0 to 7, restarts writing at its start.
    case 8: dacPage = arg & 7; dacWritePos = 0; break;
    case 9: case 10: case 11: case 12: state.attenuators[size_t(code - 9)] = arg; break;
    case 13: state.dac1Active = arg != 0; break;
    case 14: state.dac2Active = arg != 0; break;
    case 15: state.adcActive = arg != 0; break;
    // The length is in units of 64 samples: an argument of 32 gives 2048.
    case 16: state.dacLength = arg * 64; break;
    case 17: state.dacSweeps = arg; break;
    case 18: state.dacEnableMask = arg; break;
    case 19: state.mux = arg; break;
    case 20: break;  // acknowledged first, then the sweeps follow
    case 21: EndSweeps(); break;
    case 22: state.lowPower = true; break;
    case 23: state.rate25k = true; break;
    case 26: state.adcLength = arg * 64; break;
    case 27: state.adcSweeps = arg; break;
    case 28: state.adcDelay = arg; break;
    // The filter is on when the argument is 0.
    case 29: state.hpfOn = arg == 0; break;
    case 33: state.adcChannelMask = arg; break;
    case 39: state.normalInputs = true; break;
    default: return;  // not a command of this firmware ("c" after a programming-mode sign-on too)
    }
    // Powering anything up leaves low-power mode.
    if (((code == 5 || code == 6 || (code >= 13 && code <= 15)) && arg != 0) || code == 23) state.lowPower = false;
    // Reached only by the known state-setting commands, after their change has been made.
    Ack(name);
    // The acknowledgement is queued before any sweep data, and Take returns queued replies before
    // stream bytes.
    if (code == 20) StartSweeps(now);
}

void Firmware::StartSweeps(SimClock::time_point now)
{
    // A Go during streaming drops whatever was still due from the previous one.
    EndSweeps();
    // The sweeps keep the length and channels of their Go, whatever is set while they stream.
    sweepFrames = state.adcLength;
    sweepMask = state.adcChannelMask & 3;
    // Two bytes per enabled channel: mask 3 gives 4 bytes per frame.
    frameBytes = 2 * ((sweepMask & 1) + ((sweepMask >> 1) & 1));
    // For example, 10 sweeps of 2048 frames on both channels make 81920 bytes. An inactive ADC, no
    // channels or zero length give 0, and then nothing streams.
    streamTotal = state.adcActive ? int64_t(state.adcSweeps) * sweepFrames * frameBytes : 0;
    if (streamTotal == 0) return;
    streaming = true;
    goTime = now;
    // Restarts the analogue path so the DAC period begins again at Go.
    analog->Start(state);
}

void Firmware::EndSweeps()
{
    streaming = false;
    streamTotal = streamTaken = 0;
    sweepsRendered = 0;
    patternFrame = 0;
    sweep.clear();
    sweepPos = 0;
}

void Firmware::RenderSweep()
{
    const int frames = sweepFrames;
    if (testPattern) {
        // A counting pattern that never holds a zero sample: 1, 2, 3, ... on channel 1 and its
        // negative on channel 2, counted in frames from Go.
        ch1.resize(size_t(frames));
        ch2.resize(size_t(frames));
        for (int i = 0; i < frames; ++i) {
            // Counts 1..32000 and wraps, so no sample is ever 0.
            const auto v = int16_t(1 + (patternFrame++ % 32000));
            ch1[size_t(i)] = v;
            ch2[size_t(i)] = int16_t(-v);
        }
    } else {
        // EndSweeps does not reset this count, so the glitch sweep and the script runs count
        // sweeps across Go commands.
        ++sweepsSent;
        RenderAnalog(frames);
        ApplySweepScript();
    }
    ++sweepsRendered;
    // Each frame is channel 1 then channel 2, each sample big-endian two's complement.
    sweep.resize(size_t(frames) * size_t(frameBytes));
    uint8_t* out = sweep.data();
    const bool one = sweepMask & 1, two = sweepMask & 2;
    for (int i = 0; i < frames; ++i) {
        if (one) {
            const auto v = uint16_t(ch1[size_t(i)]);
            *out++ = uint8_t(v >> 8);
            *out++ = uint8_t(v);
        }
        if (two) {
            const auto v = uint16_t(ch2[size_t(i)]);
            *out++ = uint8_t(v >> 8);
            *out++ = uint8_t(v);
        }
    }
    sweepPos = 0;
}

void Firmware::RenderAnalog(int frames)
{
    if (glitchSweep == 0 || sweepsSent != glitchSweep) {
        analog->Render(state, frames, ch1, ch2);
        return;
    }
    // The glitch sweep: a run of frames lost (the path runs on past them) or repeated (the
    // path falls back by them) at its middle, so every later sweep is shifted too; then the
    // offset, or nothing but zeros.
    const int mid = frames / 2;
    // Repeat is capped at half the sweep so the copied run stays inside it.
    const int lost = glitchLost, repeat = std::min(glitchRepeat, mid);
    // Rendering frames + lost - repeat frames moves the path on by that many. With 2048 frames and
    // 10 lost, 2058 are rendered and the 10 at frame 1024 are removed.
    analog->Render(state, frames + lost - repeat, ch1, ch2);
    for (std::vector<int16_t>* c : {&ch1, &ch2}) {
        c->erase(c->begin() + mid, c->begin() + mid + lost);
        const std::vector<int16_t> run(c->begin() + mid - repeat, c->begin() + mid);
        c->insert(c->begin() + mid, run.begin(), run.end());
    }
    // The offset is added to channel 1 only, clamped to 16 bits.
    for (int16_t& v : ch1) v = int16_t(std::lrint(std::clamp(v + glitchOffset, -32768.0, 32767.0)));
    if (glitchZero) {
        std::fill(ch1.begin(), ch1.end(), int16_t(0));
        std::fill(ch2.begin(), ch2.end(), int16_t(0));
    }
}

void Firmware::ApplySweepScript()
{
    // Runs cover consecutive sweep numbers from 1: "400 alt 2, 100 alt 100" covers sweeps 1 to
    // 400, then 401 to 500, and later sweeps are left alone.
    long first = 1;
    for (const SweepScriptRun& r : sweepScript) {
        if (sweepsSent < first + r.count) {
            // Seeded by the sweep number, so a gauss sweep is the same on every run with the same
            // seed.
            std::mt19937_64 rng(scriptRng + uint64_t(sweepsSent));
            std::normal_distribution<double> gauss(0.0, 1.0);
            for (size_t i = 0; i < ch1.size(); ++i) {
                double v = r.value;
                // Alt flips the sign from one frame to the next.
                if (r.kind == 'a') v = i % 2 == 0 ? r.value : -r.value;
                if (r.kind == 'g') v = r.value * gauss(rng);
                // Only channel 1 is replaced.
                ch1[i] = int16_t(std::lrint(std::clamp(v, -32768.0, 32767.0)));
            }
            return;
        }
        first += r.count;
    }
}

size_t Firmware::StreamDue(SimClock::time_point now) const
{
    if (!streaming) return 0;
    int64_t due = streamTotal;
    if (paced) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - goTime).count();
        // Frames produced since Go: 1000 microseconds give 25 frames.
        const int64_t frames = elapsed <= 0 ? 0 : elapsed * SampleRate / 1000000;
        // Counts only whole frames' bytes, and never more than the stream total.
        due = std::min(due, frames * frameBytes);
    }
    return size_t(std::max<int64_t>(0, due - streamTaken));
}

size_t Firmware::StreamTake(uint8_t* out, size_t n)
{
    size_t done = 0;
    // Renders a new sweep whenever the current one is used up, so one take can span sweeps.
    while (done < n && streamTaken < streamTotal) {
        if (sweepPos >= sweep.size()) RenderSweep();
        const size_t k = std::min(n - done, sweep.size() - sweepPos);
        // With no buffer the bytes are discarded, but the stream still moves on.
        if (out) std::memcpy(out + done, sweep.data() + sweepPos, k);
        sweepPos += k;
        done += k;
        streamTaken += int64_t(k);
    }
    // Once every byte has been taken, streaming stops and the next sweep starts only at a new Go.
    if (streamTaken >= streamTotal) EndSweeps();
    return done;
}

size_t Firmware::Available(SimClock::time_point now) const { return replies.size() - replyHead + StreamDue(now); }

SimClock::time_point Firmware::DueTime(size_t n) const
{
    const size_t queued = replies.size() - replyHead;
    // Queued replies alone are enough, so the bytes are available already.
    if (n <= queued) return SimClock::time_point::min();
    // Nothing more will ever come.
    if (!streaming) return SimClock::time_point::max();
    const int64_t bytes = streamTaken + int64_t(n - queued);
    // The request runs past the end of the stream.
    if (bytes > streamTotal) return SimClock::time_point::max();
    if (!paced) return SimClock::time_point::min();
    // Rounds up to whole frames: at 4 bytes per frame, 6 bytes need 2 frames, that is 80
    // microseconds after Go.
    const int64_t frames = (bytes + frameBytes - 1) / frameBytes;
    // Frame f has arrived once f frames' time has passed since Go (rounded up to a microsecond).
    return goTime + std::chrono::microseconds((frames * 1000000 + SampleRate - 1) / SampleRate);
}

size_t Firmware::Take(uint8_t* out, size_t n, SimClock::time_point now)
{
    // Queued replies always go out before stream data.
    size_t done = std::min(n, replies.size() - replyHead);
    if (done > 0) std::memcpy(out, replies.data() + replyHead, done);
    replyHead += done;
    // Drained replies are cleared so the queue does not grow without bound.
    if (replyHead == replies.size()) replies.clear(), replyHead = 0;

    const size_t want = std::min(n - done, StreamDue(now));
    if (want == 0) return done;
    // One ADC block read.
    ++blockReads;
    size_t keep = want;
    bool late = false;  // the rest comes in the next read instead of being lost
    if (shortReads > 0 && blockReads % shortReads == 0) {
        // Keeps half, rounded down to whole samples: wanting 1001 bytes keeps 500.
        keep = (want / 2) & ~size_t(1);
    } else if (lateReads > 0 && blockReads % lateReads == 0) {
        // One byte is held back and comes with the next read.
        keep = want - 1;
        late = true;
    }
    const size_t got = StreamTake(out + done, keep);
    if (keep < want && !late) StreamTake(nullptr, want - keep);  // the rest of a short block is lost
    // Every dropOuts-th block has its last 16 bytes (fewer if it is shorter) zeroed.
    if (dropOuts > 0 && blockReads % dropOuts == 0) std::memset(out + done + got - std::min<size_t>(16, got), 0, std::min<size_t>(16, got));
    return done + got;
}

void Firmware::DropReceived(SimClock::time_point now)
{
    // Drops pending replies and all stream data due now, leaving the not-yet-due part of the
    // stream.
    replies.clear();
    replyHead = 0;
    if (const size_t due = StreamDue(now)) StreamTake(nullptr, due);
}
