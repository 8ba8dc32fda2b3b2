/*
 * Gives tests a reference-counted callback whose effects can still be inspected after it has
 * deleted itself. A run appends the current thread's id to the probe and raises the run count
 * before the optional hook is called; the destructor sets the probe's flag. Callback and test
 * share ownership of the probe, so it stays readable after the last release. The count starts at 0
 * and newCallback takes the first reference, so a callback must live on the heap and end through
 * release.
 */
#pragma once
// A callback for the tests: counts its runs, notes the threads it ran on and
// whether it was deleted. The probe outlives the callback.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ixcallback.h"

struct CallbackProbe
{
    std::atomic<int> runs{0};
    std::atomic<bool> destroyed{false};
    std::mutex lock;
    std::vector<std::thread::id> threads;
};

class TestCallback : public ixcallback
{
public:
    explicit TestCallback(std::shared_ptr<CallbackProbe> probe, std::function<void(TestCallback&)> onRun = {})
        : m_probe(std::move(probe)), m_onRun(std::move(onRun))
    {
    }
    ~TestCallback() override { m_probe->destroyed = true; }

    void setReleaseFlag() override { m_releaseFlag = 1; }
    int getReleaseFlag() override { return m_releaseFlag; }
    int AddRef() override { return ++m_count; }
    int getref() override { return m_count; }
    int release(const char*, int, const char*) override
    {
        // The new count is kept in a local because m_count is gone after delete this. From count
        // 2, one release returns 1, the next returns 0 and deletes.
        int n = --m_count;
        if (n == 0)
            delete this;
        return n;
    }

    ixobject* getTarget() override { return nullptr; }
    void post() override {}
    void setValue(const xvar&) override {}
    xvar* getValue() override { return nullptr; }
    void setId(int16_t id) override { m_id = id; }
    int16_t getId() override { return m_id; }
    void postWith(int, int) override {}
    void reserved() override {}
    void run() override
    {
        {
            // Held for the push alone, so the hook runs without the lock and may take it itself.
            std::lock_guard<std::mutex> guard(m_probe->lock);
            m_probe->threads.push_back(std::this_thread::get_id());
        }
        ++m_probe->runs;
        if (m_onRun)
            m_onRun(*this);
    }
    void setObject(int, ixobject*) override {}
    ixobject* getObject(int) override { return nullptr; }

private:
    std::shared_ptr<CallbackProbe> m_probe;
    std::function<void(TestCallback&)> m_onRun;
    std::atomic<int> m_count{0};
    std::atomic<int> m_releaseFlag{0};
    int16_t m_id = -1;
};

// A new callback held by the test (count 1); the test drops it with
// release when done.
inline TestCallback* newCallback(std::shared_ptr<CallbackProbe> probe,
                                 std::function<void(TestCallback&)> onRun = {})
{
    auto* cb = new TestCallback(std::move(probe), std::move(onRun));
    cb->AddRef();
    return cb;
}
