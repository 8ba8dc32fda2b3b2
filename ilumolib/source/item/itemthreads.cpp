// ItemThreads: starting an item's worker threads and keeping the item alive
// while their work runs.
#include "itemthreads.h"

#include "item/method/oneitemthread.h"
#include "ixprobe.h"
#include "system.h"

ItemThreads::~ItemThreads()
{
    for (ItemOneThread*& t : m_threads)
    {
        delete t; // waits for a live thread
        t = nullptr;
    }
}

void ItemThreads::startThread(int slot, const char* name)
{
    if (slot < 0)
    {
        ixprobe::getInstance()->trace("ItemThreads::startThread err index=%d", slot);
        return;
    }
    if (m_threads.size() <= static_cast<size_t>(slot))
        m_threads.resize(static_cast<size_t>(slot) + 1, nullptr);
    ItemOneThread*& t = m_threads[static_cast<size_t>(slot)];
    if (t)
    {
        if (t->islock())
        {
            ixprobe::getInstance()->trace("startThread index=%d err this index thread is islock\n", slot);
            return;
        }
        delete t;
        t = nullptr;
    }
    t = ItemOneThread::getThread(this, slot, name);
    if (!t || !t->start())
    {
        ixprobe::getInstance()->trace("ItemThreads::startThread err index=%d", slot);
        // No thread will finish this work: the slot counts as finished, so
        // the item can still be released and the slot started again.
        if (t)
            t->unlock();
    }
}

unsigned char ItemThreads::canRelease()
{
    for (size_t i = 0; i < m_threads.size(); ++i)
    {
        ItemOneThread*& t = m_threads[i];
        if (!t)
            continue;
        // The process is ending: the work has been told (ISEXIT) and is
        // waited for, never cut off.
        if (System::ISEXIT())
            t->stop(this);
        if (t->islock())
        {
            if (++m_threadRefusals % 100 == 0)
                ixprobe::getInstance()->trace("del item thread is lock,index=%d", static_cast<int>(i));
            return 0;
        }
        if (t->IsRuning())
        {
            if (++m_threadRefusals % 100 == 0)
                ixprobe::getInstance()->trace("item no stop thread %d\n", m_threadRefusals);
            return 0;
        }
        delete t; // joins the thread, which has finished its work
        t = nullptr;
    }
    return 1;
}
