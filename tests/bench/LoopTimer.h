#pragma once
// For the tests of the functional test's loop: arming it through the window's buttons, and its
// timer falling due at a moment the test chooses.
#include "Dialogs.h"
#include "main.h"
#include "ui_main.h"

#include <QMetaObject>
#include <QTimer>
#include <gtest/gtest.h>

// The loop button down and one run from the button: the loop timer is then armed.
inline void ArmLoop(TForm1& f)
{
    if (!f.ui->FuncTestRepeatBtn->isChecked()) f.ui->FuncTestRepeatBtn->click();
    ASSERT_TRUE(f.ui->FunctionalTestBtn->isEnabled());
    f.ui->FunctionalTestBtn->click();
    ASSERT_TRUE(f.FuncTestLoopTimer->isActive());
}

// The armed loop timer falls due now: its timeout reaches the window as the event loop would
// deliver it, whatever loop is running.
inline void LoopTimerFallsDue(TForm1& f)
{
    ASSERT_TRUE(f.FuncTestLoopTimer->isActive()) << "the loop timer is not armed";
    ASSERT_TRUE(QMetaObject::invokeMethod(f.FuncTestLoopTimer, "timeout", Qt::DirectConnection));
}

// Nothing open any more: the next tick finds the bench idle and the loop goes on with its next
// run, the timer armed again after it.
inline void LoopGoesOnOnceIdle(TForm1& f)
{
    EXPECT_EQ(ModalWindowsOpen(), 0);
    EXPECT_TRUE(f.BenchIdle());
    const int runs = f.FuncTestCount;
    LoopTimerFallsDue(f);
    EXPECT_EQ(f.FuncTestCount, runs + 1);
    EXPECT_TRUE(f.MemoLines().contains("Functional test number: " + QString::number(runs)));
    EXPECT_TRUE(f.FuncTestLoopTimer->isActive());
}
