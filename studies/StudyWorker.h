#pragma once
// The worker of the study windows (live monitor, IMD study, IMD mapping): the one piece that
// runs a window's acquisition on a second thread. The windows' base (StudyForm.h) keeps one;
// a window adds only its set-up, its rounds and its display call.
//
// Who commands the unit: the device object is used by one thread at a time. A study window is
// modal, so while it is open nothing else in the program commands the unit. The window's
// user-interface thread commands it during Start (the set-up) and after the stop handshake;
// the worker commands it in between, and only the worker. No widget is read or written from
// the worker: what the rounds need from the window is taken at Start on the user-interface
// thread, and results reach the window only through Display.
//
// The life of a collection:
//   Start(usb, setUp, rounds), on the user-interface thread: Running is set before the
//     set-up's first device command; setUp runs there; the worker starts as the last step. An
//     error in setUp clears Running again, puts the unit to rest and is passed on. A Start
//     right after an ending of the rounds' own (its OnEnded run, Running not yet cleared) first
//     waits for that worker's last act.
//   On the worker: rounds() runs the window's rounds until StopRequested() (checked once per
//     round, at the window's own point), or until they end the collection by themselves by
//     returning with no Stop requested. Display(show) runs show on the user-interface thread
//     and blocks until it has run. Whatever rounds() or show throws is caught and ends the
//     collection: the worker, which still owns the unit, puts it to rest itself (low-power
//     mode, amplifier 1 off), then posts OnEnded (the window restores its controls) and the
//     error's box to the user-interface thread, and only then clears Running. Rounds that end
//     by themselves take the same way out without a box (what they have to say, they showed
//     through Display). So the unit is at rest whichever comes first, the posted calls or the
//     clearing, and also when the window is closed and freed before the posted OnEnded runs
//     (it is dropped with the worker; nothing of the freed window is called). OnEnded is
//     skipped when a Stop is under way (the Stop restores the window) or a newer collection
//     has begun. On every way out the worker clears Running as its very last act.
//   Stop(), on the user-interface thread: requests the end, then waits in 2 ms steps while
//     serving window messages (so a pending display call runs and the worker reaches its
//     check) until Running is false; then puts the unit to rest: low-power mode, amplifier 1
//     off. Input that arrives while the handshake serves messages must not start or stop
//     anything: the windows' base ignores start/stop and close requests while Stopping(). A
//     window gives its controls their idle state after Stop returns: a display call served
//     during the handshake may still write what they depend on (a first result, the table).
// The destructor performs Stop when still collecting, so a window is never freed while its
// worker runs.
//
// Device errors met on the worker: for the length of the collection (from the worker's first
// command to its last) the device reports to the worker's own error sink, and to the one it
// replaced (the main window's box) again before Running is cleared. The worker's sink hands the
// collection's first error to the replaced sink on the user-interface thread, without the
// worker waiting, and passes on none of the errors after it until the next Start, nor any while
// a handed-on one is still waiting to be shown or answered (they still set the status and
// count). So a unit that fails in every round asks one answer and the user can reach Stop; the
// worker carries on collecting meanwhile. A handed-on box holds what it needs: it may outlive
// the worker and its window.
#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

class tUSBbase;

// What a study window's controls show. A Stop shows its caption at once and gives the rest
// of the idle state only after the handshake (Stopping, then Idle): a display call served
// during the handshake may still write what those controls depend on.
enum class StudyControls { Collecting, Stopping, Idle };

class StudyWorker {
public:
    // window: the display calls run in its thread (the user-interface thread).
    explicit StudyWorker(QObject* window);
    ~StudyWorker();
    StudyWorker(const StudyWorker&) = delete;
    StudyWorker& operator=(const StudyWorker&) = delete;

    bool Running() const { return running.load(); }
    bool Stopping() const { return stopping; }

    // User-interface thread.
    void Start(tUSBbase& usb, const std::function<void()>& setUp, std::function<void()> rounds);
    void Stop();
    // Runs on the user-interface thread when a collection ended by an error or by its rounds
    // themselves (not by Stop), after the worker put the unit to rest and before an error is
    // shown; Running may still be true for the worker's last instant.
    std::function<void()> OnEnded;

    // Tests: runs on the worker after an error ending was posted, just before Running is
    // cleared (a test holds the worker there to let the posted calls run first).
    static void SetErrorEndingHook(std::function<void()> hook);
    // Tests: runs on the worker when its rounds have ended by themselves or by an error, before
    // it rests the unit and posts the ending (a test holds the worker there to queue input that
    // the user-interface thread meets before the ending).
    static void SetOwnEndingHook(std::function<void()> hook);

    // Worker thread.
    bool StopRequested() const { return stopRequest.load(); }
    void Display(const std::function<void()>& show);

private:
    void Run();
    void RunRounds();  // Run's rounds and error ending, with the worker's error sink in place
    void Rest();

    QObject* window;
    QObject context;  // queued calls to this object die with the worker
    tUSBbase* usb = nullptr;
    std::function<void()> rounds;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequest{false};
    bool stopping = false;
    unsigned collection = 0;  // counts the Starts, so a late restore never hits a newer one
    // A device error's box handed on by the worker's sink waits to be shown or answered; shared
    // with the handed-on call.
    std::shared_ptr<std::atomic<bool>> boxPending = std::make_shared<std::atomic<bool>>(false);
};
