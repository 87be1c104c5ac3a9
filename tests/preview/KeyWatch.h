// Whether the window answers a user's typing while it works.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputDevice>
#include <QKeyEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace previewtest {

// Another thread posts a key press to Target, waits until Target has received it, keeps the
// longest wait (MaxDelay, in ms) and, after a pause of PauseMs, posts the next; again and
// again until stopped. A press Target receives while Busy() holds counts in AnsweredWhileBusy.
class TKeyWatch : public QObject {
public:
    explicit TKeyWatch(QObject* Target, std::function<bool()> Busy = {}, int PauseMs = 2)
        : FTarget(Target), FBusy(std::move(Busy)) {
        Target->installEventFilter(this);
        // The keyboard that key events name is made once, here on the GUI thread.
        QInputDevice::primaryKeyboard();
        FClock.start();
        FThread = std::thread([this, PauseMs] {
            while (!FStop) {
                FArrived = false;
                const qint64 posted = FClock.elapsed();
                QCoreApplication::postEvent(FTarget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier));
                while (!FArrived && !FStop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (FArrived) {
                    MaxDelay = std::max<qint64>(MaxDelay, FClock.elapsed() - posted);
                    ++Answered;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
            }
        });
    }
    ~TKeyWatch() override { Stop(); }
    void Stop() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        FTarget->removeEventFilter(this);
    }
    std::atomic<qint64> MaxDelay{0};
    std::atomic<int> Answered{0};
    int AnsweredWhileBusy = 0;  // on the GUI thread

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Shift) {
            if (FBusy && FBusy()) ++AnsweredWhileBusy;
            FArrived = true;
        }
        return false;
    }

private:
    QObject* FTarget;
    std::function<bool()> FBusy;
    QElapsedTimer FClock;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FArrived{false};
    std::thread FThread;
};

}  // namespace previewtest
