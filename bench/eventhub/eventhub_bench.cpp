// GameEventMgr::FireEvent to 1000 listeners of one event id, each entry a
// weak reference tested for liveness before its call, against the plain
// baseline: a std::vector of the same listener pointers called in a loop.
// Each iteration fires one event through both (benchpaired;
// hub_over_vector is the time ratio).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/eventmgr/gameeventmgr.h"
#include "paired.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()

namespace
{
class CountingListener : public EventListener, public IBeRefObject
{
public:
    ListenPos GetListenPos() override { return ListenPos{}; }
    [[gnu::noinline]] bool OnListenEvent(GameEventRec* e) override
    {
        count += e->kind;
        return true;
    }
    long count = 0;
};

void FireEventVsVector(benchmark::State& state)
{
    script::VREFT<GameEventMgr> hub(new GameEventMgr());
    std::vector<std::unique_ptr<CountingListener>> listeners;
    std::vector<EventListener*> plain;
    for (int i = 0; i < 1000; ++i)
    {
        listeners.push_back(std::make_unique<CountingListener>());
        IObjPtrT<EventListener> ref(static_cast<EventListener*>(listeners.back().get()));
        ref = static_cast<IBeRefObject*>(listeners.back().get());
        hub->AddListener(ref, 14);
        plain.push_back(listeners.back().get());
    }
    GameEventRec e(14);
    benchpaired::Paired(
        state, "hub", "vector", [&] { hub->FireEvent(&e); },
        [&]
        {
            for (EventListener* l : plain)
                l->OnListenEvent(&e);
        });
    // Both reached every listener on every iteration.
    if (listeners.front()->count != 2 * 14 * long(state.iterations()))
        state.SkipWithError("a listener missed events");
}
BENCHMARK(FireEventVsVector)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
