#include "StudyWorker.h"

#include "CrashHandler.h"
#include "UiThread.h"
#include "usb_base.h"

#include <QCoreApplication>
#include <QThread>

StudyWorker::StudyWorker(QObject* window) : window(window) {}

StudyWorker::~StudyWorker()
{
    if (running) Stop();
    if (thread.joinable()) thread.join();
}

void StudyWorker::Start(tUSBbase& device, const std::function<void()>& setUp, std::function<void()> body)
{
    if (stopping) return;
    // The last collection's worker, past its end: after an ending of its own it may still be in
    // its last act (its restore ran, Running not yet cleared).
    if (thread.joinable()) thread.join();
    if (running) return;
    usb = &device;
    rounds = std::move(body);
    stopRequest = false;
    ++collection;
    running = true;
    try {
        setUp();
    } catch (...) {
        running = false;
        Rest();
        throw;
    }
    thread = std::thread([this] { Run(); });
}

namespace {
std::function<void()> endingHook, ownEndingHook;

// The device's error sink for one collection: its first error is handed to the sink it replaced
// on the user-interface thread, unless a box handed on before is still pending; no other.
DeviceErrorSink OneBoxACollection(DeviceErrorSink replaced, std::shared_ptr<std::atomic<bool>> pending)
{
    if (!replaced) return {};
    return [replaced = std::move(replaced), pending = std::move(pending),
            armed = std::make_shared<std::atomic<bool>>(true)](const QString& text) {
        if (!*armed || pending->exchange(true)) return;
        *armed = false;
        PostToUiThread([replaced, pending, text] {
            struct Answered {
                std::atomic<bool>& pending;
                ~Answered() { pending = false; }
            } answered{*pending};
            replaced(text);
        });
    };
}

// The worker's sink in place for the collection, the replaced one back at its end.
class CollectionSink {
public:
    CollectionSink(tUSBbase& usb, const std::shared_ptr<std::atomic<bool>>& pending)
        : usb(usb), replaced(usb.SetErrorSink({}))
    {
        usb.SetErrorSink(OneBoxACollection(replaced, pending));
    }
    ~CollectionSink() { usb.SetErrorSink(std::move(replaced)); }
    CollectionSink(const CollectionSink&) = delete;
    CollectionSink& operator=(const CollectionSink&) = delete;

private:
    tUSBbase& usb;
    DeviceErrorSink replaced;
};
}  // namespace

void StudyWorker::SetErrorEndingHook(std::function<void()> hook) { endingHook = std::move(hook); }
void StudyWorker::SetOwnEndingHook(std::function<void()> hook) { ownEndingHook = std::move(hook); }

void StudyWorker::Run()
{
    {
        const CollectionSink sink(*usb, boxPending);
        RunRounds();
    }
    running = false;  // the very last act: the window may be freed from here on
}

void StudyWorker::RunRounds()
{
    std::exception_ptr error;
    bool byThemselves = false;  // the rounds returned with no Stop requested
    try {
        rounds();
        byThemselves = !stopRequest;
    } catch (...) {
        error = std::current_exception();
    }
    if (error || byThemselves) {
        if (ownEndingHook) ownEndingHook();
        // The worker still owns the unit: it rests it here, so the ending no longer depends on
        // when the user-interface thread takes the calls below, nor on the window still being
        // there by then. Posted: the window's restore of its controls (dropped with the worker
        // when the window goes first, or when a newer collection has begun), then an error's box.
        try {
            Rest();
        } catch (...) {
        }
        QMetaObject::invokeMethod(&context, [this, ended = collection] {
            if (stopping || ended != collection) return;
            if (OnEnded) OnEnded();
        }, Qt::QueuedConnection);
        if (error) {
            PostToUiThread([error] { HandleException(error); });
            if (endingHook) endingHook();
        }
    }
}

void StudyWorker::Display(const std::function<void()>& show)
{
    std::exception_ptr error;
    QMetaObject::invokeMethod(window, [&] {
        try {
            show();
        } catch (...) {
            error = std::current_exception();
        }
    }, Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

void StudyWorker::Stop()
{
    if (stopping || !running) return;
    stopping = true;
    stopRequest = true;
    while (running) {
        QThread::msleep(2);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    if (thread.joinable()) thread.join();
    Rest();
    stopping = false;
}

void StudyWorker::Rest()
{
    if (!usb) return;
    usb->SetLowPowerMode();
    usb->SetAmp1PowerOff();
}
