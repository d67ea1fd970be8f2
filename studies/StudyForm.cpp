#include "StudyForm.h"

#include "Forms.h"

#include <QCloseEvent>

TStudyForm::TStudyForm(QWidget* parent) : QDialog(parent), worker(this)
{
    worker.OnEnded = [this] { Show(StudyControls::Idle); };
}

void TStudyForm::Show(StudyControls state)
{
    shown = state;
    Controls(state);
}

void TStudyForm::StartStop()
{
    // What the button shows decides, not Running: a click on "Stop sampling" handled after the
    // collection ended by itself (its worker done, its restore still queued) starts nothing.
    if (worker.Stopping()) return;  // input served by the stop handshake
    if (shown == StudyControls::Collecting) StopCollecting();
    else Start();
}

void TStudyForm::Collect(tUSBbase& usb, const std::function<void()>& setUp, std::function<void()> rounds)
{
    Show(StudyControls::Collecting);
    try {
        worker.Start(usb, setUp, std::move(rounds));
    } catch (...) {
        Show(StudyControls::Idle);
        throw;
    }
}

void TStudyForm::StopCollecting()
{
    if (!worker.Running() || worker.Stopping()) return;  // an ending of its own restores the window
    Show(StudyControls::Stopping);
    worker.Stop();
    Show(StudyControls::Idle);  // after the handshake: a display call it served may be the first result
}

bool TStudyForm::StopForClosing()
{
    if (worker.Stopping()) return false;
    StopCollecting();
    ClosingStep();
    return true;
}

void TStudyForm::done(int result)
{
    if (StopForClosing()) QDialog::done(result);
}

void TStudyForm::closeEvent(QCloseEvent* e)
{
    // A shown window's close passes reject(), and so done(); the close event is then refused
    // when the window stayed. A hidden one closes without them: the path is taken here.
    if (!isVisible() && !StopForClosing()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TStudyForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    CentreOnScreen(*this);
}
