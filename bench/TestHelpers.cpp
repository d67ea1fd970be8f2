// TForm1: what every test is built from: waveform builders, converter set-up, low
// power, the amplifier mapping, the DAC wave upload, the averaged capture, block decoding,
// the button-test frame, spectrum plots and the log block of the system checks.
#include "main.h"
#include "AdcBurst.h"
#include "Bins.h"
#include "ui_main.h"

#include "Formatting.h"
#include "Sleep.h"
#include "ZeltUtils.h"

#include <QApplication>
#include <array>
#include <vector>

namespace {
// One waveform block is 512 samples, and each 512-byte DAC page is sent in two writes of 256
// bytes.
constexpr int WaveSamples = 512;
constexpr int DacWriteBytes = 256;
}  // namespace

// --- waveform builders -------------------------------------------------------------------

void TForm1::MakeSineWave(TSmallIntArray& Dest, int Cycles)
{
    // The table index starts at Cycles and advances by Cycles, wrapping back into 1..512. For
    // Cycles = 20 it reads 20, 40, …, 500, then 520 - 512 = 8, so the 512 samples pass through the
    // table 20 times.
    int idx = Cycles;
    for (int n = 1; n <= WaveSamples; ++n) {
        Dest[n] = SineTable[idx];
        idx += Cycles;
        if (idx > WaveSamples) idx -= WaveSamples;
    }
}

void TForm1::MakeSweepWave(TSmallIntArray& Dest, int StartHz, int EndHz)
{
    // A linear chirp read from the sine table.
    const double b1 = double(Round(StartHz / HzPerBin));
    const double b2 = double(Round(EndHz / HzPerBin));
    const double inc = (b2 - b1) / 512.0;
    double step = b1;
    double phase = b1;
    for (int n = 1; n <= WaveSamples; ++n) {
        Dest[n] = SineTable[RangeChecked<int>(Round(phase))];
        step += inc;
        phase += step;
        // These wraps keep phase between 0.5 and 512.5, so the rounded index stays within 1..512
        // for steps smaller than a full table.
        if (phase > 512.4999) phase -= 512.0;
        if (phase < 0.4999) phase += 512.0;
    }
}

// --- converters and power ----------------------------------------------------------------

void TForm1::PowerUpAdcDac()
{
    USB->Use25KHz();
    USB->SetDac1Active(true);
    USB->SetDac2Active(true);
    USB->SetAdcActive(true);
    USB->SetAdcHPF(true);
    // The filter is on during the one-second settle. It is then switched off when HPF is set and
    // otherwise stays on.
    Sleep(1000);
    if (HPF) USB->SetAdcHPF(false);
    USB->SetAdcMUX(0);
    USB->SetAdcDelayCount(20);
}

void TForm1::LowPower() { USB->SetLowPowerMode(); }

// --- amplifier mapping -------------------------------------------------------------------

void TForm1::PowerOnAmp(int amp)
{
    // Any amp other than 1 is treated as amplifier 2, here and in the mappings below.
    if (amp == 1) USB->SetAmp1PowerOn();
    else USB->SetAmp2PowerOn();
}

void TForm1::SetRelays(int amp, uint8_t relays)
{
    if (amp == 1) USB->SetRelaysChan1(relays);
    else USB->SetRelaysChan2(relays);
}

void TForm1::SelectAdcMux(int amp) { USB->SetAdcMUX(amp == 1 ? 0 : 1); }

// Amplifier 1's channels A and B use attenuators 1 and 2, and amplifier 2's use 3 and 4.
void TForm1::SetAttenuatorA(int amp, uint8_t value)
{
    if (amp == 1) USB->SetAttenuator1(value);
    else USB->SetAttenuator3(value);
}

void TForm1::SetAttenuatorB(int amp, uint8_t value)
{
    if (amp == 1) USB->SetAttenuator2(value);
    else USB->SetAttenuator4(value);
}

void TForm1::SetAttenuators(int amp, std::optional<uint8_t> a, std::optional<uint8_t> b,
                            std::optional<uint8_t> others, AttenuatorOrder order)
{
    const bool aFirst = order == AttenuatorOrder::ChannelAFirst;
    // With ChannelAFirst, the chosen amp's channel A is set before anything else. The loop then
    // takes amps 1 and 2 in turn, A before B, and skips any empty value. For amp 2 with a = 12, b
    // = 10 and others = 30, the order is 3 = 12, 1 = 30, 2 = 30, 4 = 10.
    if (aFirst && a) SetAttenuatorA(amp, *a);
    for (int k = 1; k <= 2; ++k) {
        const std::optional<uint8_t> channelA = k == amp ? a : others, channelB = k == amp ? b : others;
        if (channelA && !(aFirst && k == amp)) SetAttenuatorA(k, *channelA);
        if (channelB) SetAttenuatorB(k, *channelB);
    }
}

// --- DAC wave upload ---------------------------------------------------------------------

void TForm1::UploadDacWave(uint8_t page, int repeats, const TSmallIntArray* wave)
{
    // A null wave means the form's DacWave.
    const TSmallIntArray& source = wave ? *wave : DacWave;
    std::array<uint8_t, WaveSamples> low{}, high{};
    for (int n = 1; n <= WaveSamples; ++n) {
        // The sample's two's-complement bits are split, so -2 (0xFFFE) puts 0xFE in page `page`
        // and 0xFF in page `page + 1`.
        const uint16_t bits = uint16_t(source[n]);
        low[size_t(n - 1)] = uint8_t(bits & 0xFF);
        high[size_t(n - 1)] = uint8_t(bits >> 8);
    }
    const auto sendPage = [&](uint8_t p, const std::array<uint8_t, WaveSamples>& bytes) {
        USB->SetDacRamPage(p, 0);
        // Each repeat writes the whole 512-byte page again after addressing it at 0. Four repeats
        // give the 2048-sample wave the stimulus check plays.
        for (int r = 0; r < repeats; ++r) {
            USB->WriteDacRam(bytes.data(), DacWriteBytes);
            USB->WriteDacRam(bytes.data() + DacWriteBytes, DacWriteBytes);
        }
    };
    sendPage(page, low);
    sendPage(uint8_t(page + 1), high);
}

// --- ADC blocks --------------------------------------------------------------------------

void TForm1::DecodeBlock(const uint8_t* block, int bytes, bool bothChannels, bool twoChannelFrames)
{
    const auto sample = [block](int offset) { return AdcSample(block + offset); };
    // Either flag means 4-byte frames with channel 1 at offset 0 and channel 2 at offset 2, and
    // channel 2 is kept only with bothChannels. Otherwise frames are 2 bytes of channel 1, so the
    // same byte count yields twice the samples.
    if (bothChannels || twoChannelFrames) {
        for (int n = 1; n <= bytes / 4; ++n) {
            const int o = (n - 1) * 4;
            AdcData1[n] = sample(o);
            if (bothChannels) AdcData2[n] = sample(o + 2);
        }
    } else {
        for (int n = 1; n <= bytes / 2; ++n) AdcData1[n] = sample((n - 1) * 2);
    }
}

int TForm1::AveragedCapture(const CaptureParams& p, TDoubleArray* average)
{
    // Per-sample sums over accepted blocks of channel 1's first 512 samples, each addition made in
    // 64 bits and passed through OverflowChecked.
    std::array<int32_t, WaveSamples> sums{};
    int count = 0;
    // A discardedBytes of 0 or less means discarded reads are the block's size. The buffer fits
    // the larger of the two sizes because both kinds of read share it.
    const int discardBytes = p.discardedBytes > 0 ? p.discardedBytes : p.blockBytes;
    std::vector<uint8_t> block(size_t(std::max(p.blockBytes, discardBytes)));

    const auto discard = [&](AdcBurst& burst) {
        for (int d = 0; d < p.discarded; ++d) burst.Skip(block.data(), discardBytes);
    };
    // A block that is not usable counts as a drop-out and adds nothing.
    const auto take = [&](const AdcBurst::Block& b) {
        if (!b.Usable()) {
            // DropOutCount and GoodCount are form-wide totals that this call only increases and
            // never resets.
            DropOutCount = OverflowChecked<int32_t>(int64_t(DropOutCount) + 1);
            return;
        }
        GoodCount = OverflowChecked<int32_t>(int64_t(GoodCount) + 1);
        ++count;
        DecodeBlock(b.data, p.blockBytes, p.bothChannels, p.twoChannelFrames);
        for (int k = 1; k <= WaveSamples; ++k)
            sums[size_t(k - 1)] = OverflowChecked<int32_t>(int64_t(sums[size_t(k - 1)]) + AdcData1[k]);
        if (p.toRawStream) RawCaptureAdd();
    };
    const auto progress = [&](int i) {
        if (p.progressFactor > 0.0) ui->ProgressBar1->setValue(RangeChecked<int>(Round(i * p.progressFactor)));
    };

    // i counts reads across all passes, so the bar reaches counted × passes × progressFactor. Two
    // passes of 50 reads with a factor of 1.0 end at 100.
    int i = 0;
    for (int pass = 0; pass < p.passes; ++pass) {
        // With goPerRead each read gets its own burst and its own discards. Otherwise one burst
        // per pass discards only at its start.
        if (p.goPerRead) {
            for (int r = 1; r <= p.counted; ++r) {
                ++i;
                AdcBurst burst(*USB);
                if (p.waitBeforeRead) Sleep(1);
                discard(burst);
                burst.Keep(block.data(), p.blockBytes, take);
                burst.Stop();
                progress(i);
            }
        } else {
            AdcBurst burst(*USB);
            discard(burst);
            for (int r = 1; r <= p.counted; ++r) {
                ++i;
                if (p.waitBeforeRead) Sleep(1);
                burst.Keep(block.data(), p.blockBytes, take);
                progress(i);
            }
            burst.Stop();
        }
    }

    // When no block was accepted the sums are all zero, and dividing by 1 gives a zero average
    // instead of a division by zero.
    const int divisor = count > 0 ? count : 1;
    for (int k = 1; k <= WaveSamples; ++k) {
        const double mean = double(sums[size_t(k - 1)]) / divisor;
        // Without an average array the rounded means overwrite AdcData1, replacing the last
        // decoded block.
        if (average) (*average)[k] = mean;
        else AdcData1[k] = RangeChecked<int16_t>(Round(mean));
    }
    return count;
}

// --- button-test frame -------------------------------------------------------------------

ButtonTestFrame::ButtonTestFrame(TForm1& f, TChart* chart, const QString& title, bool clearAllSeries,
                                 const FrameAxis& axis)
    : form(f), amp(f.SelectedAmp()), guard(f)
{
    // The amp is taken from SelectedAmp once, when the frame is built, and stays fixed for the
    // whole test.
    form.DisableButtons();
    form.SetStatusText(QString());
    if (chart) {
        chart->SetBottomAxis(axis.min, axis.max);
        chart->SetBottomAxisTitle(axis.title);
        if (!title.isEmpty()) chart->SetTitle(title);
        // Without clearAllSeries only the first two series are cleared, or fewer when the chart
        // has fewer.
        const int n = clearAllSeries ? chart->SeriesCount() : std::min(2, chart->SeriesCount());
        for (int s = 0; s < n; ++s) chart->Series(s)->Clear();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    form.ProcessMessages();  // the cleared chart repaints
}

ButtonTestFrame::~ButtonTestFrame()
{
    // Each frame sets one override cursor and restores exactly one here, so nested frames unwind
    // in order.
    form.EnableButtons();
    QApplication::restoreOverrideCursor();
}

// --- charts and log ----------------------------------------------------------------------

void TForm1::PlotSpectrum(TChartSeries* series, const TSmallIntArray& spectrum, double offset)
{
    // Bin b comes from element b + 1 and is plotted at b / 20.4, so bin 204 lands at 10.0. Its y
    // value is hundredths of a dB shifted by offset.
    for (int b = 1; b <= 204; ++b) series->AddXY(b / 20.4, spectrum[b + 1] / 100.0 + offset);
}

void TForm1::PlotSpectrum(TChartSeries* series, const TDoubleArray& spectrum, double offset)
{
    for (int b = 1; b <= 204; ++b) series->AddXY(b / 20.4, spectrum[b + 1] / 100.0 + offset);
}

namespace {
// The block whole or not at all.
void AppendLogBlock(const QString& title, const QStringList& body)
{
    // The block is a blank line, the title stamped with the current time, the body and a dashed
    // line, appended to the log in a single write.
    const QStringList lines = QStringList{"", title + "  @ " + DateTimeToStr(Now())} + body + QStringList{"----------------"};
    WriteLinesToFile(AppDir + LogFileName, lines, true);
}
}  // namespace

void TForm1::AppendCheckLog(const QString& title, int amp, const QString& resultLine)
{
    // Any amp other than 1 is logged as "Amplifier 2".
    AppendLogBlock(title, {amp == 1 ? "Amplifier 1" : "Amplifier 2", resultLine});
}

// The check's block then holds only its stamped title between the blank and dashed lines.
void TForm1::AppendCheckLog(const QString& title) { AppendLogBlock(title, {}); }
