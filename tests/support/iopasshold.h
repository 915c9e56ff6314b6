// Stops the IO thread inside one of its passes, after it took the output word to send and before
// its next pass takes it again, for as long as a test wants. Whatever the screen's thread
// publishes meanwhile comes to the IO thread at once, as two words published within one 5 ms pass
// do on a busy machine, and the test decides exactly when the next pass comes.
#pragma once

#include "io/iothread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class IOPassHold {
public:
    // The thread stops in the next sigIOChange it emits after arm() (it emits it while it reads the
    // board's frames, with no lock held): change one of the board's inputs to bring it there.
    explicit IOPassHold(IOThread* thread) : m_state(std::make_shared<State>())
    {
        // The state outlives this object should the thread still be on its way out of the slot.
        std::shared_ptr<State> state = m_state;
        m_connection = QObject::connect(thread, &IOThread::sigIOChange, thread, [state] { state->stopHere(); },
                                        Qt::DirectConnection);
    }
    ~IOPassHold()
    {
        release();
        QObject::disconnect(m_connection);
    }
    IOPassHold(const IOPassHold&) = delete;
    IOPassHold& operator=(const IOPassHold&) = delete;

    void arm()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->armed = true;
    }
    // Waits (without running the event loop) until the thread has stopped; false on timeout.
    bool waitHeld(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_state->held; });
    }
    // Lets the thread go on with its pass.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->armed = false;
        m_state->held = false;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool armed = false;
        bool held = false;

        // IO thread.
        void stopHere()
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!armed)
                return;
            armed = false;
            held = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !held; });
        }
    };
    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_connection;
};
