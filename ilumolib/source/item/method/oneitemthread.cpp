// One worker thread of an item: set up, run once, then waited for. Nothing
// here terminates a thread; long work checks System::ISEXIT and ends early.
#include "oneitemthread.h"

#include <cstring>
#include <new>
#include <system_error>

#include "itemthreads.h"
#include "ixprobe.h"

ItemOneThread* ItemOneThread::getThread(ItemThreads* owner, int slot, const char* name)
{
    return new (std::nothrow) ItemOneThread(owner, slot, name);
}

ItemOneThread::ItemOneThread(ItemThreads* owner, int slot, const char* name)
{
    start(owner, slot, name);
}

ItemOneThread::~ItemOneThread()
{
    stop(nullptr);
}

int ItemOneThread::start(ItemThreads* owner, int slot, const char* name)
{
    std::memset(m_name, 0, sizeof m_name);
    if (name)
        std::strncpy(m_name, name, kNameLength);
    m_lock.store(2);
    m_slot = slot;
    m_owner = owner;
    return 1;
}

int ItemOneThread::start()
{
    if (m_thread.joinable())
    {
        ixprobe::getInstance()->trace("ItemOneThread ThreadHandle no null %d", 1);
        return 0;
    }
    if (m_slot < 0 || m_lock.load() > 2)
    {
        ixprobe::getInstance()->trace("thread start index err=%d\n", m_slot);
        return 0;
    }
    try
    {
        m_thread = std::thread(&ItemOneThread::threaddo, this);
    }
    catch (const std::system_error&)
    {
        ixprobe::getInstance()->trace("create thread err\n");
    }
    return m_thread.joinable() ? 1 : 0;
}

unsigned long ItemOneThread::threaddo(ItemOneThread* self)
{
    self->run();
    return 0;
}

void ItemOneThread::run()
{
    m_running.store(1);
    if (m_slot < 0 || m_lock.load() > 2)
        ixprobe::getInstance()->trace("Thread index err=%d\n", m_slot);
    else if (m_slot == 0)
        m_owner->run();
    else
        m_owner->run(m_slot);
    m_owner = nullptr;
    m_running.store(0);
    // The last touch of this object on the worker: from here on the main
    // thread may join and free it.
    unlock();
}

long ItemOneThread::lock()
{
    return m_lock.fetch_add(1) + 1;
}

void ItemOneThread::unlock()
{
    m_lock.fetch_sub(1);
}

void ItemOneThread::stop(ItemThreads*)
{
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
    {
        // The work itself asked: it cannot wait for itself, and its thread
        // ends when the work returns.
        ixprobe::getInstance()->trace("exit close thread err name=[%s]\n", m_name);
        m_thread.detach();
        return;
    }
    m_thread.join();
    ixprobe::getInstance()->trace("exit close thread name=[%s]\n", m_name);
}
