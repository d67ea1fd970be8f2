// The device object against the simulated unit: sign-on, commands and their packets, error
// texts, range errors, queries, block reads, identity-chip transfers, and the purge after an
// exchange that went wrong.
#include "D2XXUnit.h"
#include "Formatting.h"
#include "ScriptedDialogs.h"
#include "SimAccess.h"
#include "TestSupport.h"
#include "usb_base.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace {
using Bytes = std::vector<uint8_t>;

const QString Present = QStringLiteral("Device present! (USBPIC)");

class DeviceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    SimAccess sim;
    ScriptedDialogs dlg;  // the device opens no box: anything shown would land here
    std::unique_ptr<tUSBbase> usb;
    QStringList reported;  // the texts the device handed to its error sink

    void CollectReports()
    {
        usb->SetErrorSink([this](const QString& text) { reported << text; });
    }

    // Opens a unit made of the given description lines (every other key at its default).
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
    // The trace as text: kind, then the bytes in hex ("R W:00 P:01 W:19").
    QString TraceText() const
    {
        QStringList parts;
        for (const auto& e : sim.Trace()) {
            QString s(QChar::fromLatin1(e.kind));
            if (!e.bytes.empty())
                s += ':' + QByteArray(reinterpret_cast<const char*>(e.bytes.data()), qsizetype(e.bytes.size())).toHex().toUpper();
            parts << s;
        }
        return parts.join(' ');
    }
};

TEST_F(DeviceTest, SimulatedUnitIsReachable) { ASSERT_TRUE(sim.Loaded()) << "USBKESTRUM_D2XX must name the simulated unit"; }

TEST_F(DeviceTest, SignOnVariants)
{
    const QString prog = QStringLiteral("Switch is set to programming mode, please disconnect and correct!");
    const QString absent = QStringLiteral("USB Device present!, UsbPic absent, restart app!");
    struct Case {
        const char* unit;
        bool result;
        QString status;
        QString trace;
    } cases[] = {
        // lower case, NUL padding
        {"[Unit]\nSignOn=usbpic\n", true, Present, "R W:00 W:19"},
        {"[Unit]\nSignOn=\"USBPIC \"\n", true, Present, "R W:00 W:19"},  // blank padding
        {"[Unit]\nSignOn=X#q7!zz\nSignOnRetry=USBPIC\n", true, Present, "R W:00 P:01 P:02 W:00 W:19"},
        {"[Unit]\nSignOn=PROGPIC\nSignOnRetry=USBPIC\n", true, Present, "R W:00 P:01 P:02 W:00 W:19"},
        {"[Unit]\nSignOn=PROGPIC\n", false, prog, "R W:00 P:01 P:02 W:00 W:63"},
        {"[Unit]\nSignOn=X#q7!zz\n", false, absent, "R W:00 P:01 P:02 W:00"},
        {"[Unit]\nSignOn=USBPIC\nSignOnRetry=PROGPIC\n", true, Present, "R W:00 W:19"},
        {"[Unit]\nSignOn=USBPIC\nSignOnRetry=PROGPIC\n[Faults]\nNoReply=SignOn\n", false, absent, "R W:00 P:01 P:02 W:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // A silent unit must not sign on with what an earlier exchange left in the buffer.
        std::memcpy(RxBuffer, "USBPIC\0", 7);
        EXPECT_EQ(Open(c.unit), c.result);
        EXPECT_EQ(usb->GetStatus(), c.status);
        EXPECT_TRUE(usb->Opened);  // also after a failed sign-on
        EXPECT_EQ(TraceText(), c.trace);
        EXPECT_TRUE(dlg.Log.isEmpty());
        usb->CloseDriver();
    }
}

TEST_F(DeviceTest, AbsentUnitIsNotDetected)
{
    EXPECT_FALSE(Open("[Unit]\nPresent=0\n"));
    EXPECT_EQ(usb->GetStatus(), "USB Device not detected!");
    EXPECT_FALSE(usb->Opened);
    EXPECT_EQ(usb->GetFirmwareVersion(), "");
}

TEST_F(DeviceTest, FirmwareVersionIsReadAtSignOn)
{
    ASSERT_TRUE(Open("[Unit]\nFirmware=1.004\n"));
    EXPECT_DOUBLE_EQ(usb->FirmwareVersion, 1.004);
    EXPECT_EQ(usb->GetFirmwareVersion(), QString("1") + DecimalSeparator() + "004");
    // A short text comes NUL-padded and is trimmed.
    ASSERT_TRUE(Open("[Unit]\nFirmware=2.1\n"));
    EXPECT_DOUBLE_EQ(usb->FirmwareVersion, 2.1);
}

TEST_F(DeviceTest, FirmwareTextThatIsNoNumberRaisesConvertError)
{
    WriteUnit(dir, "[Unit]\nFirmware=v1.x4\n");
    usb = std::make_unique<tUSBbase>();
    EXPECT_THROW(usb->OpenDriver(), EConvertError);
    EXPECT_TRUE(usb->Opened);
    EXPECT_EQ(usb->GetStatus(), Present);
}

// Every command with its packet and its tag, as the unit sees them.
struct CommandCase {
    const char* what;
    std::function<void(tUSBbase&)> run;
    Bytes packet;
    QString tag;
};

std::vector<CommandCase> CommandCases()
{
    static uint8_t chipData[40];
    for (int i = 0; i < 40; ++i) chipData[i] = uint8_t(0xA0 + i);
    Bytes write = {38, 0x20, 0x00, 32};
    write.insert(write.end(), chipData, chipData + 32);
    Bytes write2 = {43, 0xA0, 0x00, 5};
    write2.insert(write2.end(), chipData, chipData + 5);
    return {
        {"relays 1", [](tUSBbase& u) { u.SetRelaysChan1(7); }, {3, 7}, "SetRelaysChan1"},
        {"relays 2", [](tUSBbase& u) { u.SetRelaysChan2(24); }, {4, 24}, "SetRelaysChan2"},
        {"amp 1 on", [](tUSBbase& u) { u.SetAmp1PowerOn(); }, {5, 1}, "SetAmp1PowerOn"},
        {"amp 1 off", [](tUSBbase& u) { u.SetAmp1PowerOff(); }, {5, 0}, "SetAmp1PowerOff"},
        {"amp 2 on", [](tUSBbase& u) { u.SetAmp2PowerOn(); }, {6, 1}, "SetAmp2PowerOn"},
        {"amp 2 off", [](tUSBbase& u) { u.SetAmp2PowerOff(); }, {6, 0}, "SetAmp2PowerOff"},
        {"page 5", [](tUSBbase& u) { u.SetDacRamPage(5, 0); }, {8, 5}, "SetDacRamPage"},
        {"page 5 bank 1", [](tUSBbase& u) { u.SetDacRamPage(5, 1); }, {8, 13}, "SetDacRamPage"},
        {"page 15 bank 9", [](tUSBbase& u) { u.SetDacRamPage(15, 9); }, {8, 15}, "SetDacRamPage"},
        {"att 1", [](tUSBbase& u) { u.SetAttenuator1(27); }, {9, 27}, "SetAttenuator1"},
        {"att 2", [](tUSBbase& u) { u.SetAttenuator2(2); }, {10, 2}, "SetAttenuator2"},
        {"att 3", [](tUSBbase& u) { u.SetAttenuator3(96); }, {11, 96}, "SetAttenuator3"},
        {"att 4", [](tUSBbase& u) { u.SetAttenuator4(0); }, {12, 0}, "SetAttenuator4"},
        {"dac 1", [](tUSBbase& u) { u.SetDac1Active(true); }, {13, 1}, "SetDac1Active"},
        {"dac 2", [](tUSBbase& u) { u.SetDac2Active(false); }, {14, 0}, "SetDac2Active"},
        {"adc", [](tUSBbase& u) { u.SetAdcActive(false); }, {15, 0}, "SetAdcActive"},
        {"dac length 2048", [](tUSBbase& u) { u.SetDataLength(2048); }, {16, 32}, "SetDataLength"},
        {"dac length 20000", [](tUSBbase& u) { u.SetDataLength(20000); }, {16, 56}, "SetDataLength"},
        {"dac sweeps 300", [](tUSBbase& u) { u.SetSweepNum(300); }, {17, 44}, "SetSweepNum"},
        {"dac enables", [](tUSBbase& u) { u.SetDacChanEnables(3); }, {18, 3}, "SetDacChanEnables"},
        {"mux", [](tUSBbase& u) { u.SetAdcMUX(1); }, {19, 1}, "SetAdcMUX"},
        {"go", [](tUSBbase& u) { u.Go(); }, {20}, "Go"},
        {"stop", [](tUSBbase& u) { u.Stop(); }, {21}, "Stop"},
        {"low power", [](tUSBbase& u) { u.SetLowPowerMode(); }, {22}, "SetLowPowerMode"},
        {"25 kHz", [](tUSBbase& u) { u.Use25KHz(); }, {23}, "Use25KHz"},
        {"adc length 640", [](tUSBbase& u) { u.SetAdcDataLength(640); }, {26, 10}, "SetAdcDataLength"},
        {"adc length 16383", [](tUSBbase& u) { u.SetAdcDataLength(16383); }, {26, 255}, "SetAdcDataLength"},
        {"adc sweeps 255", [](tUSBbase& u) { u.SetAdcSweepNum(255); }, {27, 255}, "SetAdcSweepNum"},
        {"adc delay 20", [](tUSBbase& u) { u.SetAdcDelayCount(20); }, {28, 20}, "SetAdcDelayCount"},
        {"hpf on", [](tUSBbase& u) { u.SetAdcHPF(true); }, {29, 0}, "SetAdcHPF"},
        {"hpf off", [](tUSBbase& u) { u.SetAdcHPF(false); }, {29, 1}, "SetAdcHPF"},
        {"adc channels", [](tUSBbase& u) { u.cmdSetAdcChanEnables(3); }, {33, 3}, "cmdSetAdcChanEnables"},
        {"normal inputs", [](tUSBbase& u) { u.SetAdcNormalInputs(); }, {39}, "SetAdcNormalInputs"},
        {"read probe 1", [](tUSBbase& u) { uint8_t b[40]; u.ReadProbeIDData(160, 32, b); }, {35, 160, 0, 32}, "ReadProbeIDData()"},
        {"read probe 2", [](tUSBbase& u) { uint8_t b[40]; u.ReadProbe2IDData(0x0102, 40, b); }, {42, 2, 1, 32}, "ReadProbe2IDData()"},
        {"read pcb", [](tUSBbase& u) { uint8_t b[40]; u.ReadPcbIDData(96, 0, b); }, {37, 96, 0, 0}, "ReadPcbIDData()"},
        {"write probe 1", [](tUSBbase& u) { u.WriteProbeIDData(0, 1, chipData); }, {36, 0, 0, 1, 0xA0}, "WriteProbeIDData()"},
        {"write probe 2", [](tUSBbase& u) { u.WriteProbe2IDData(160, 5, chipData); }, write2, "WriteProbe2IDData()"},
        {"write pcb 40", [](tUSBbase& u) { u.WritePcbIDData(32, 40, chipData); }, write, "WritePcbIDData()"},
    };
}

QString AllTags()
{
    QStringList tags;
    for (const auto& c : CommandCases()) tags << c.tag;
    return tags.join(',');
}

TEST_F(DeviceTest, EveryCommandSendsItsPacketAndChecksItsAck)
{
    const auto cases = CommandCases();
    struct Pass {
        QString faults;
        QString prefix;  // empty: acknowledged, the status keeps its text
        bool sink;       // an error sink is set
    } passes[] = {
        {"", "", true},
        {"NoAck=" + AllTags(), "No ACK byte returned. (", true},
        {"BadAck=" + AllTags(), "Incorrect ACK data returned. (", false},
    };
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.prefix.toStdString());
        ASSERT_TRUE(Open("[Faults]\n" + p.faults + "\n"));
        if (p.sink) CollectReports();
        reported.clear();
        const int errorsBefore = usb->ErrorCount;
        QStringList shown;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            sim.ClearTrace();
            usb->Status = "before";
            c.run(*usb);
            EXPECT_EQ(sim.Packets(), std::vector<Bytes>{c.packet});
            const QString expected = p.prefix.isEmpty() ? QString("before") : p.prefix + c.tag + ')';
            EXPECT_EQ(usb->GetStatus(), expected);
            if (!p.prefix.isEmpty() && p.sink) shown << expected;
        }
        EXPECT_EQ(reported, shown);
        EXPECT_EQ(usb->ErrorCount - errorsBefore, p.prefix.isEmpty() ? 0 : int(cases.size()))
            << "every error counts, with a sink or without";
        EXPECT_TRUE(dlg.Log.isEmpty());
        usb->CloseDriver();
    }
}

TEST_F(DeviceTest, DacRamPacketHasNoAck)
{
    ASSERT_TRUE(Open("[Faults]\nNoAck=" + AllTags() + "\n"));
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
    sim.ClearTrace();
    usb->WriteDacRam(data.data(), 256);
    Bytes expected{7};
    expected.insert(expected.end(), data.begin(), data.begin() + 256);
    EXPECT_EQ(sim.Packets(), std::vector<Bytes>{expected});
    EXPECT_EQ(usb->GetStatus(), Present);
    // A short buffer still makes a full packet, the rest zero.
    sim.ClearTrace();
    usb->WriteDacRam(data.data(), 3);
    const auto packets = sim.Packets();
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(packets[0].size(), 257u);
    EXPECT_EQ(Bytes(packets[0].begin(), packets[0].begin() + 4), (Bytes{7, 1, 8, 15}));
    EXPECT_EQ(std::count(packets[0].begin() + 4, packets[0].end(), 0), 253);
}

TEST_F(DeviceTest, OutOfRangeArgumentsRaiseAndSendNothing)
{
    ASSERT_TRUE(Open(""));
    uint8_t buf[64] = {};
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"adc length 16384", [&] { usb->SetAdcDataLength(16384); }},
        {"adc length -64", [&] { usb->SetAdcDataLength(-64); }},
        {"adc sweeps 256", [&] { usb->SetAdcSweepNum(256); }},
        {"adc sweeps -1", [&] { usb->SetAdcSweepNum(-1); }},
        {"adc delay 256", [&] { usb->SetAdcDelayCount(256); }},
        {"adc delay -1", [&] { usb->SetAdcDelayCount(-1); }},
        {"chip read count -1", [&] { usb->ReadPcbIDData(0, -1, buf); }},
        {"chip write count -1", [&] { usb->WriteProbe2IDData(0, -1, buf); }},
        {"chip address 65536", [&] { usb->ReadProbeIDData(65536, 32, buf); }},
    };
    for (const auto& [what, run] : cases) {
        SCOPED_TRACE(what);
        sim.ClearTrace();
        EXPECT_THROW(run(), ERangeError);
        EXPECT_TRUE(sim.Packets().empty());
        EXPECT_EQ(usb->GetStatus(), Present);
    }
}

TEST_F(DeviceTest, RomSerials)
{
    ASSERT_TRUE(Open("[Chips]\nPcb=060504030201\nProbe1=NoChip\nProbe2=CRCerr\n"));
    sim.ClearTrace();
    EXPECT_EQ(usb->GetPcbID(), "060504030201");
    EXPECT_EQ(usb->GetProbeID(), "NoChip");
    EXPECT_EQ(usb->GetProbe2ID(), "CRCerr");
    EXPECT_EQ(sim.Packets(), (std::vector<Bytes>{{2}, {1}, {41}}));
    EXPECT_EQ(usb->GetStatus(), Present);
    ASSERT_TRUE(Open("[Chips]\nProbe1=00a1B2c3D4e5\n"));
    EXPECT_EQ(usb->GetProbeID(), "00A1B2C3D4E5");
}

TEST_F(DeviceTest, ShortQueryReplySetsItsText)
{
    ASSERT_TRUE(Open("[Faults]\nNoReply=GetPcbID,GetProbeID\n"));
    CollectReports();
    // The sign-on's "USBPIC" and the firmware reply are still in the receive buffer: a query
    // with no reply must not be answered from them.
    EXPECT_EQ(usb->GetPcbID(), "");
    EXPECT_EQ(usb->GetStatus(), "Incorrect number of bytes returned.");
    EXPECT_EQ(reported, QStringList{"Incorrect number of bytes returned."});
    EXPECT_EQ(usb->GetProbeID(), "");
    usb->Status.clear();
    EXPECT_EQ(usb->GetProbe2ID(), "NoChip");  // answered
    EXPECT_EQ(usb->GetStatus(), "");
}

TEST_F(DeviceTest, FirmwareQueryWithoutReplyFailsTheOpenWithTheDeviceText)
{
    try {
        Open("[Faults]\nNoReply=GetFirmwareVersion\n");
        ADD_FAILURE() << "the open went on without a firmware version";
    } catch (const EUSBDriverError& e) {
        EXPECT_EQ(e.Message(), "Incorrect number of bytes returned.");
    }
    EXPECT_TRUE(dlg.Messages().isEmpty());  // error boxes are off while opening
}

TEST_F(DeviceTest, UsbProductId)
{
    const std::pair<const char*, QString> cases[] = {
        {"D4B6", "D4B6"}, {"d4b6", "D4B6"}, {"B6", "  B6"}, {"6001", "6001"}, {"", ""},
    };
    for (const auto& [key, text] : cases) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(Open(QString("[Unit]\nProductId=%1\n").arg(key)));
        sim.ClearTrace();
        EXPECT_EQ(usb->GetUSBProductID(), text);
        EXPECT_TRUE(sim.Packets().empty());
        EXPECT_EQ(usb->GetStatus(), Present);
    }
}

TEST_F(DeviceTest, ClosedObjectSendsNothing)
{
    ASSERT_TRUE(Open(""));
    // A second object that was never opened shares the driver layer with the open one: whatever
    // it sent would reach the unit.
    tUSBbase closed;
    uint8_t buf[2048] = {};
    sim.ClearTrace();
    for (const auto& c : CommandCases()) c.run(closed);
    closed.WriteDacRam(buf, 256);
    closed.SetAdcDataLength(16384);  // no range error either: nothing is sent
    EXPECT_EQ(closed.GetFirmwareVersion(), "");
    EXPECT_EQ(closed.GetPcbID(), "");
    EXPECT_EQ(closed.GetProbeID(), "");
    EXPECT_EQ(closed.GetProbe2ID(), "");
    EXPECT_EQ(closed.GetUSBProductID(), "");
    EXPECT_TRUE(sim.Packets().empty());
    EXPECT_EQ(closed.GetStatus(), "");
    // The block read still reports that nothing came.
    const tUSBbase::BlockRead r = closed.ReadBlock(buf, 2048);
    EXPECT_EQ(r.got, 0);
    EXPECT_EQ(closed.GetStatus(), "Incorrect count returned, 0/2048");
    EXPECT_FALSE(r.dropOut);

    usb->CloseDriver();
    EXPECT_FALSE(usb->Opened);
    EXPECT_EQ(TraceText(), "C");
    usb->SetAmp1PowerOn();
    EXPECT_EQ(TraceText(), "C");
}

TEST_F(DeviceTest, BlockReadDropOutRule)
{
    struct Case {
        int adcLength;   // frames of one sweep (channel 1 only: 2 bytes a frame)
        int firstRead;   // bytes read before the block under test
        int dropOuts;    // every Nth block read ends in 16 zero bytes
        int got;
        bool ok;
        bool countError;
    } cases[] = {
        {1024, 0, 0, 2048, true, false},
        {1024, 0, 1, 2048, false, false},
        {512, 24, 0, 1000, true, true},
        {512, 24, 2, 1000, false, true},
        {64, 118, 2, 10, true, true},  // under 16 bytes: never marked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.adcLength << "/" << c.firstRead << "/" << c.dropOuts);
        ASSERT_TRUE(Open(QString("[Unit]\nTestPattern=1\n[Faults]\nDropOuts=%1\n").arg(c.dropOuts)));
        CollectReports();
        reported.clear();
        usb->SetAdcActive(true);
        usb->cmdSetAdcChanEnables(1);
        usb->SetAdcDataLength(c.adcLength);
        usb->SetAdcSweepNum(1);
        usb->Go();
        ASSERT_EQ(usb->GetStatus(), Present);
        std::vector<uint8_t> buf(4096, 0xEE);
        if (c.firstRead) {
            ASSERT_EQ(usb->ReadBlock(buf.data(), c.firstRead).got, c.firstRead);
        }
        std::fill(buf.begin(), buf.end(), 0xEE);
        const tUSBbase::BlockRead r = usb->ReadBlock(buf.data(), 2048);
        EXPECT_EQ(r.got, c.got);
        EXPECT_EQ(!r.dropOut, c.ok);
        const QString error = QString("Incorrect count returned, %1/2048").arg(c.got);
        EXPECT_EQ(usb->GetStatus(), c.countError ? error : Present);
        EXPECT_EQ(reported, c.countError ? QStringList{error} : QStringList{});
        // The bytes landed at the start of the buffer, nothing after them.
        const int firstFrame = c.firstRead / 2;
        if (c.got > 16) {
            EXPECT_EQ(buf[0], uint8_t((firstFrame + 1) >> 8));
            EXPECT_EQ(buf[1], uint8_t(firstFrame + 1));
        }
        EXPECT_EQ(buf[size_t(c.got)], 0xEE);
        usb->CloseDriver();
    }
}

TEST_F(DeviceTest, IdentityChipTransfers)
{
    ASSERT_TRUE(Open("[Chips]\nPcb=0123456789AB\nProbe2=00F1E2D3C4B5\n"));
    uint8_t data[32];
    for (int i = 0; i < 32; ++i) data[i] = uint8_t(3 * i + 1);
    usb->WritePcbIDData(64, 32, data);
    usb->WriteProbe2IDData(160, 32, data);
    ASSERT_EQ(usb->GetStatus(), Present);

    // A count of 40 moves 32 bytes.
    uint8_t back[40];
    std::memset(back, 0x55, sizeof back);
    sim.ClearTrace();
    usb->ReadPcbIDData(64, 40, back);
    EXPECT_EQ(sim.Packets(), (std::vector<Bytes>{{37, 64, 0, 32}}));
    EXPECT_EQ(Bytes(back, back + 32), Bytes(data, data + 32));
    EXPECT_EQ(Bytes(back + 32, back + 40), Bytes(8, 0x55));
    EXPECT_EQ(usb->GetStatus(), Present);

    usb->ReadProbe2IDData(160, 32, back);
    EXPECT_EQ(Bytes(back, back + 32), Bytes(data, data + 32));
    usb->ReadProbeIDData(0, 32, back);  // no probe 1: reads blank
    EXPECT_EQ(Bytes(back, back + 32), Bytes(32, 0xFF));
    EXPECT_EQ(usb->GetStatus(), Present);

    const Bytes image = sim.ChipImage(0);
    ASSERT_EQ(image.size(), 128u);
    EXPECT_EQ(Bytes(image.begin() + 64, image.begin() + 96), Bytes(data, data + 32));
    EXPECT_EQ(image[63], 0xFF);
}

TEST_F(DeviceTest, IdentityChipReadWithoutAck)
{
    ASSERT_TRUE(Open("[Faults]\nNoAck=ReadPcbIDData\n"));
    CollectReports();
    uint8_t back[32];
    usb->ReadPcbIDData(0, 32, back);
    EXPECT_EQ(usb->GetStatus(), "No ACK byte returned. (ReadPcbIDData())");
    EXPECT_EQ(Bytes(back, back + 32), Bytes(32, 0xFF));  // the data came, only the ack is missing
    EXPECT_EQ(reported, QStringList{"No ACK byte returned. (ReadPcbIDData())"});
}

// After an exchange that went wrong the receive queue is purged (P:01), so the exchanges that
// follow get their own answers. A chip read whose reply has a byte too many leaves its ack
// queued: without the purge the next query would read it as its first byte, and every later
// exchange would stay out of step with the unit. A missing or wrong ack and a short reply
// leave nothing in the simulated unit's queue, but a real unit's late bytes would: they are
// purged as well (all but Go's: the sweeps follow it, see below).
TEST_F(DeviceTest, TheExchangeAfterATransferErrorStartsClean)
{
    uint8_t back[32];
    const struct {
        const char* fault;
        std::function<void(tUSBbase&)> run;
        QString packet;  // as TraceText shows it
        QString status;
    } cases[] = {
        {"ExtraByte=ReadPcbIDData", [&](tUSBbase& u) { u.ReadPcbIDData(32, 32, back); }, "W:25200020",
         "Incorrect ACK data returned. (ReadPcbIDData())"},
        {"ExtraByte=ReadProbe2IDData", [&](tUSBbase& u) { u.ReadProbe2IDData(0, 32, back); }, "W:2A000020",
         "Incorrect ACK data returned. (ReadProbe2IDData())"},
        {"NoAck=Stop", [](tUSBbase& u) { u.Stop(); }, "W:15", "No ACK byte returned. (Stop)"},
        {"BadAck=SetAdcHPF", [](tUSBbase& u) { u.SetAdcHPF(true); }, "W:1D00", "Incorrect ACK data returned. (SetAdcHPF)"},
        {"NoReply=GetProbeID", [](tUSBbase& u) { u.GetProbeID(); }, "W:01", "Incorrect number of bytes returned."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(Open(QString("[Chips]\nProbe2=00F1E2D3C4B5\n[Faults]\n") + c.fault + "\n"));
        CollectReports();
        reported.clear();
        sim.ClearTrace();
        c.run(*usb);
        EXPECT_EQ(usb->GetStatus(), c.status);
        usb->Status.clear();
        EXPECT_EQ(usb->GetPcbID(), "0123456789AB");
        usb->SetAmp1PowerOn();
        std::memset(back, 0, sizeof back);
        usb->ReadProbeIDData(0, 32, back);  // no probe 1: reads blank
        EXPECT_EQ(Bytes(back, back + 32), Bytes(32, 0xFF));
        EXPECT_EQ(usb->GetStatus(), "") << "the exchanges after the error went wrong too";
        EXPECT_EQ(reported, QStringList{c.status});
        EXPECT_EQ(TraceText(), c.packet + " P:01 W:02 W:0501 W:23000020");
        usb->CloseDriver();
    }
}

TEST_F(DeviceTest, NormalInputsOnlyFromFirmware10035)
{
    ASSERT_TRUE(Open(""));
    const std::pair<double, size_t> cases[] = {{1.0034, 0}, {1.0035, 1}, {1.004, 1}, {0.0, 0}};
    for (const auto& [version, packets] : cases) {
        SCOPED_TRACE(version);
        usb->FirmwareVersion = version;
        sim.ClearTrace();
        usb->SetAdcNormalInputs();
        EXPECT_EQ(sim.Packets().size(), packets);
    }
    UseUnit(UnitFile("old-firmware.ini"));
    usb = std::make_unique<tUSBbase>();
    ASSERT_TRUE(usb->OpenDriver());
    EXPECT_DOUBLE_EQ(usb->FirmwareVersion, 1.003);
    sim.ClearTrace();
    usb->SetAdcNormalInputs();
    EXPECT_TRUE(sim.Packets().empty());
}

// A read that gets no reply gives up after the link's read time-out, 500 ms: on a paced unit
// the second sign-on follows the first by that time.
TEST_F(DeviceTest, AReadWithoutReplyGivesUpAfter500ms)
{
    EXPECT_FALSE(Open("[Unit]\nPace=1\n[Faults]\nNoReply=SignOn\n"));
    std::vector<double> signOns;
    for (const auto& e : sim.Trace())
        if (e.kind == 'W' && e.bytes == Bytes{0}) signOns.push_back(e.seconds);
    ASSERT_EQ(signOns.size(), 2u);
    EXPECT_GE(signOns[1] - signOns[0], 0.5);
    EXPECT_LT(signOns[1] - signOns[0], 1.5);
}
}  // namespace
