#pragma once
// ItemOneThread: one slot of an item's worker threads. Setting it up marks
// its work pending (lock count 2); its thread calls the owner's run once,
// then brings the count back to 1. The thread is never killed: stop waits
// for it, and the object is freed only once its thread has been joined.
#include <atomic>
#include <cstdint>
#include <thread>

#include "lumo2_api.h"

class ItemThreads;

class LUMO2_API ItemOneThread
{
public:
    static constexpr int kNameLength = 27;

    // A new thread object for the slot, set up but not started.
    static ItemOneThread* getThread(ItemThreads* owner, int slot, const char* name);

    ItemOneThread(ItemThreads* owner, int slot, const char* name);
    // Waits for the thread when it still runs.
    virtual ~ItemOneThread();
    ItemOneThread(const ItemOneThread&) = delete;
    ItemOneThread& operator=(const ItemOneThread&) = delete;

    // Sets the object up for slot: the name (at most 27 characters; null
    // gives an empty one), lock count 2. Always 1.
    int start(ItemThreads* owner, int slot, const char* name);
    // Starts the thread; non-zero when it runs.
    int start();
    // The thread's entry: the work, once.
    static unsigned long threaddo(ItemOneThread* self);

    long lock();
    void unlock();
    // The work is pending or running.
    int islock() const { return m_lock.load() > 1 ? 1 : 0; }
    int IsRuning() const { return m_running.load(); }
    // Waits for the thread to end and lets it go; the owner is not read.
    void stop(ItemThreads* owner);
    // A thread has been started and not yet joined.
    bool hasThread() const { return m_thread.joinable(); }

    int getSlot() const { return m_slot; }
    const char* getName() const { return m_name; }

private:
    void run();

    ItemThreads* m_owner = nullptr; // not counted: the owner waits for us
    int32_t m_slot = -1;
    std::thread m_thread;
    std::atomic<int32_t> m_running{0};
    std::atomic<int32_t> m_lock{1};
    char m_name[kNameLength + 1] = {};
};
