// Start-up and shutdown of the main window.
#include "BenchFixture.h"
#include "ui_main.h"

TEST_F(BenchTest, WindowStartsWithItsPagesAndControls)
{
    TForm1& f = Start();
    EXPECT_EQ(f.ui->PageControl1->count(), 3);
    EXPECT_EQ(f.ui->PageControl1->tabText(0), "Functional Test");
    EXPECT_EQ(f.ui->PageControl1->tabText(1), "System checks");
    EXPECT_EQ(f.ui->PageControl1->tabText(2), "Engineering tests");
    EXPECT_EQ(f.ui->Label1->text(), "Vexa10 system");
    EXPECT_EQ(f.width(), 612);
    EXPECT_EQ(f.height(), 457);
}
