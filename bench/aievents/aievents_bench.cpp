// AIEventMgr churn: rounds of adds (repeats refused), takes, settles and
// removals, as a brain's events arrive and its decisions settle them,
// against a std::vector of the same records kept by the same rules with
// erase and push_back. Both run the same script of operations each
// iteration and must end with the same names (benchpaired;
// manager_over_vector is the time ratio, the target at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "event/aieventmgr.h"
#include "paired.h"

namespace
{
struct Op
{
    enum Kind
    {
        Add,
        Take,
        Settle,
        Remove
    } kind;
    int record; // index into the records
    int source; // 0..3
    int mode;   // Settle's mode
};

// The rules written over a vector: a removed record is erased, a new one
// appended.
struct VectorEvents
{
    struct Entry
    {
        AIEventInfo info;
        const void* source;
        int32_t value;
        bool taken;
    };
    std::vector<Entry> entries;

    bool Add(const AIEventInfo& info, const void* source, int32_t value)
    {
        for (const Entry& e : entries)
            if (e.source == source && e.info.name == info.name)
                return false;
        entries.push_back({info, source, value, false});
        return true;
    }
    void Take(const std::string& name)
    {
        for (Entry& e : entries)
            if (e.info.name == name)
            {
                e.taken = true;
                return;
            }
    }
    void Settle(int mode)
    {
        if (mode == 0)
            for (Entry& e : entries)
                e.taken = false;
        else
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&](const Entry& e) { return mode == 2 || e.taken; }),
                          entries.end());
    }
    void Remove(const AIEventInfo& info, const void* source)
    {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const Entry& e)
                                     { return e.source == source && e.info.name == info.name; }),
                      entries.end());
    }
    std::string Names() const
    {
        std::string out;
        for (size_t i = 0; i < entries.size(); ++i)
            out += (i ? "," : "") + entries[i].info.name;
        return out;
    }
};

void ChurnVsVector(benchmark::State& state)
{
    // Event names as a game gives them, some long enough to leave the
    // small-string buffer.
    const char* names[] = {"SeeEnemy",    "BeHit", "help",         "noise_near_the_gate", "TargetLost",
                           "CallForHelp", "Birth", "AreaAlarm_01", "EnemyDead",           "HearFootsteps"};
    std::vector<AIEventInfo> records;
    for (const char* n : names)
    {
        AIEventInfo e;
        e.name = n;
        e.radius = 5.0f;
        records.push_back(e);
    }
    int sources[4];
    std::mt19937 rand(188);
    std::vector<Op> script;
    for (int round = 0; round < 64; ++round)
    {
        for (int i = 0; i < 12; ++i)
            script.push_back({Op::Add, int(rand() % records.size()), int(rand() % 4), 0});
        for (int i = 0; i < 3; ++i)
            script.push_back({Op::Take, int(rand() % records.size()), 0, 0});
        script.push_back({Op::Settle, 0, 0, int(rand() % 3)});
        for (int i = 0; i < 4; ++i)
            script.push_back({Op::Remove, int(rand() % records.size()), int(rand() % 4), 0});
    }
    std::string oursNames, peerNames;
    benchpaired::Paired(
        state, "manager", "vector",
        [&]
        {
            AIEventMgr m;
            for (const Op& op : script)
                switch (op.kind)
                {
                case Op::Add:
                    m.AddEvent(&records[size_t(op.record)], &sources[op.source], op.record);
                    break;
                case Op::Take:
                    m.TakeEvent(records[size_t(op.record)].name);
                    break;
                case Op::Settle:
                    m.Settle(op.mode);
                    break;
                case Op::Remove:
                    m.RemoveEvent(&records[size_t(op.record)], &sources[op.source]);
                    break;
                }
            oursNames = m.GetNameList();
            benchmark::DoNotOptimize(oursNames.data());
        },
        [&]
        {
            VectorEvents v;
            for (const Op& op : script)
                switch (op.kind)
                {
                case Op::Add:
                    v.Add(records[size_t(op.record)], &sources[op.source], op.record);
                    break;
                case Op::Take:
                    v.Take(records[size_t(op.record)].name);
                    break;
                case Op::Settle:
                    v.Settle(op.mode);
                    break;
                case Op::Remove:
                    v.Remove(records[size_t(op.record)], &sources[op.source]);
                    break;
                }
            peerNames = v.Names();
            benchmark::DoNotOptimize(peerNames.data());
        });
    // The slots keep the order of arrival only until one is reused, so the
    // two lists are compared as sets.
    auto sorted = [](std::string s)
    {
        std::vector<std::string> parts;
        size_t at = 0;
        while (!s.empty() && at <= s.size())
        {
            const size_t comma = s.find(',', at);
            parts.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
        std::sort(parts.begin(), parts.end());
        return parts;
    };
    if (sorted(oursNames) != sorted(peerNames))
        state.SkipWithError("the two lists disagree");
    state.counters["operations"] = double(script.size());
}
BENCHMARK(ChurnVsVector)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
