// The form resizer on a small window of its own and on the main window, and the radio-choice
// dialog with the IMD chooser that uses it.
#include "BenchFixture.h"
#include "Easysize.h"
#include "Formatting.h"
#include "Modal.h"
#include "RadioDialogForm.h"
#include "RadioDialogObj.h"
#include "StudyWindows.h"
#include "ui_main.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

int PointSize(const QWidget* w) { return w->font().pointSize(); }

// A window of 800 x 600 with a button, an auto-sized label, a group box holding a button,
// and a panel whose layout places its child.
struct SmallWindow {
    QWidget form;
    QPushButton* button;
    QLabel* label;
    QGroupBox* group;
    QPushButton* inner;
    QWidget* panel;
    QWidget* filler;
    SmallWindow()
    {
        form.resize(800, 600);
        button = Make<QPushButton>(&form, "Button", QRect(5, 3, 100, 40), 10);
        label = Make<QLabel>(&form, "Label", QRect(10, 50, 60, 20), 8);
        label->setProperty("autoSize", true);
        group = Make<QGroupBox>(&form, "Group", QRect(200, 100, 300, 200), 8);
        inner = Make<QPushButton>(group, "Inner", QRect(10, 20, 80, 30), 8);
        panel = Make<QWidget>(&form, "Panel", QRect(500, 400, 200, 100), 8);
        filler = Make<QWidget>(panel, "Filler", QRect(), 8);
        (new QVBoxLayout(panel))->addWidget(filler);
        panel->layout()->activate();
    }
    template <typename W>
    static W* Make(QWidget* parent, const char* name, const QRect& at, int points)
    {
        auto* w = new W(parent);
        w->setObjectName(name);
        if (at.isValid()) w->setGeometry(at);
        QFont f = w->font();
        f.setPointSize(points);
        w->setFont(f);
        return w;
    }
    void ResizeTo(TFormResizer& r, int width, int height)
    {
        form.resize(width, height);
        r.ResizeAll();
    }
};

TEST(FormResizer, ScalesFromTheInitialLayoutAndGivesItBackExactly)
{
    SmallWindow w;
    TFormResizer r(&w.form);
    r.ResizeFonts = true;
    r.InitializeForm();
    const QRect fillerAt = w.filler->geometry();

    const struct {
        int width, height;
        QRect button, label, inner;
        int buttonPoints;
    } cases[] = {
        // Doubled.
        {1600, 1200, {10, 6, 200, 80}, {20, 100, 60, 40}, {20, 40, 160, 60}, 20},
        // Halves go to even: 5·1.5 = 7.5 → 8, 3·1.5 = 4.5 → 4, 10·1.5 = 15; the label keeps its width.
        {1200, 900, {8, 4, 150, 60}, {15, 75, 60, 30}, {15, 30, 120, 45}, 15},
        // Back at the initial size: the initial values themselves.
        {800, 600, {5, 3, 100, 40}, {10, 50, 60, 20}, {10, 20, 80, 30}, 10},
        // Only the width changed: the font follows the height.
        {1600, 600, {10, 3, 200, 40}, {20, 50, 60, 20}, {20, 20, 160, 30}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        w.ResizeTo(r, c.width, c.height);
        EXPECT_EQ(w.button->geometry(), c.button);
        EXPECT_EQ(w.label->geometry(), c.label);
        EXPECT_EQ(w.inner->geometry(), c.inner);  // inside a group box, scaled with the window's ratios
        EXPECT_EQ(PointSize(w.button), c.buttonPoints);
        EXPECT_TRUE(w.label->property("autoSize").toBool());
        EXPECT_EQ(w.filler->geometry(), fillerAt);  // its parent's layout places it
    }
}

TEST(FormResizer, FontsKeepWithinTheirLimitsAndTheMinimumWins)
{
    const struct {
        int height, minSize, maxSize, expected;
    } cases[] = {
        {6000, 8, 48, 48},  // 10·10 = 100 capped
        {120, 8, 48, 8},    // 10·0.2 = 2 raised
        {600, 30, 20, 30},  // crossed limits: the minimum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        SmallWindow w;
        TFormResizer r(&w.form);
        r.ResizeFonts = true;
        r.MinFontSize = c.minSize;
        r.MaxFontSize = c.maxSize;
        r.InitializeForm();
        w.ResizeTo(r, 801, c.height);  // 801: not the initial size, so the fonts are scaled
        EXPECT_EQ(PointSize(w.button), c.expected);
    }
}

TEST(FormResizer, EnforceMinSizeGrowsTheWindowBackBeforeScaling)
{
    SmallWindow w;
    TFormResizer r(&w.form);
    r.EnforceMinSize = true;
    r.ResizeFonts = true;
    r.InitializeForm();
    w.ResizeTo(r, 400, 900);
    EXPECT_EQ(w.form.size(), QSize(800, 900));
    EXPECT_EQ(w.button->geometry(), QRect(5, 4, 100, 60));
    EXPECT_EQ(PointSize(w.button), 15);
}

TEST(FormResizer, RemovedControlsAndEmptyWindowsAreLeftAlone)
{
    SmallWindow w;
    TFormResizer r(&w.form);
    std::vector<QWidget*> seen;
    r.OnPostResize = [&](QObject*, QWidget* c, double, double) { seen.push_back(c); };
    r.InitializeForm();
    delete w.label;
    w.ResizeTo(r, 1600, 1200);
    EXPECT_EQ(w.button->geometry(), QRect(10, 6, 200, 80));
    // OnPostResize is raised for every entry, the gone label's with no control.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), nullptr), 1);

    // A window recorded with no height: nothing to scale by.
    QWidget empty;
    empty.resize(300, 0);
    auto* b = SmallWindow::Make<QPushButton>(&empty, "B", QRect(1, 2, 3, 4), 8);
    TFormResizer flat(&empty);
    flat.InitializeForm();
    empty.resize(600, 400);
    flat.ResizeAll();
    EXPECT_EQ(b->geometry(), QRect(1, 2, 3, 4));
}

TEST(FormResizer, RefusesAMissingOrWrongOwnerOrLink)
{
    QObject notAControl;
    QWidget form;
    const auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EResizerException& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(message([] { TFormResizer r(nullptr); }), "TFormResizer created without an owner");
    EXPECT_EQ(message([&] { TFormResizer r(&notAControl); }), "TFormResizer owner must be a panel or form");
    EXPECT_EQ(message([&] { TSingleResizer s(nullptr, &form, false, 8, 48); }),
              "TSingleResizer created without a component link");
    EXPECT_EQ(message([&] { TSingleResizer s(&form, nullptr, false, 8, 48); }),
              "TSingleResizer created without a parent form link");
}

// The main window keeps its fixed border; the sizes the program sets reach the resizer.
TEST_F(BenchTest, MainWindowScalesItsLayoutAndComesBackAsDesigned)
{
    TForm1& f = Start();
    f.show();
    QApplication::processEvents();
    const QSize design = f.size();
    std::vector<std::pair<QWidget*, QRect>> before;
    for (QWidget* w : {static_cast<QWidget*>(f.ui->PageControl1), static_cast<QWidget*>(f.ui->FunctionalTestBtn),
                       static_cast<QWidget*>(f.ui->IMDgraphBtn), static_cast<QWidget*>(f.ui->PrintBtn),
                       static_cast<QWidget*>(f.ui->StatusBar1), static_cast<QWidget*>(f.ui->Chart1)})
        before.emplace_back(w, w->geometry());
    ASSERT_EQ(PointSize(f.ui->PrintBtn), 8);

    f.setFixedSize(design.width() * 3 / 2, design.height() * 3 / 2);
    QApplication::processEvents();
    const double hr = double(f.height()) / design.height(), wr = double(f.width()) / design.width();
    for (const auto& [w, g] : before) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(w->geometry(), QRect(int(Round(g.left() * wr)), int(Round(g.top() * hr)), int(Round(g.width() * wr)),
                                       int(Round(g.height() * hr))));
        EXPECT_EQ(PointSize(w), 12);
    }

    // Smaller than designed: the window grows back to its design size.
    f.setFixedSize(design.width() / 2, design.height() / 2);
    QApplication::processEvents();
    EXPECT_EQ(f.size(), design);
    for (const auto& [w, g] : before) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(w->geometry(), g);
        EXPECT_EQ(PointSize(w), 8);
    }
}

// --- radio-choice dialog -----------------------------------------------------------------

// Answers the next dialog by choosing an option (or none) and closing it with OK, Cancel or Esc.
enum class Close { Ok, Cancel, Esc };
void Answer(int option, Close how, QStringList* shown = nullptr)
{
    SetModalHook([=](QDialog& d) {
        auto& form = dynamic_cast<TRadioDialogForm&>(d);
        if (shown) {
            *shown << form.windowTitle() << form.RadioGroup1->title();
            for (auto* b : form.RadioGroup1->findChildren<QRadioButton*>()) *shown << b->text();
            *shown << QString::number(form.ItemIndex()) << QString("%1x%2").arg(form.width()).arg(form.height());
        }
        if (option >= 0) form.RadioGroup1->findChildren<QRadioButton*>().at(option)->setChecked(true);
        if (how == Close::Ok) form.OKBtn->click();
        else if (how == Close::Cancel) form.CancelBtn->click();
        else {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&form, &esc);
        }
        return form.result();
    });
}

struct ModalHookReset {
    ~ModalHookReset() { SetModalHook({}); }
};

TEST(RadioDialog, ReturnsTheChosenIndexOrMinusOne)
{
    ModalHookReset reset;
    TRadioDialog dlg;
    dlg.CaptionText = "IMD measurements";
    dlg.Items = "Single measurement\r\n3D mapping";
    dlg.ItemsCaption = "Select measurement type";
    QStringList shown;
    Answer(-1, Close::Ok, &shown);
    EXPECT_EQ(dlg.Execute(), 0);  // the first option is selected at the start
    EXPECT_EQ(shown, (QStringList{"IMD measurements", "Select measurement type", "Single measurement", "3D mapping", "0",
                                  "306x142"}));
    Answer(1, Close::Ok);
    EXPECT_EQ(dlg.Execute(), 1);
    Answer(1, Close::Cancel);
    EXPECT_EQ(dlg.Execute(), -1);
    Answer(1, Close::Esc);
    EXPECT_EQ(dlg.Execute(), -1);

    // Line feeds alone separate items too; the window's own captions and a set height.
    TRadioDialog plain;
    plain.Items = "a\nb\nc";
    plain.FormHeight = 200;
    shown.clear();
    Answer(2, Close::Ok, &shown);
    EXPECT_EQ(plain.Execute(), 2);
    EXPECT_EQ(shown, (QStringList{"Select option", "Options", "a", "b", "c", "0", "306x200"}));

    // No items: no window at all.
    bool opened = false;
    SetModalHook([&](QDialog&) { opened = true; return 1; });
    EXPECT_EQ(TRadioDialog().Execute(), -1);
    EXPECT_FALSE(opened);
}

TEST_F(BenchTest, ImdChooserOpensTheChosenWindow)
{
    ModalHookReset reset;
    TForm1& f = Start("nominal.ini", {TestAccessCode});
    f.ui->PageControl1->setCurrentWidget(f.ui->TabSheet3);
    const StudyWindows saved = studyWindows();
    QStringList opened;
    studyWindows().IMDGraph = [&](TForm1&) { opened << "study"; };
    studyWindows().IMDMapping = nullptr;

    Answer(0, Close::Ok);
    Click("IMDgraphBtn");
    Answer(1, Close::Cancel);
    Click("IMDgraphBtn");
    EXPECT_EQ(opened, QStringList{"study"});
    EXPECT_TRUE(dialogsScript.Messages().isEmpty());

    Answer(1, Close::Ok);  // the mapping is not there yet
    Click("IMDgraphBtn");
    EXPECT_EQ(dialogsScript.Messages(), QStringList{"The IMD 3D mapping is not available yet."});
    studyWindows().IMDMapping = [&](TForm1&) { opened << "mapping"; };
    Click("IMDgraphBtn");
    EXPECT_EQ(opened, (QStringList{"study", "mapping"}));
    studyWindows() = saved;
}

}  // namespace
