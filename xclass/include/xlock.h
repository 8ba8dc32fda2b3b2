#pragma once
// A critical section as an object. Re-entrant on the thread that holds it, as
// the guarded steps of its users nest.
#include <mutex>

class xlock
{
public:
    xlock() = default;
    virtual ~xlock() = default;
    xlock(const xlock&) = delete;
    xlock& operator=(const xlock&) = delete;

    void lock() { m_section.lock(); }
    void unlock() { m_section.unlock(); }
    bool try_lock() { return m_section.try_lock(); }

private:
    std::recursive_mutex m_section;
};
