// The simulated unit's link and firmware, seen through the driver calls: replies byte for
// byte, the state the commands set, DAC pages, the ADC stream, block faults, identity-chip
// memory, pacing and the unit files.
#include "D2XXUnit.h"
#include "SimAccess.h"
#include "TestSupport.h"
#include "usb_base.h"

#include <QFile>
#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <memory>

namespace {
using Bytes = std::vector<uint8_t>;

class SimLinkTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    SimAccess sim;
    std::unique_ptr<tUSBbase> usb;

    bool Open(const QString& ini)
    {
        WriteUnit(dir, ini);
        usb = std::make_unique<tUSBbase>();
        return usb->OpenDriver();
    }
    void TearDown() override
    {
        if (usb) usb->CloseDriver();
    }
    // Writes one packet and reads up to `n` bytes of what comes back.
    static Bytes Exchange(const Bytes& packet, uint32_t n)
    {
        std::memcpy(TxBuffer, packet.data(), packet.size());
        UsbWrite(uint32_t(packet.size()));
        return Read(n);
    }
    static Bytes Read(uint32_t n)
    {
        const uint32_t got = UsbRead(n);
        return Bytes(RxBuffer, RxBuffer + got);
    }
    // ADC set-up for a stream of `sweeps` sweeps of `length` frames on the channels of `mask`.
    void StartSweeps(int length, int sweeps, uint8_t mask)
    {
        usb->SetAdcActive(true);
        usb->cmdSetAdcChanEnables(mask);
        usb->SetAdcDataLength(length);
        usb->SetAdcSweepNum(sweeps);
        usb->Go();
        ASSERT_EQ(usb->GetStatus(), "Device present! (USBPIC)");
    }
    // Reads everything the unit has to send, in blocks.
    static Bytes Drain(uint32_t block = 4096)
    {
        Bytes all;
        for (;;) {
            const Bytes b = Read(block);
            all.insert(all.end(), b.begin(), b.end());
            if (b.size() < block) return all;
        }
    }
    static int Sample(const Bytes& b, size_t at) { return int16_t(uint16_t(b[at] << 8 | b[at + 1])); }
};

TEST_F(SimLinkTest, RepliesHaveTheirExactSizes)
{
    ASSERT_TRUE(Open("[Unit]\nFirmware=1.0\n[Chips]\nPcb=060504030201\nProbe1=NoChip\nProbe2=CRCerr\n"));
    EXPECT_EQ(Exchange({0}, 100), (Bytes{'U', 'S', 'B', 'P', 'I', 'C', 0}));
    EXPECT_EQ(Exchange({25}, 100), (Bytes{'1', '.', '0', 0, 0}));
    EXPECT_EQ(Exchange({2}, 100), (Bytes{1, 2, 3, 4, 5, 6}));  // byte 0 is the key's last two digits
    EXPECT_EQ(Exchange({1}, 100), (Bytes{'N', 'o', 'C', 'h', 'i', 'p'}));
    EXPECT_EQ(Exchange({41}, 100), (Bytes{'C', 'R', 'C', 'e', 'r', 'r'}));
    EXPECT_EQ(Exchange({13, 1}, 100), (Bytes{170}));
    EXPECT_EQ(Exchange({7, 1, 2, 3}, 100), Bytes{});  // DAC data: no reply
    EXPECT_EQ(Exchange({99}, 100), Bytes{});          // "c": no reply
    EXPECT_EQ(Exchange({37, 126, 0, 4}, 100), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 170}));  // past the end: FF
    // Replies queue up in order; a read takes what it asks for.
    std::memcpy(TxBuffer, "\x19", 1);
    UsbWrite(1);
    UsbWrite(1);
    EXPECT_EQ(Read(3), (Bytes{'1', '.', '0'}));
    EXPECT_EQ(Read(100).size(), 7u);
}

TEST_F(SimLinkTest, CommandsSetTheFirmwareState)
{
    ASSERT_TRUE(Open(""));
    SimState s;
    ASSERT_TRUE(sim.State(s));
    EXPECT_TRUE(s.lowPower);
    usb->SetRelaysChan1(7);
    usb->SetRelaysChan2(24);
    usb->SetAmp1PowerOn();
    usb->SetAmp2PowerOn();
    usb->SetAdcMUX(1);
    usb->Use25KHz();
    usb->SetDac1Active(true);
    usb->SetDac2Active(true);
    usb->SetAdcActive(true);
    usb->SetAdcHPF(true);
    usb->SetDataLength(2048);
    usb->SetSweepNum(3);
    usb->SetDacChanEnables(5);
    usb->SetAttenuator1(1);
    usb->SetAttenuator2(2);
    usb->SetAttenuator3(3);
    usb->SetAttenuator4(95);
    usb->SetAdcDataLength(1024);
    usb->SetAdcSweepNum(8);
    usb->SetAdcDelayCount(20);
    usb->cmdSetAdcChanEnables(3);
    usb->SetAdcNormalInputs();
    ASSERT_EQ(usb->GetStatus(), "Device present! (USBPIC)");
    ASSERT_TRUE(sim.State(s));
    EXPECT_EQ(s.relays, (std::array<uint8_t, 2>{7, 24}));
    EXPECT_TRUE(s.amp1Power && s.amp2Power && s.rate25k && s.dac1Active && s.dac2Active && s.adcActive);
    EXPECT_FALSE(s.lowPower);
    EXPECT_EQ(s.mux, 1);
    EXPECT_TRUE(s.hpfOn);
    EXPECT_EQ(s.dacLength, 2048);
    EXPECT_EQ(s.dacSweeps, 3);
    EXPECT_EQ(s.dacEnableMask, 5);
    EXPECT_EQ(s.attenuators, (std::array<uint8_t, 4>{1, 2, 3, 95}));
    EXPECT_EQ(s.adcLength, 1024);
    EXPECT_EQ(s.adcSweeps, 8);
    EXPECT_EQ(s.adcDelay, 20);
    EXPECT_EQ(s.adcChannelMask, 3);
    EXPECT_TRUE(s.normalInputs);

    usb->SetAdcHPF(false);
    usb->SetAmp1PowerOff();
    usb->SetLowPowerMode();
    ASSERT_TRUE(sim.State(s));
    EXPECT_FALSE(s.hpfOn);
    EXPECT_FALSE(s.amp1Power);
    EXPECT_TRUE(s.lowPower);
}

TEST_F(SimLinkTest, DacPagesFillFromTheirStart)
{
    ASSERT_TRUE(Open(""));
    Bytes a(256), b(256), c(256);
    for (int i = 0; i < 256; ++i) a[size_t(i)] = uint8_t(i), b[size_t(i)] = uint8_t(255 - i), c[size_t(i)] = 0x5A;
    usb->SetDacRamPage(3, 0);
    usb->WriteDacRam(a.data(), 256);
    usb->WriteDacRam(b.data(), 256);
    usb->SetDacRamPage(4, 0);
    for (int i = 0; i < 9; ++i) usb->WriteDacRam(c.data(), 256);  // the ninth runs past the page
    usb->SetDacRamPage(3, 0);  // the page command starts the page again
    usb->WriteDacRam(c.data(), 256);
    SimState s;
    ASSERT_TRUE(sim.State(s));
    EXPECT_EQ(Bytes(s.dacPages[3].begin(), s.dacPages[3].begin() + 256), c);
    EXPECT_EQ(Bytes(s.dacPages[3].begin() + 256, s.dacPages[3].begin() + 512), b);
    EXPECT_EQ(s.dacPages[3][512], 0);
    EXPECT_EQ(std::count(s.dacPages[4].begin(), s.dacPages[4].end(), 0x5A), 2048);
    EXPECT_EQ(std::count(s.dacPages[5].begin(), s.dacPages[5].end(), 0), 2048);
}

TEST_F(SimLinkTest, GoStreamsEverySweepHighByteFirst)
{
    struct Case {
        int length, sweeps;
        uint8_t mask;
        int frameBytes;
    } cases[] = {{64, 3, 3, 4}, {1024, 2, 1, 2}, {640, 1, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << "x" << c.sweeps << " mask " << int(c.mask));
        ASSERT_TRUE(Open("[Unit]\nTestPattern=1\n"));
        StartSweeps(c.length, c.sweeps, c.mask);
        const Bytes all = Drain(1000);
        ASSERT_EQ(all.size(), size_t(c.length) * size_t(c.sweeps) * size_t(c.frameBytes));
        for (size_t f = 0; f < all.size() / size_t(c.frameBytes); f += 37) {
            EXPECT_EQ(Sample(all, f * size_t(c.frameBytes)), int(f + 1));
            if (c.frameBytes == 4) {
                EXPECT_EQ(Sample(all, f * 4 + 2), -int(f + 1));
            }
        }
        usb->CloseDriver();
    }
    // Through the analogue path: the same count of bytes.
    ASSERT_TRUE(Open(""));
    StartSweeps(2048, 4, 3);
    EXPECT_EQ(Drain().size(), 2048u * 4 * 4);
}

TEST_F(SimLinkTest, NothingStreamsWithTheAdcOff)
{
    ASSERT_TRUE(Open("[Unit]\nTestPattern=1\n"));
    usb->cmdSetAdcChanEnables(1);
    usb->SetAdcDataLength(1024);
    usb->SetAdcSweepNum(4);
    usb->SetAdcActive(false);
    EXPECT_EQ(Exchange({20}, 100), Bytes{170});
}

TEST_F(SimLinkTest, StopDropsTheRestAndGoStartsAgain)
{
    ASSERT_TRUE(Open("[Unit]\nTestPattern=1\n"));
    StartSweeps(1024, 8, 1);
    ASSERT_EQ(Read(100).size(), 100u);
    EXPECT_EQ(Exchange({21}, 100), Bytes{170});  // the ack, nothing of the stream after it
    // Go without a Stop before it starts the sweeps afresh.
    usb->Go();
    ASSERT_EQ(Read(10).size(), 10u);
    usb->Go();
    ASSERT_EQ(usb->GetStatus(), "Device present! (USBPIC)");
    const Bytes all = Drain();
    ASSERT_EQ(all.size(), 1024u * 8 * 2);
    EXPECT_EQ(Sample(all, 0), 1);
    // A command meanwhile is answered at once, ahead of the rest of the stream.
    usb->Go();
    ASSERT_EQ(Read(64).size(), 64u);
    usb->SetAttenuator1(5);
    EXPECT_EQ(usb->GetStatus(), "Device present! (USBPIC)");
    const Bytes rest = Drain();
    ASSERT_EQ(rest.size(), 1024u * 8 * 2 - 64);
    EXPECT_EQ(Sample(rest, 0), 33);
}

TEST_F(SimLinkTest, ShortReadsAndDropOutsHitEveryNthBlock)
{
    ASSERT_TRUE(Open("[Unit]\nTestPattern=1\n[Faults]\nShortReads=3\nDropOuts=2\n"));
    StartSweeps(1024, 8, 1);  // 16384 bytes, 64 blocks of 256
    for (int block = 1; block <= 8; ++block) {
        SCOPED_TRACE(block);
        const Bytes b = Read(256);
        const bool shortRead = block % 3 == 0, dropOut = block % 2 == 0;
        ASSERT_EQ(b.size(), shortRead ? 128u : 256u);
        // The rest of a short block is lost: every block starts where it would have.
        if (b.size() > 16) {
            EXPECT_EQ(Sample(b, 0), (block - 1) * 128 + 1);
        }
        const bool zeroTail = std::all_of(b.end() - 16, b.end(), [](uint8_t x) { return x == 0; });
        EXPECT_EQ(zeroTail, dropOut);
    }
}

// A late read comes one byte short and its byte comes first in the next read: no byte is lost,
// and every later block is one byte out of step.
TEST_F(SimLinkTest, LateReadsBringTheirLastByteInTheNextRead)
{
    ASSERT_TRUE(Open("[Unit]\nTestPattern=1\n[Faults]\nLateReads=2\n"));
    StartSweeps(1024, 8, 1);
    Bytes all;
    for (int block = 1; block <= 3; ++block) {
        const Bytes b = Read(256);
        ASSERT_EQ(b.size(), block == 2 ? 255u : 256u) << block;
        all.insert(all.end(), b.begin(), b.end());
    }
    // The 767 bytes are the stream's first ones, in order.
    for (size_t i = 0; 2 * i + 1 < all.size(); ++i) ASSERT_EQ(Sample(all, 2 * i), int(i) + 1) << i;
    // The next read starts with the low byte of sample 384, whose high byte ended the last.
    EXPECT_EQ(all.back(), 384 >> 8);
    EXPECT_EQ(Read(256).front(), 384 & 0xFF);
}

TEST_F(SimLinkTest, IdentityChipMemory)
{
    QFile image(dir.filePath("pcb.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(QByteArray("\x01\x02\x03", 3));
    image.close();
    const QString unit = "[Chips]\nPcb=0123456789AB\nPcbImage=pcb.bin\nProbe1=NoChip\nProbe2=00F1E2D3C4B5\n";
    ASSERT_TRUE(Open(unit));
    EXPECT_EQ(Exchange({37, 0, 0, 5}, 100), (Bytes{1, 2, 3, 0xFF, 0xFF, 170}));
    ASSERT_EQ(sim.ChipImage(1).size(), 192u);
    ASSERT_EQ(sim.ChipImage(2).size(), 192u);
    EXPECT_EQ(sim.ChipImage(3).size(), 0u);

    // Writes land; an absent chip drops them and reads blank; more than 32 bytes are never moved.
    Bytes w{38, 126, 0, 4, 9, 8, 7, 6};  // the last two run past the 128 bytes
    EXPECT_EQ(Exchange(w, 100), Bytes{170});
    EXPECT_EQ(Exchange({36, 0, 0, 2, 9, 9}, 100), Bytes{170});
    EXPECT_EQ(Exchange({35, 0, 0, 2}, 100), (Bytes{0xFF, 0xFF, 170}));
    EXPECT_EQ(Exchange({42, 0, 0, 40}, 100).size(), 33u);
    EXPECT_EQ(sim.ChipImage(0)[126], 9);
    EXPECT_EQ(sim.ChipImage(0)[127], 8);
    EXPECT_EQ(sim.ChipImage(1), Bytes(192, 0xFF));

    // What was written stays while the same description is opened again ...
    usb->CloseDriver();
    ASSERT_TRUE(usb->OpenDriver());
    EXPECT_EQ(sim.ChipImage(0)[126], 9);
    // ... and a changed description starts from its own chips.
    ASSERT_TRUE(Open(unit + "; changed\n"));
    EXPECT_EQ(sim.ChipImage(0)[126], 0xFF);
}

TEST_F(SimLinkTest, TraceHoldsEveryPacketWithItsTime)
{
    ASSERT_TRUE(Open(""));
    usb->SetAttenuator2(40);
    const auto trace = sim.Trace();
    ASSERT_EQ(trace.size(), 4u);  // reset, sign-on, firmware, attenuator
    EXPECT_EQ(trace[0].kind, 'R');
    EXPECT_EQ(trace[3].bytes, (Bytes{10, 40}));
    for (size_t i = 1; i < trace.size(); ++i) EXPECT_GE(trace[i].seconds, trace[i - 1].seconds);
    EXPECT_GE(trace[0].seconds, 0.0);
    sim.ClearTrace();
    EXPECT_TRUE(sim.Trace().empty());
    // The trace starts again at every open.
    usb->SetAttenuator2(41);
    ASSERT_TRUE(usb->OpenDriver());
    EXPECT_EQ(sim.Packets(), (std::vector<Bytes>{{0}, {25}}));
}

TEST_F(SimLinkTest, UnreadableDescriptionFailsTheOpen)
{
    UseUnit(dir.filePath("missing.ini"));
    tUSBbase u;
    EXPECT_FALSE(u.OpenDriver());
    EXPECT_EQ(u.GetStatus(), "USB Device not detected!");
}

TEST_F(SimLinkTest, PacedStreamArrivesAtTheSampleRate)
{
    ASSERT_TRUE(Open("[Unit]\nPace=1\nTestPattern=1\n[Faults]\nNoAck=Stop\n"));
    StartSweeps(2560, 1, 1);  // 2560 frames: 102.4 ms
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(2500).size(), 2500u);  // 1250 frames: 50 ms after Go
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_GE(t1 - t0, std::chrono::milliseconds(45));
    // What will not come costs the read time-out.
    TxBuffer[0] = 21;
    UsbWrite(1);
    EXPECT_EQ(Read(1).size(), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(490));
}

TEST_F(SimLinkTest, UnitFiles)
{
    struct Case {
        const char* file;
        bool opens;
        QString status;
    } cases[] = {
        {"nominal.ini", true, "Device present! (USBPIC)"},
        {"nominal-noamp2.ini", true, "Device present! (USBPIC)"},
        {"nominal-paced.ini", true, "Device present! (USBPIC)"},
        {"absent.ini", false, "USB Device not detected!"},
        {"signon-garbage.ini", false, "USB Device present!, UsbPic absent, restart app!"},
        {"signon-retry.ini", true, "Device present! (USBPIC)"},
        {"progpic.ini", false, "Switch is set to programming mode, please disconnect and correct!"},
        {"old-firmware.ini", true, "Device present! (USBPIC)"},
        {"productid-unprogrammed.ini", true, "Device present! (USBPIC)"},
        {"noack.ini", true, "Device present! (USBPIC)"},
        {"badack.ini", true, "Device present! (USBPIC)"},
        {"chip-extra-byte.ini", true, "Device present! (USBPIC)"},
        {"short-reads.ini", true, "Device present! (USBPIC)"},
        {"dropouts.ini", true, "Device present! (USBPIC)"},
        {"probe1.ini", true, "Device present! (USBPIC)"},
        {"chips-blank.ini", true, "Device present! (USBPIC)"},
        {"chips-absent.ini", true, "Device present! (USBPIC)"},
        {"chips-crcerr.ini", true, "Device present! (USBPIC)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        UseUnit(UnitFile(c.file));
        tUSBbase u;
        EXPECT_EQ(u.OpenDriver(), c.opens);
        EXPECT_EQ(u.GetStatus(), c.status);
        if (!c.opens) continue;
        const QString name = c.file;
        EXPECT_DOUBLE_EQ(u.FirmwareVersion, name == "old-firmware.ini" ? 1.003 : 1.004);
        EXPECT_EQ(u.GetUSBProductID(), name == "productid-unprogrammed.ini" ? "" : "D4B6");
        EXPECT_EQ(u.GetPcbID(), name == "chips-absent.ini" ? "NoChip" : name == "chips-crcerr.ini" ? "CRCerr" : "0123456789AB");
        EXPECT_EQ(u.GetProbeID(), name == "probe1.ini" || name == "chips-blank.ini" ? "00A1B2C3D4E5" : "NoChip");
        EXPECT_EQ(u.GetProbe2ID(), name == "chips-blank.ini" ? "00F1E2D3C4B5" : "NoChip");
        if (name != "nominal-paced.ini") {  // a missing ack there would cost a real time-out
            u.Status.clear();
            u.Stop();
            EXPECT_EQ(u.GetStatus(), name == "noack.ini"    ? "No ACK byte returned. (Stop)"
                                     : name == "badack.ini" ? "Incorrect ACK data returned. (Stop)"
                                                            : "");
        }
        u.CloseDriver();
    }
}

// Inputs that once broke the unit, found by the sanitizer build and by fuzzing (a read with
// nothing ever queued: LoaderTest's ReadWithNothingArrivingReturnsZero). The sweeps that
// stream keep the length and channels of their Go; new values apply from the next Go.
TEST_F(SimLinkTest, SweepsKeepTheirGoSetUpWhileTheyStream)
{
    struct Case {
        const char* what;
        void (*change)(tUSBbase&);
    };
    const Case cases[] = {
        {"second channel enabled", [](tUSBbase& u) { u.cmdSetAdcChanEnables(3); }},
        {"ADC length set to 0", [](tUSBbase& u) { u.SetAdcDataLength(0); }},
        {"ADC length doubled", [](tUSBbase& u) { u.SetAdcDataLength(128); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Open("[Unit]\nTestPattern=1\n")) << c.what;
        StartSweeps(64, 3, 1);
        ASSERT_EQ(Read(100).size(), 100u) << c.what;  // into the first sweep
        c.change(*usb);
        EXPECT_EQ(Drain().size(), 3u * 64 * 2 - 100) << c.what;  // 3 sweeps x 64 frames x 2 bytes
        usb->CloseDriver();
    }
}

TEST_F(SimLinkTest, AChipImageNamingAnEndlessFileFillsTheChipOnly)
{
    ASSERT_TRUE(Open("[Chips]\nPcbImage=/dev/zero\n"));
    EXPECT_EQ(sim.ChipImage(0), Bytes(128, 0));
}
}  // namespace
