/*
 * A function-local static holds the one StudyWindows, built on the first call. The main window's
 * buttons open study windows through its entries and show a message when an IMD entry is empty.
 */
#include "StudyWindows.h"

#include "Dialogs.h"
#include "RadioDialogObj.h"
#include "main.h"

StudyWindows& studyWindows()
{
    static StudyWindows windows;
    return windows;
}

void TForm1::RealTimeBtnClick()
{
    if (studyWindows().RealTimeADC) studyWindows().RealTimeADC(*this);
}

void TForm1::IMDgraphBtnClick()
{
    // The line order fixes the indices: 0 is the single measurement and 1 is the 3D mapping.
    RadioDialog1->Items = "Single measurement\r\n3D mapping";
    const int choice = RadioDialog1->Execute();
    if (choice < 0) return;
    // This takes a reference to the chosen entry, so an entry that is still empty is caught by the
    // test below.
    const auto& open = choice == 0 ? studyWindows().IMDGraph : studyWindows().IMDMapping;
    if (open) open(*this);
    else dialogs().ShowMessage(choice == 0 ? QStringLiteral("The IMD study is not available yet.")
                                           : QStringLiteral("The IMD 3D mapping is not available yet."));
}
