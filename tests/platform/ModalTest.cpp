// The count of open modal windows: every box of the dialogs seam and every window of
// ShowModal counts while open, scripted or hooked as in the program, nested ones too, and a
// window left by an error no longer counts.
#include "TestSupport.h"  // its printing of a QString, the same in every test of the program
#include "Dialogs.h"
#include "Modal.h"
#include "ScriptedDialogs.h"

#include <QDialog>
#include <QPrinter>
#include <gtest/gtest.h>
#include <stdexcept>

TEST(ModalWindows, EveryBoxAndWindowCountsWhileOpenNestedOrLeftByAnError)
{
    ScriptedDialogs script;
    QList<int> seen;
    script.WhileOpen = [&](const QString&) { seen << ModalWindowsOpen(); };
    SetModalHook([&](QDialog&) {
        seen << ModalWindowsOpen();
        dialogs().ShowMessage("inside");  // a box over the window
        return int(QDialog::Accepted);
    });

    EXPECT_EQ(ModalWindowsOpen(), 0);
    QString value;
    QPrinter printer;
    dialogs().ShowMessage("a");
    dialogs().MessageDlg("b", MsgType::Confirmation, mbYes | mbNo);
    dialogs().InputQuery("c", "d", value);
    dialogs().OpenFileName("e", {}, {});
    dialogs().SaveFileName("f", {}, {});
    dialogs().PrintDialog(printer);
    dialogs().PrinterSetup(printer);
    QDialog window;
    EXPECT_EQ(ShowModal(window), QDialog::Accepted);
    EXPECT_EQ(seen, (QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 2}));
    EXPECT_EQ(ModalWindowsOpen(), 0);

    SetModalHook([](QDialog&) -> int { throw std::runtime_error("window"); });
    EXPECT_THROW(ShowModal(window), std::runtime_error);
    script.WhileOpen = [](const QString&) { throw std::runtime_error("box"); };
    EXPECT_THROW(dialogs().ShowMessage("g"), std::runtime_error);
    EXPECT_EQ(ModalWindowsOpen(), 0);
    SetModalHook({});
}
