#pragma once
// TStudyForm: the base of the study windows (live monitor, IMD study, IMD mapping). It owns
// what their lives share: the StudyWorker, the Start/Stop toggle, the controls' states around a
// collection, the one closing path and the centring on the screen. A window adds its set-up,
// its rounds, its controls and, where it has one, its own closing step.
//
// The toggle (StartStop, the window's start/stop button and keys) is decided by what the
// controls show, not by Running: ignored while a stop is under way, Stop while they show
// Collecting (the button reads "Stop sampling"), else the window's Start. So a Stop click handled
// after the collection ended by itself, before its restore ran, starts nothing: Stop then has
// nothing left to stop, and the queued restore shows Idle. Start takes the widget values its
// rounds need and calls Collect; Collect shows Collecting, starts the worker and, when the
// set-up throws, shows Idle again before passing the error on. Stop shows Stopping, performs
// the worker's handshake and only then shows Idle (a display call served during the handshake
// may still write what the idle controls depend on). A collection ended by an error, or by
// its rounds themselves, shows Idle through the worker's OnEnded.
//
// Closing: every way out of the window (close(), the close box, Esc, reject(), accept(),
// done()) passes one path. While a stop is under way it is ignored and the window stays;
// otherwise a collection is stopped first, then the window's ClosingStep runs, then the
// window goes. The destructor passes no closing step: a window calls StopCollecting in its
// own destructor, before any of its parts goes.
#include "StudyWorker.h"

#include <QDialog>
#include <functional>

class tUSBbase;

class TStudyForm : public QDialog {
    Q_OBJECT
public:
    bool Running() const { return worker.Running(); }
    bool Stopping() const { return worker.Stopping(); }

    void StartStop();  // Start when idle, Stop while collecting; ignored while stopping

    void done(int result) override;  // reject() and accept() pass here

protected:
    explicit TStudyForm(QWidget* parent);

    // The window's own part.
    virtual void Start() = 0;  // takes what the rounds need, then Collect (or refuses)
    virtual void Controls(StudyControls state) = 0;
    virtual void ClosingStep() {}  // after the stop, on every way out

    // Shows Collecting and starts the worker; an error of the set-up shows Idle again and is
    // passed on.
    void Collect(tUSBbase& usb, const std::function<void()>& setUp, std::function<void()> rounds);
    // Stop while collecting (nothing otherwise): the handshake between Stopping and Idle.
    void StopCollecting();

    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;  // centred on the screen

    StudyWorker worker;

private:
    bool StopForClosing();  // false: a stop is under way, the window stays
    void Show(StudyControls state);  // Controls, and what the toggle goes by

    StudyControls shown = StudyControls::Idle;
};
