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
    // Waits for every slot's work to end, then frees the slots.
    ~ItemThreads() override;

    // Operations this level adds: the work of the item's threads.
    // The work of slot 0.
    virtual void run() {}
    // The work of any other slot; slot 0 goes to run().
    virtual void run(int thread)
    {
        if (thread == 0)
            run();
    }

    // Runs run(slot) once on a new thread of slot (0 or more; the slots grow
    // to hold it). A slot whose work is still pending or running is left
    // alone, with a trace line.
    void startThread(int slot, const char* name);
    // False while one of the item's threads still has work; finished slots
    // are emptied. Once the process is ending, waits for the work instead.
    unsigned char canRelease();

protected:
    std::vector<ItemOneThread*> m_threads;
    // Refused release checks, wrapping at 256; every 100th is traced.
    uint8_t m_threadRefusals = 0;
};
