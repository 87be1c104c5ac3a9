#include "gui/uOffThread.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "common/e_uLanguage.h"
#include "common/uDecodeHelper.h"
#include "common/uMessagesHold.h"
#include "common/uViewWork.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uReadStop.h"
#include "platform/pFailures.h"

bool RunOffGuiThread(const std::function<void()>& Work, const std::function<bool()>& ShouldStop,
                     const std::function<bool()>& MayLeave) {
    struct TState {
        std::atomic<bool> Cancel{false};
        std::atomic<bool> Done{false};
    };
    auto state = std::make_shared<TState>();
    QCoreApplication* app = QCoreApplication::instance();
    // The work is copied: a thread left to itself keeps what it runs after the caller is gone.
    std::thread worker([state, Work, app] {
        {
            TWorkCancelScope scope(&state->Cancel);
            try {
                Work();
            } catch (...) {
                // The work's results stay empty, and the caller shows the file's icon for them.
            }
        }
        state->Done = true;
        // Wakes the GUI thread from its wait for events.
        if (app) QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    });
    bool stopped = false;
    bool left = false;
    {
        // A steady tick as well, so that a stop asked for without an event is seen soon.
        QTimer tick;
        tick.start(25);
        while (!state->Done) {
            // Inside a paint or a model call events must not run: then the work is only waited for.
            if (app && !MessagesHeld()) {
                // What the handlers do is theirs, not the work's that waits here.
                const TViewWorkPaused theirs;
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!stopped && ShouldStop && ShouldStop()) {
                stopped = true;
                state->Cancel = true;
            }
            // A read abandoned in the middle of a request comes back as soon as the lock is
            // free (never waiting for the source): it is waited for like any other work.
            if (stopped && !left && !state->Done && MayLeave && MayLeave()) left = true;
        }
    }
    worker.join();
    return !stopped;
}

namespace {
// The part of a window in front of a wait while no dialog is (SetDeviceWaitFront).
QPointer<QWidget> WaitFront;

// That part, while it shows and no dialog or popup is in front.
QWidget* ShownWaitFront() {
    if (!WaitFront || !WaitFront->isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return nullptr;
    return WaitFront;
}
}  // namespace

void SetDeviceWaitFront(QWidget* Front) { WaitFront = Front; }

namespace {

// While the window's thread waits for a device (OnDeviceWait), it handles only what cannot see
// the waiting command's half-made state: the window in front (the command's progress or its
// dialog, and a question asked over it) gets its input, timers and paints; every other window
// keeps what it showed (a paint the window system asks of it, an exposure, draws what the window
// showed when the wait began, never its widgets' own painting; their update requests are held
// back, and both asked for again when the wait ends), takes no input and is not closed, and timers elsewhere (the program's own,
// which start other work) fire again after the wait. Deferred calls and the window system's
// own events (exposure, moves, sizes: the windows' frames) go through; a handler they run sees
// a command's pump (InCommandPump), as at the points where a command handles messages. With
// no window in front, the part of a window that stands for one (SetDeviceWaitFront: an
// analysis's progress and its Stop) gets the mouse and its timers instead, and keeps what it
// showed as its window does; with neither, the wait puts a window of its own in front
// (TDeviceWaitWindow) once it lasts.
class TDeviceWaitFilter : public QObject {
public:
    ~TDeviceWaitFilter() override { Resume(); }

    // Gives the timers slowed in the wait their own pace again: those their owners did not
    // stop or start anew meanwhile (a timer of that id still at the wait's pace).
    void Resume() {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        for (const TSlowed& s : FSlowed) {
            if (!d || !s.Object) continue;
            for (const QAbstractEventDispatcher::TimerInfo& t : d->registeredTimers(s.Object)) {
                if (t.timerId != s.Id || t.interval != kHeldTimerMs || t.timerType != s.Type) continue;
                if (d->unregisterTimer(s.Id)) d->registerTimer(s.Id, s.Interval, s.Type, s.Object);
                break;
            }
        }
        FSlowed.clear();
    }

    // Asks again for the paints held back.
    void Release() {
        for (const THeld& h : FHeld) {
            if (!h.Object) continue;
            if (h.Type == QEvent::UpdateRequest)
                QCoreApplication::postEvent(h.Object, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
            else if (auto* w = qobject_cast<QWidget*>(h.Object.data()))
                w->update();
        }
        FHeld.clear();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            return !InFront(o) && !InWaitFront(o, e);
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::ToolTip:
        case QEvent::StatusTip:
        case QEvent::InputMethod:
            return !InFront(o);
        case QEvent::Timer:
            if (InFront(o) || InWaitFrontPart(o)) return false;
            Slow(o, static_cast<QTimerEvent*>(e)->timerId());
            return true;
        case QEvent::Close:
            if (InFront(o)) return false;
            e->ignore();
            return true;
        case QEvent::Expose:
            // Before the window system's paint of the window: what it shows is kept first.
            if (auto* w = qobject_cast<QWindow*>(o); w && !InFront(o))
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->windowHandle() == w) Shown(top);
            return false;
        case QEvent::Paint:
        case QEvent::UpdateRequest: {
            if (InFront(o)) return false;
            if (std::none_of(FHeld.begin(), FHeld.end(), [&](const THeld& h) { return h.Object == o && h.Type == e->type(); }))
                FHeld.push_back({o, e->type()});
            if (auto* w = qobject_cast<QWidget*>(o); w && e->type() == QEvent::Paint)
                PaintShown(w, Shown(w->window()), static_cast<QPaintEvent*>(e)->region());
            return true;
        }
        default: return false;
        }
    }

private:
    // Whether o belongs to the window in front: the modal window (the command's progress or
    // dialog, or a question over it) or a popup of it.
    static bool InFront(QObject* o) {
        for (QWidget* front : {QApplication::activePopupWidget(), QApplication::activeModalWidget()}) {
            if (!front) continue;
            QWidget* top = front->window();
            if (auto* w = qobject_cast<QWindow*>(o)) {
                if (top->windowHandle() == w) return true;
                continue;
            }
            for (QObject* p = o; p; p = p->parent())
                if (p == top) return true;
        }
        return false;
    }

    // Whether o takes the mouse event e as the part in front of the wait (ShownWaitFront): a
    // widget of that part, or the window it is in, which hands the mouse on to its widgets (a
    // press there only over the part: a press elsewhere would move the window's focus).
    static bool InWaitFront(QObject* o, QEvent* e) {
        QWidget* part = ShownWaitFront();
        if (!part) return false;
        if (auto* w = qobject_cast<QWindow*>(o)) {
            if (part->window()->windowHandle() != w) return false;
            if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonDblClick) return true;
            const QPoint at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            return part->rect().contains(part->mapFromGlobal(at));
        }
        return InWaitFrontPart(o);
    }
    // Whether o is that part or belongs to it (its timers fire in the wait).
    static bool InWaitFrontPart(QObject* o) {
        QWidget* part = ShownWaitFront();
        for (QObject* p = o; part && p; p = p->parent())
            if (p == part) return true;
        return false;
    }

    // What the window Top showed when the wait began (its backing store's picture, taken before
    // anything of it is painted in the wait); null when it has none.
    const QImage* Shown(QWidget* Top) {
        for (const TShown& s : FShown)
            if (s.Top == Top) return s.Picture.isNull() ? nullptr : &s.Picture;
        TShown& s = FShown.emplace_back(TShown{Top, {}});
        if (QBackingStore* store = Top->backingStore())
            if (QPaintDevice* device = store->paintDevice(); device && device->devType() == QInternal::Image)
                s.Picture = static_cast<const QImage*>(device)->copy();
        return s.Picture.isNull() ? nullptr : &s.Picture;
    }

    // Paints Region of W from what its window showed (inside W's paint event, instead of W's
    // own painting); where it showed nothing, the window's background.
    static void PaintShown(QWidget* W, const QImage* Shown, const QRegion& Region) {
        QPainter p(W);
        p.setClipRegion(Region);
        p.fillRect(Region.boundingRect(), W->palette().window());
        if (Shown) p.drawImage(-W->mapTo(W->window(), QPoint(0, 0)), *Shown);
    }

    // A timer held back fires again at once when due (one of 0 ms, as item views and headers
    // use to lay themselves out "when idle", fires on every pass of the event loop): while the
    // wait lasts it fires at most every kHeldTimerMs, and once the wait ends at its own pace
    // again. The window's thread so waits idle, also under a question asked in the wait.
    static constexpr int kHeldTimerMs = 97;
    void Slow(QObject* Object, int Id) {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        if (!d || Id <= 0) return;
        for (const QAbstractEventDispatcher::TimerInfo& t : d->registeredTimers(Object)) {
            if (t.timerId != Id || t.interval >= kHeldTimerMs) continue;
            // Made again with the same id, which its owner keeps: it can stop it meanwhile.
            if (!d->unregisterTimer(Id)) return;
            d->registerTimer(Id, kHeldTimerMs, t.timerType, Object);
            FSlowed.push_back({Object, Id, t.interval, t.timerType});
            return;
        }
    }
    struct THeld {
        QPointer<QObject> Object;
        QEvent::Type Type;
    };
    std::vector<THeld> FHeld;
    struct TSlowed {
        QPointer<QObject> Object;
        int Id;
        qint64 Interval;
        Qt::TimerType Type;
    };
    std::vector<TSlowed> FSlowed;
    struct TShown {
        QPointer<QWidget> Top;
        QImage Picture;
    };
    std::vector<TShown> FShown;
};

// A wait with no window in front that lasts this long (a healthy disk never does) puts a
// window of its own in front: the user sees what the program waits for and can leave it.
constexpr int kWaitWindowAfterMs = 400;

// Set once the user left a request from the wait's window: every request the command still
// makes is left at once (a card that holds one holds the next), until the window's thread
// is idle again, its command over.
bool WaitsLeft = false;

// The wait's own window: a line of what is waited for and Cancel (or Escape, or closing
// it), which leaves the request to the device. Modal, owned by the active window.
class TDeviceWaitWindow : public QDialog {
public:
    explicit TDeviceWaitWindow(std::atomic<bool>* Left) : QDialog(Owner()) {
        setObjectName(QStringLiteral("fDeviceWait"));
        setWindowModality(Qt::ApplicationModal);
        setWindowTitle(QApplication::applicationDisplayName());
        auto* lblInfo = new QLabel(QString::fromStdString(Txt(e_Message, 39)), this);
        lblInfo->setObjectName(QStringLiteral("lblInfo"));
        auto* btnCancel = new QPushButton(QString::fromStdString(Txt(e_Controls, 1)), this);
        btnCancel->setObjectName(QStringLiteral("btnCancel"));
        btnCancel->setDefault(true);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(btnCancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(lblInfo);
        layout->addLayout(buttons);
        connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(this, &QDialog::rejected, this, [Left] {
            Left->store(true, std::memory_order_release);
            WaitsLeft = true;
        });
    }

private:
    static QWidget* Owner() {
        if (QWidget* w = QApplication::activeWindow()) return w->window();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() == Qt::Window) return w;
        return nullptr;
    }
};

void WaitForDevice(const std::function<bool()>& Ended, const std::function<void()>& Idle) {
    QCoreApplication* app = QCoreApplication::instance();
    // Inside a paint or a model call events must not run: the answer is only waited for.
    if (!app || MessagesHeld() || QThread::currentThread() != app->thread()) {
        while (!Ended()) Idle();
        return;
    }
    // With no window in front (the command's progress or dialog) nothing may run for a
    // moment: deferred calls cannot be held back, and one handled here would run inside the
    // command's work. A wait that outlasts it puts its own window in front.
    std::atomic<bool> left{false};
    std::optional<TReadStopBinding> leaving;
    std::unique_ptr<TDeviceWaitWindow> window;
    // The window in front the request is made for (the command's dialog): closed while the
    // device holds the request, it stops the command, and the request is left to the device,
    // as the wait's own Cancel leaves it (through the command's own stop flag, when it has one).
    const QPointer<QWidget> front = QApplication::activeModalWidget();
    const bool inFront = front;
    std::atomic<bool>* stop = BoundReadStop();
    if (inFront && !stop) {
        leaving.emplace(&left);
        stop = &left;
    }
    // A command whose progress shows in the window (an analysis in the status bar) puts no
    // window of its own in front: its Stop is there, and takes the user's clicks at once.
    if (!inFront && !QApplication::activePopupWidget() && !ShownWaitFront()) {
        // The user left a request of this command to the device: this one is left too.
        if (WaitsLeft) left = true;
        leaving.emplace(&left);
        QElapsedTimer waited;
        waited.start();
        while (!Ended() && waited.elapsed() < kWaitWindowAfterMs) Idle();
        if (Ended()) return;
        static const bool idleEndsLeaving = [app] {
            // The window's thread idle again: the command that left its requests is over.
            if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread()))
                QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, app, [] { WaitsLeft = false; });
            return true;
        }();
        (void)idleEndsLeaving;
        window = std::make_unique<TDeviceWaitWindow>(&left);
        window->show();
    }
    {
        // The handlers run here answer for their own failures, and see a command's pump.
        const TFailureScope theirs;
        const TViewWorkPaused paused;
        TDeviceWaitFilter filter;
        app->installEventFilter(&filter);
        while (!Ended()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (inFront && (!front || !front->isVisible())) stop->store(true, std::memory_order_release);
            if (Ended()) break;
            Idle();
        }
        app->removeEventFilter(&filter);
        filter.Resume();
        filter.Release();
    }
    // Closed when the request is answered (or left).
    window.reset();
}

// Every program with this user interface waits for devices so.
const bool DeviceWaitBound = [] {
    OnDeviceWait = WaitForDevice;
    return true;
}();

}  // namespace
