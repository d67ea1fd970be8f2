// The identity-chip record handlers of the "Engineering tests" page: listings of the
// main-board and probe records, storing the main-board record, wiping the chips.
#include "main.h"

#include "Dialogs.h"
#include "IDchipmemo.h"
#include "ManufactureDetails.h"
#include "PcbRecord.h"
#include "ProbeRecord.h"
#include "Sleep.h"

#include <algorithm>
#include <array>

namespace {
using ChipWrite = bool (tUSBbase::*)(int, int, const uint8_t*);

// Reads an image of `bytes` bytes in 32-byte blocks at addresses 0, 32, 64, ... Returns the
// blocks whose read failed (none: 0).
ChipBlocks ReadChipImage(tUSBbase& usb, ChipRead read, uint8_t* image, int bytes)
{
    // Each failed block sets the bit numbered address / 32. With 128 bytes the blocks sit at 0,
    // 32, 64 and 96, so a failure at 64 alone returns 4. A read that throws is not caught here.
    ChipBlocks failed = 0;
    for (int address = 0; address < bytes; address += ChipBlockBytes)
        if (!(usb.*read)(address, ChipBlockBytes, image + address))
            failed |= ChipBlocks(1) << (address / ChipBlockBytes);
    return failed;
}

// Writes in the same 32-byte blocks at the same addresses that ReadChipImage reads, so an image
// read and then written lands where it came from.
void WriteChipImage(tUSBbase& usb, ChipWrite write, const uint8_t* image, int bytes)
{
    for (int address = 0; address < bytes; address += ChipBlockBytes)
        (usb.*write)(address, ChipBlockBytes, image + address);
}

// True only for OK; Cancel gives false.
bool Confirmed(const QString& text)
{
    return dialogs().MessageDlg(text, MsgType::Confirmation, mbOK | mbCancel) == mrOk;
}

// The form is made on the first call and kept in IDchipMemoForm, so later listings reuse it while
// that pointer is set.
TIDchipMemoForm& MemoForm(QWidget* owner)
{
    if (!IDchipMemoForm) IDchipMemoForm = new TIDchipMemoForm(owner);
    return *IDchipMemoForm;
}

// As MemoForm: created on the first call, then reused while ManufactureDetailsForm is set.
TManufactureDetailsForm& DetailsForm(QWidget* owner)
{
    if (!ManufactureDetailsForm) ManufactureDetailsForm = new TManufactureDetailsForm(owner);
    return *ManufactureDetailsForm;
}
}  // namespace

// Blocks whose read failed are filled with 0xFF, so a listing never shows what the buffer held
// before. The fill is cut at the image end: with 100 bytes, the block at 96 gets only 4 bytes.
ChipBlocks ReadChipImageForListing(tUSBbase& usb, ChipRead read, uint8_t* image, int bytes)
{
    try {
        const ChipBlocks failed = ReadChipImage(usb, read, image, bytes);
        for (int address = 0; address < bytes; address += ChipBlockBytes)
            if ((failed >> (address / ChipBlockBytes)) & 1)
                std::fill_n(image + address, std::min(ChipBlockBytes, bytes - address), uint8_t(0xFF));
        return failed;
    } catch (const std::exception&) {
        std::fill(image, image + bytes, uint8_t(0xFF));
        return 0;
    }
}

// Decodes the image as read, without the blank-record check the functional test makes, then shows
// the listing modally.
void TForm1::ReadPcbBtnClick()
{
    TestGuard guard(*this);
    std::array<uint8_t, PcbImageBytes> image;
    image.fill(0xFF);
    const ChipBlocks failed = ReadChipImageForListing(*USB, &tUSBbase::ReadPcbIDData, image.data(), PcbImageBytes);
    PcbRecord = TPcbIDData::Decode(image.data());

    TIDchipMemoForm& memo = MemoForm(this);
    memo.MemoClear();
    for (const QString& line : PcbListing(USB->GetPcbID(), PcbRecord, failed)) memo.MemoAdd(line);
    memo.ShowModal();
}

// Probe 1 and probe 2 share one buffer and ProbeRecord, so after this handler ProbeRecord holds
// probe 2's record.
void TForm1::ReadProbeBtnClick()
{
    TestGuard guard(*this);
    TIDchipMemoForm& memo = MemoForm(this);
    std::array<uint8_t, ProbeImageBytes> image;

    image.fill(0xFF);
    ChipBlocks failed = ReadChipImageForListing(*USB, &tUSBbase::ReadProbeIDData, image.data(), ProbeImageBytes);
    ProbeRecord = TProbeIDData::Decode(image.data());
    memo.MemoClear();
    memo.MemoAdd("Probe 1 details:-");
    for (const QString& line : ProbeListing(USB->GetProbeID(), ProbeRecord, failed)) memo.MemoAdd(line);

    memo.MemoAdd("");
    memo.MemoAdd("Probe 2 details:-");
    // Refilled so that no byte of probe 1's image is listed under probe 2.
    image.fill(0xFF);
    failed = ReadChipImageForListing(*USB, &tUSBbase::ReadProbe2IDData, image.data(), ProbeImageBytes);
    ProbeRecord = TProbeIDData::Decode(image.data());
    for (const QString& line : ProbeListing(USB->GetProbe2ID(), ProbeRecord, failed)) memo.MemoAdd(line);

    memo.ShowModal();
}

// Uses ReadChipImage rather than the listing read, so any failed block aborts the store before
// anything is written. A throw is not caught here.
void TForm1::StorePcbBtnClick()
{
    TestGuard guard(*this);
    std::array<uint8_t, PcbImageBytes> image;
    image.fill(0xFF);
    // What a failed block read leaves in the image is not the chip's: write nothing then.
    if (ReadChipImage(*USB, &tUSBbase::ReadPcbIDData, image.data(), PcbImageBytes) != 0) {
        SetStatusText("Store aborted: the Pcb ID chip could not be read");
        return;
    }
    const bool blank = IsBlankRecord(image.data(), PcbRecordBytes);
    if (blank) std::fill_n(image.begin(), PcbRecordBytes, uint8_t(0));
    PcbRecord = TPcbIDData::Decode(image.data());

    TManufactureDetailsForm& editor = DetailsForm(this);
    QDateTime manufactured;
    // The editor starts from the stored manufacture date. It starts from now instead when the
    // record is blank or its date does not convert.
    if (blank || !OleToDateTime(PcbRecord.ManufactureDate, manufactured)) manufactured = Now();
    editor.LoadRecord(PcbRecord, manufactured);
    if (editor.ShowModal() == QDialog::Accepted) editor.StoreRecord(PcbRecord);

    // After Cancel too: the chip receives the record as it was read (zeros for a blank one).
    PcbRecord.Encode(image.data());
    WriteChipImage(*USB, &tUSBbase::WritePcbIDData, image.data(), PcbImageBytes);
}

// After confirmation, every 32-byte block of the main-board chip is written with 0xFF; Cancel
// writes nothing.
void TForm1::WipePcbBtnClick()
{
    TestGuard guard(*this);
    if (!Confirmed("You are about to delete all data stored in the pcb id chip, \"OK\" to continue?")) return;
    std::array<uint8_t, PcbImageBytes> image;
    image.fill(0xFF);
    WriteChipImage(*USB, &tUSBbase::WritePcbIDData, image.data(), PcbImageBytes);
}

// Cancel at the first question wipes neither chip. Probe 2 needs its own OK, and then gets the
// same all-0xFF image.
void TForm1::WipeProbeBtnClick()
{
    TestGuard guard(*this);
    if (!Confirmed("You are about to delete all data stored in the probe 1 id chip, \"OK\" to continue?")) return;
    std::array<uint8_t, ProbeImageBytes> image;
    image.fill(0xFF);
    WriteChipImage(*USB, &tUSBbase::WriteProbeIDData, image.data(), ProbeImageBytes);
    if (Confirmed("Do you wish to delete all data stored in the probe 2 id chip also, \"OK\" to continue?"))
        WriteChipImage(*USB, &tUSBbase::WriteProbe2IDData, image.data(), ProbeImageBytes);
}
