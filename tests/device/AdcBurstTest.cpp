// The burst reader against the simulated unit on its counting pattern (channel 1 of frame f is
// 1 + f, channel 2 its negative): which kept blocks may be used, when they are handed on, what
// they hold, and that the link answers in step after Stop, for an acknowledged Go and for the
// two ways Go's acknowledgement fails (a wrong byte: the stream in step; none: the stream's first
// byte taken for it), each also with a short block read.
#include "AdcBurst.h"
#include "D2XXUnit.h"
#include "ScriptedDialogs.h"
#include "SimAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int Frames = 256;           // a sweep: 256 two-channel frames
constexpr int SweepBytes = 4 * Frames;
constexpr int Sweeps = 5;             // two skipped, three kept when the whole stream is read

// The written packets and stream reads as text ("W:14 D:00040000 W:15").
QString TraceText(const SimAccess& sim)
{
    QStringList parts;
    for (const auto& e : sim.Trace()) {
        if (e.kind != 'W' && e.kind != 'D' && e.kind != 'P') continue;
        parts << QChar::fromLatin1(e.kind) + ':' +
                     QByteArray(reinterpret_cast<const char*>(e.bytes.data()), qsizetype(e.bytes.size())).toHex().toUpper();
    }
    return parts.join(' ');
}

struct Kept {
    int keptAt = 0;   // the Keep call (1, 2, ...) during which it was handed on; 0: at Stop
    bool whole = false, usable = false;
    int first1 = 0, first2 = 0, last1 = 0;  // channel 1's first and last sample, channel 2's first
};

TEST(AdcBurst, KeptBlocksAreUsedOnlyInStepWithTheStream)
{
    struct Case {
        const char* name;
        QString ini;
        int kept;           // blocks kept after the two skipped (3: the whole stream)
        bool usable;        // the kept blocks may be used (a short one never)
        bool atOnce;        // handed on during their own Keep; else at the stream's end or Stop
        int shift;          // bytes the blocks are out of step
        int shortKept = 0;  // the kept block (1, 2, ...) whose read comes short; 0: none
        int lateKept = 0;   // the kept block whose read comes a byte short, the byte first in the next read
    } cases[] = {
        {"acknowledged, whole stream", "", 3, true, true, 0},
        {"acknowledged, part of it", "", 2, true, true, 0},
        {"wrong ack, whole stream", "[Faults]\nBadAck=Go\n", 3, true, false, 0},
        {"wrong ack, part of it", "[Faults]\nBadAck=Go\n", 2, false, false, 0},
        {"no ack, whole stream", "[Faults]\nNoAck=Go\n", 3, false, false, 1},
        {"no ack, part of it", "[Faults]\nNoAck=Go\n", 2, false, false, 1},
        {"no ack, whole stream, paced", "[Unit]\nPace=1\n[Faults]\nNoAck=Go\n", 3, false, false, 1},
        {"wrong ack, part of it, paced", "[Unit]\nPace=1\n[Faults]\nBadAck=Go\n", 2, false, false, 0},
        // Short reads (the sim counts the reads that take stream bytes from the open: read 4 is
        // kept block 2, or kept block 1 when the acknowledgement read took the first byte).
        // Before the stream's last read, the half of a short block that is lost leaves the
        // stream in step: it costs that block alone, whatever the acknowledgement; out of step,
        // every block stays out.
        {"acknowledged, a short block", "[Faults]\nShortReads=4\n", 3, true, true, 0, 2},
        {"acknowledged, the last block short", "[Faults]\nShortReads=5\n", 3, true, true, 0, 3},
        {"wrong ack, a short block", "[Faults]\nBadAck=Go\nShortReads=4\n", 3, true, false, 0, 2},
        {"wrong ack, a short skip and block", "[Faults]\nBadAck=Go\nShortReads=2\n", 3, true, false, 0, 2},
        {"wrong ack, a short block, paced", "[Unit]\nPace=1\n[Faults]\nBadAck=Go\nShortReads=4\n", 3, true, false, 0, 2},
        {"wrong ack, a short block, part of it", "[Faults]\nBadAck=Go\nShortReads=3\n", 2, false, false, 0, 1},
        {"no ack, a short block", "[Faults]\nNoAck=Go\nShortReads=4\n", 3, false, false, 1, 1},
        {"no ack, another short block", "[Faults]\nNoAck=Go\nShortReads=5\n", 3, false, false, 1, 2},
        {"no ack, a short block, paced", "[Unit]\nPace=1\n[Faults]\nNoAck=Go\nShortReads=4\n", 3, false, false, 1, 1},
        {"no ack, a short block, part of it", "[Faults]\nNoAck=Go\nShortReads=4\n", 2, false, false, 1, 1},
        // The stream's last read short after a failed acknowledgement: its loss could hold the
        // byte an out-of-step stream lacks, so the reads cannot prove the Go in step, and none
        // of its blocks is used, in step or not.
        {"wrong ack, the last block short", "[Faults]\nBadAck=Go\nShortReads=5\n", 3, false, false, 0, 3},
        {"no ack, the last block short", "[Faults]\nNoAck=Go\nShortReads=6\n", 3, false, false, 1, 3},
        // A read a byte short whose byte comes first in the next read: every later block is a
        // byte out of step, and the stream's end finds an odd count missing (the byte left
        // unread), its last read whole. After a wrong acknowledgement no block is used.
        {"wrong ack, a block a byte short", "[Faults]\nBadAck=Go\nLateReads=4\n", 3, false, false, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        WriteUnit(dir, "[Unit]\nTestPattern=1\n" + c.ini);
        SimAccess sim;
        ScriptedDialogs dlg;
        tUSBbase usb;
        ASSERT_TRUE(usb.OpenDriver());
        usb.SetAdcActive(true);
        usb.cmdSetAdcChanEnables(3);
        usb.SetAdcDataLength(Frames);
        usb.SetAdcSweepNum(Sweeps);
        sim.ClearTrace();

        std::vector<Kept> kept;
        int keeping = 0;
        std::vector<uint8_t> block(SweepBytes);
        {
            AdcBurst burst(usb);
            EXPECT_EQ(burst.Acknowledged(), !c.ini.contains("Ack=Go"));
            burst.Skip(block.data(), SweepBytes);
            burst.Skip(block.data(), SweepBytes);
            for (keeping = 1; keeping <= c.kept; ++keeping)
                burst.Keep(block.data(), SweepBytes, [&](const AdcBurst::Block& b) {
                    kept.push_back({keeping, b.Whole(), b.Usable(), AdcSample(b.data), AdcSample(b.data + 2),
                                    AdcSample(b.data + SweepBytes - 4)});
                });
            keeping = 0;
            EXPECT_TRUE(burst.Stop());
        }
        ASSERT_EQ(int(kept.size()), c.kept);
        for (int k = 0; k < c.kept; ++k) {
            SCOPED_TRACE(k);
            const Kept& b = kept[size_t(k)];
            const int wholeStreamEnd = c.kept == Sweeps - 2 ? c.kept : 0;  // handed on at Stop otherwise
            EXPECT_EQ(b.keptAt, c.atOnce ? k + 1 : wholeStreamEnd);
            const bool isShort = k + 1 == c.shortKept || k + 1 == c.lateKept;
            EXPECT_EQ(b.usable, c.usable && !isShort);
            EXPECT_EQ(b.whole, c.usable && !isShort);
            const int frame = (2 + k) * Frames;
            if (isShort) continue;  // its second half is what the buffer held before
            if (c.shift == 0 && (c.lateKept == 0 || k + 1 < c.lateKept)) {
                EXPECT_EQ(b.first1, 1 + frame);
                EXPECT_EQ(b.first2, -(1 + frame));
                EXPECT_EQ(b.last1, frame + Frames);
            } else {
                EXPECT_NE(b.first1, 1 + frame);  // a byte out of step: not the samples it seems to hold
            }
        }
        // Go (with no ack, its acknowledgement read takes the stream's first byte), the five
        // reads (or four), Stop, and nothing else: no purge, no extra read; then the next
        // exchange is answered in step.
        QString reads = c.shift ? " D:01000000" : "";
        for (int i = 0; i < 2 + c.kept; ++i) reads += " D:00040000";
        EXPECT_EQ(TraceText(sim), "W:14" + reads + " W:15");
        EXPECT_EQ(usb.GetPcbID(), "0123456789AB");
        usb.CloseDriver();
    }
}

}  // namespace
