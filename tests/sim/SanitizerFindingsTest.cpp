// The simulated unit under inputs that once broke it (found by the sanitizer build and by
// fuzzing): a read with nothing queued, the ADC set-up changed while sweeps stream, and a
// chip image naming an endless file.
#include "D2XXUnit.h"
#include "SimAccess.h"
#include "TestSupport.h"
#include "usb_base.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class SimFindingsTest : public ::testing::Test {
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
    // Everything the unit still has to send.
    static size_t DrainCount()
    {
        size_t all = 0;
        for (uint32_t got; (got = UsbRead(4096)) > 0;) all += got;
        return all;
    }
};

}  // namespace

TEST_F(SimFindingsTest, AReadWithNothingQueuedReturnsNothing)
{
    ASSERT_TRUE(Open(""));
    EXPECT_EQ(UsbRead(7), 0u);
    EXPECT_EQ(UsbRead(0), 0u);
}

// The sweeps that stream keep the length and channels of their Go; new values apply from
// the next Go.
TEST_F(SimFindingsTest, SweepsKeepTheirGoSetUpWhileTheyStream)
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
        usb->SetAdcActive(true);
        usb->cmdSetAdcChanEnables(1);
        usb->SetAdcDataLength(64);
        usb->SetAdcSweepNum(3);
        usb->Go();
        ASSERT_EQ(UsbRead(100), 100u) << c.what;  // into the first sweep
        c.change(*usb);
        // 3 sweeps x 64 frames x 2 bytes, less what was read.
        EXPECT_EQ(DrainCount(), 3u * 64 * 2 - 100) << c.what;
        usb->CloseDriver();
    }
}

TEST_F(SimFindingsTest, AChipImageNamingAnEndlessFileFillsTheChipOnly)
{
    ASSERT_TRUE(Open("[Chips]\nPcbImage=/dev/zero\n"));
    EXPECT_EQ(sim.ChipImage(0), std::vector<uint8_t>(128, 0));
}
