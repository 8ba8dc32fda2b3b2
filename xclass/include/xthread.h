#pragma once
// The thread object of the helpers. A derived class overrides run (and, when
// it has its own end work, runEnd) or hands a listener to start. A thread is
// never killed: stop raises the stop flag, wakes the body and joins it, and the
// body is expected to watch isStopping().
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

// The object a plain xthread reports to, on the new thread.
class xthreadlistener
{
public:
    virtual void onThreadRun(void* arg) = 0;
    virtual void onThreadEnd(void* arg) = 0;

protected:
    virtual ~xthreadlistener() = default;
};

class xthread
{
public:
    xthread() = default;
    xthread(const xthread&) = delete;
    xthread& operator=(const xthread&) = delete;

    // Stops and joins a thread still running. A derived class whose run uses
    // its own members must call stop() in its own destructor, before those
    // members go.
    virtual ~xthread()
    {
        stop();
        if (m_thread.joinable())
            m_thread.detach(); // destroyed from its own thread: nothing left to join
    }

    virtual void run(void* arg)
    {
        if (m_listener)
            m_listener->onThreadRun(arg);
    }
    virtual void runEnd(void* arg)
    {
        if (m_listener)
            m_listener->onThreadEnd(arg);
    }

    // Starts the thread once: false while a thread runs (its handle is held)
    // or when none can be created. After run has returned the object may be
    // started again.
    bool start(void* arg, xthreadlistener* listener = nullptr)
    {
        std::unique_lock<std::mutex> gate(m_startGate);
        if (m_handle.load() != 0)
            return false;
        reap();
        m_listener = listener;
        m_arg = arg;
        m_stop.store(0);
        try
        {
            // The new thread waits on the gate, so the handle is stored before
            // the thread can clear it.
            m_thread = std::thread(&xthread::threadProc, this);
        }
        catch (const std::system_error&)
        {
            return false;
        }
        m_handle.store(static_cast<uintptr_t>(m_thread.native_handle()));
        return true;
    }

    // Non-zero while run executes on the thread.
    uintptr_t getHandle() const { return m_handle.load(); }

    void requestStop()
    {
        m_stop.store(1);
        wake();
    }
    bool isStopping() const { return m_stop.load() != 0; }

    // Waits for the thread to finish run and runEnd. Does nothing on the
    // thread itself.
    void join()
    {
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

    void stop()
    {
        requestStop();
        join();
    }

protected:
    // Wakes a body that sleeps on something of its own; called after the
    // stop flag is raised.
    virtual void wake() {}

private:
    static void threadProc(xthread* self)
    {
        void* arg;
        {
            std::lock_guard<std::mutex> gate(self->m_startGate);
            arg = self->m_arg;
        }
        self->run(arg);
        self->m_handle.store(0);
        self->runEnd(arg);
    }

    // Joins a finished earlier thread before its std::thread is replaced.
    void reap()
    {
        if (!m_thread.joinable())
            return;
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach(); // restarted from its own runEnd
        else
            m_thread.join();
    }

    std::atomic<int32_t> m_stop{0};
    std::atomic<uintptr_t> m_handle{0};
    void* m_arg = nullptr;
    xthreadlistener* m_listener = nullptr;
    std::thread m_thread;
    std::mutex m_startGate;
};
