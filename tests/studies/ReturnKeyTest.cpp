// Return in the program's windows: in the study windows, the data table, the noise
// distribution and the viewers it clicks no button (so it never starts or stops a collection);
// in the dialogs whose OK button is their default it accepts.
#include "ADCnoiseDistUnit.h"
#include "BenchFixture.h"
#include "IDchipmemo.h"
#include "IMDGraphUnit.h"
#include "IMDMappingData.h"
#include "IMDMappingUnit.h"
#include "ManufactureDetails.h"
#include "RadioDialogForm.h"
#include "RealTimeADCunit.h"
#include "SimAccess.h"
#include "ViewDumpsUnit.h"
#include "ViewRawFilesUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <functional>
#include <memory>

namespace {

// The fixture adds only access to the simulated unit, so each row can clear its trace and later
// check that no packet was written.
class ReturnKeyTest : public BenchTest {
protected:
    SimAccess sim;
};

// Presses and releases both the main Return key and the keypad Enter key, the latter with the
// keypad modifier, each carrying "\r" as text; processing events after each pair lets a queued
// click run before the caller counts.
void PressReturn(QWidget* target)
{
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier, "\r");
        QKeyEvent release(QEvent::KeyRelease, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier, "\r");
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
    }
}

// The controls of a window that can take the focus, other than its push buttons.
std::vector<QWidget*> FocusTargets(QDialog& d)
{
    std::vector<QWidget*> out;
    // A widget counts if it takes focus, is visible relative to the dialog, is enabled and is not
    // a push button; a focused push button answers Return itself, so it is left out.
    for (QWidget* w : d.findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(&d) && w->isEnabled() && !qobject_cast<QPushButton*>(w))
            out.push_back(w);
    return out;
}

TEST_F(ReturnKeyTest, ReturnClicksNoButtonOfTheStudyWindowsTheDataTableTheNoiseWindowAndTheViewers)
{
    // Each row builds its window over the started main form; the data table row gets a default
    // table, 5 and 1.
    TForm1& f = Start();
    TIMDTable table;
    const struct {
        const char* name;
        std::function<QDialog*()> make;
        std::vector<const char*> needed;  // controls the row must reach (object names)
    } rows[] = {
        {"monitor", [&] { return new TRealTimeADCForm(f); }, {"ZUDSlideBar1", "DCoffset"}},
        {"IMD study", [&] { return new TIMDgraphForm(f); }, {"SpinEdit1", "ZUDSlideBar1", "AutoStop", "Loopback"}},
        {"IMD mapping", [&] { return new TIMDmappingForm(f); }, {"RxSpinEdit1", "ZUDSlideBar3"}},
        {"data table", [&] { return new TIMDMappingDataForm(&f, table, 5, 1); }, {"janGrid1"}},
        {"noise distribution", [&] { return new TADCnoiseDistForm(&f); }, {}},
        {"dump viewer", [&] { return new TViewErrorDumpsForm(&f); }, {"TreeView1"}},
        {"raw-file viewer", [&] { return new TViewRawFilesForm(&f); }, {}},
        {"identity-chip text", [&] { return new TIDchipMemoForm(&f); }, {"Memo1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int clicks = 0;
        // The dialog is owned here, so it is destroyed when the row's iteration ends, after it has
        // been closed.
        std::unique_ptr<QDialog> d(row.make());
        d->show();
        d->activateWindow();
        QApplication::processEvents();
        // The trace and the dialog log are cleared only after the window is shown, so only what
        // the key presses cause is checked.
        sim.ClearTrace();
        dialogsScript.Log.clear();
        const QString title = d->windowTitle();
        QStringList captions;
        // Every push button is connected to the counter before any press, and its caption is kept
        // so that a toggled Start/Stop caption shows up at the end.
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            QObject::connect(b, &QAbstractButton::clicked, [&clicks] { ++clicks; });
            captions << b->text();
        }
        const std::vector<QWidget*> targets = FocusTargets(*d);
        // This checks that the filter reached the controls that matter for the row, so a wrong
        // filter cannot skip them silently.
        for (const char* name : row.needed) {
            const auto it = std::find_if(targets.begin(), targets.end(), [name](QWidget* w) { return w->objectName() == name; });
            EXPECT_NE(it, targets.end()) << name;
        }
        // This stops a row with no targets from passing without any press.
        ASSERT_FALSE(targets.empty());
        for (QWidget* w : targets) {
            w->setFocus(Qt::TabFocusReason);
            PressReturn(w);
            EXPECT_EQ(clicks, 0) << w->metaObject()->className() << " " << w->objectName().toStdString();
            // The count is reset for each target, so a failure names only the widget that caused
            // the click.
            clicks = 0;
        }
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(sim.Packets().empty());  // no collection started
        EXPECT_TRUE(dialogsScript.Log.isEmpty()) << dialogsScript.Log.join("\n").toStdString();
        EXPECT_EQ(d->windowTitle(), title);
        QStringList after;
        for (QPushButton* b : d->findChildren<QPushButton*>()) after << b->text();
        EXPECT_EQ(after, captions);  // "Start collecting" still
        d->close();
    }
}

TEST_F(ReturnKeyTest, ReturnAcceptsTheDialogsWhoseOkButtonIsTheirDefault)
{
    TForm1& f = Start();
    const struct {
        const char* name;
        std::function<QDialog*()> make;
        const char* target;
    } rows[] = {
        {"manufacture details", [&] { return new TManufactureDetailsForm(&f); }, "Edit1"},
        {"radio choice",
         [&] {
             auto* r = new TRadioDialogForm(&f);
             r->SetItems({"Single measurement", "3D mapping"});
             r->SetItemIndex(0);
             return r;
         },
         "RadioButton0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int accepted = 0;
        std::unique_ptr<QDialog> d(row.make());
        d->show();
        d->activateWindow();
        QApplication::processEvents();
        // The target is looked up by object name; a null result ends the row through the
        // assertion.
        auto* target = d->findChild<QWidget*>(row.target);
        ASSERT_NE(target, nullptr);
        target->setFocus(Qt::TabFocusReason);
        // The counter is connected only after focus is set, so activating or showing the window
        // cannot count as an acceptance.
        QObject::connect(d.get(), &QDialog::accepted, [&accepted] { ++accepted; });
        // Only a press is sent, so these dialogs must accept on the press itself.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(target, &press);
        EXPECT_EQ(accepted, 1);
        // Accepting hides the dialog, and unique_ptr then deletes it.
        EXPECT_FALSE(d->isVisible());
    }
}

}  // namespace
