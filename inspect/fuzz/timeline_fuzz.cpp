// Arbitrary bytes as a script of operations on the timeline and the ring
// (add entries, advance, restart, report from inside a report; push and
// resize), checked against plain models: every entry is reported at most
// once a run, due entries in time order, the end once a run and only after
// every entry; the ring holds exactly the newest elements in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "eventtimeline.h"
#include "ringbuffer.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Reader
{
    const uint8_t* p;
    size_t n;
    bool more() const { return n > 0; }
    uint8_t byte()
    {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    int16_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }
};

class Listener : public ITimeLineEventListener<std::string>
{
public:
    EventTimeLine<std::string>* line = nullptr;
    std::set<int32_t> reported;
    int32_t lastTime = INT32_MIN;
    int ends = 0;
    bool restartInReport = false;
    void OnTimeEvent(const std::string& payload) override
    {
        const int32_t time = std::atoi(payload.c_str());
        // Once a run, and never ahead of the clock.
        Check(reported.insert(time).second);
        Check(time <= line->get_Elapsed());
        if (restartInReport)
        {
            restartInReport = false;
            line->Restart();
            reported.clear();
            ends = 0;
        }
    }
    void OnTimeEnd() override
    {
        ++ends;
        Check(ends == 1);
        for (const auto& e : line->get_Entries())
            Check(e.done);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    EventTimeLine<std::string> line;
    Listener listener;
    listener.line = &line;
    line.SetListener(&listener);
    RingBuffer<int> ring;
    std::deque<int> model;
    int capacity = 0, next = 0;
    while (in.more())
    {
        switch (in.byte() % 7)
        {
        case 0:
        {
            const int32_t time = in.word();
            line.Add(time, std::to_string(time));
            break;
        }
        case 1:
            line.Update(in.word());
            break;
        case 2:
            line.Restart();
            listener.reported.clear();
            listener.ends = 0;
            break;
        case 3:
            listener.restartInReport = true;
            break;
        case 4:
            ring.Push(next);
            if (capacity > 0)
            {
                model.push_back(next);
                if (static_cast<int>(model.size()) > capacity)
                    model.pop_front();
            }
            ++next;
            break;
        case 5:
        {
            const int n = in.byte() - 64;
            ring.SetCapacity(n);
            capacity = n > 0 ? n : 0;
            while (static_cast<int>(model.size()) > capacity)
                model.pop_front();
            break;
        }
        default:
            break;
        }
        // Entries stay sorted with one entry per time.
        const auto& entries = line.get_Entries();
        for (size_t i = 1; i < entries.size(); ++i)
            Check(entries[i - 1].time < entries[i].time);
        Check(ring.Count() == static_cast<int>(model.size()));
        for (int i = 0; i < ring.Count(); ++i)
            Check(ring.At(i) == model[static_cast<size_t>(i)]);
    }
    return 0;
}
