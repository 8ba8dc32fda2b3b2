#pragma once
// ItemThreads: the worker threads an item runs its run operations on. An
// item may not be released while one of them still runs.
#include <cstdint>
#include <vector>

#include "itemevent.h"

class ItemOneThread;

class LUMO2_API ItemThreads : public ItemEvent
{
public:
    ItemThreads() = default;
    ~ItemThreads() override = default;

    // Operations this level adds: the work of the item's threads.
    virtual void run() {}
    virtual void run(int thread) { (void)thread; }

    // False while one of the item's threads still runs.
    bool canRelease() const { return m_threads.empty(); }

protected:
    std::vector<ItemOneThread*> m_threads;
    int32_t m_threadValue = 0;
};
