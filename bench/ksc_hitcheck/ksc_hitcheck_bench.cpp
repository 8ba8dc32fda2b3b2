// The hit rule's repeat checks.
//
// BM_AttTreeCheckCycle: one persisted check as AttTreeCheck runs it on a
// tree of 50 attackers (the stored bytes read into a ksAttTree, MyCompare of
// a known list, the tree written back into a 64-byte xmem and the bytes kept
// as the column), beside a plain C++ keeping of the same key lists: an
// std::set<std::array<int, 4>> read from and written to its bytes with
// memcpy, with the same answer (a later second key replaces the attacker's
// entries). Reports tree_ns, set_ns and tree_over_set (the target asks at
// most 3).
//
// BM_AttCheck: 200 first-time checks of received hits (50 attackers, four
// attack definitions each, every other round performed again) on the hit
// rule's registry, beside an std::unordered_multimap of the four values
// doing the same test. Reports registry_ns, multimap_ns and
// registry_over_multimap (the target asks at most 1.5).
#include <benchmark/benchmark.h>

#include <array>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "gamelib/cbody/hitrule/hitchecks.h"
#include "gamelib/cbody/hitrule/ksatttree.h"
#include "paired.h"
#include "tbdata.h"
#include "xkeel.h"
#include "xmem.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr int kAttackers = 50;

using Key = std::array<int32_t, 4>;

// The plain keeping: count, then the keys, 16 bytes each.
void setRead(const std::string& bytes, std::set<Key>& out)
{
    int32_t n = 0;
    if (bytes.size() < 4)
        return;
    std::memcpy(&n, bytes.data(), 4);
    if (n < 0 || size_t(n) > (bytes.size() - 4) / 16)
        return;
    for (int32_t i = 0; i < n; ++i)
    {
        Key k;
        std::memcpy(k.data(), bytes.data() + 4 + 16 * size_t(i), 16);
        out.insert(out.end(), k);
    }
}

void setWrite(const std::set<Key>& keys, std::string& out)
{
    out.resize(4 + 16 * keys.size());
    const int32_t n = int32_t(keys.size());
    std::memcpy(out.data(), &n, 4);
    size_t at = 4;
    for (const Key& k : keys)
    {
        std::memcpy(out.data() + at, k.data(), 16);
        at += 16;
    }
}

// True when the list is new: a known list answers false, a later second key
// drops the attacker's entries first.
bool setCheck(std::set<Key>& keys, const Key& k)
{
    if (keys.count(k))
        return false;
    auto it = keys.lower_bound(Key{k[0], INT_MIN, INT_MIN, INT_MIN});
    bool stale = false;
    for (auto j = it; j != keys.end() && (*j)[0] == k[0]; ++j)
        stale = stale || (*j)[1] < k[1];
    if (stale)
        while (it != keys.end() && (*it)[0] == k[0])
            it = keys.erase(it);
    keys.insert(k);
    return true;
}

void BM_AttTreeCheckCycle(benchmark::State& state)
{
    std::string treeBytes, setBytes;
    {
        ksAttTree root;
        std::set<Key> keys;
        for (int32_t a = 1; a <= kAttackers; ++a)
        {
            AttKey k[4] = {{a, 0}, {1000 + a, 1}, {500, 0}, {2, 0}};
            const std::vector<AttKey*> list = {&k[0], &k[1], &k[2], &k[3]};
            root.MyCompare(list, 0);
            keys.insert(Key{a, 1000 + a, 500, 2});
        }
        xmem buffer(__FILE__, __LINE__, "bench", 64, 64);
        root.WriteToBinary(&buffer);
        treeBytes.assign(buffer.getBuf(), buffer.getSize());
        setWrite(keys, setBytes);
    }
    AttKey k[4] = {{25, 0}, {1025, 1}, {500, 0}, {2, 0}};
    const std::vector<AttKey*> list = {&k[0], &k[1], &k[2], &k[3]};
    const Key key{25, 1025, 500, 2};
    int32_t treeResult = 0;
    bool setResult = true;
    benchpaired::Paired(
        state, "tree", "set",
        [&]
        {
            ksAttTree root;
            root.ReadFromBinary(treeBytes.data(), int(treeBytes.size()));
            treeResult = root.MyCompare(list, 0);
            xmem buffer(__FILE__, __LINE__, "KsHitRule::AttTreeCheck", 64, 64);
            root.WriteToBinary(&buffer);
            treeBytes.assign(buffer.getBuf(), buffer.getSize());
            benchmark::DoNotOptimize(treeBytes.data());
        },
        [&]
        {
            std::set<Key> keys;
            setRead(setBytes, keys);
            setResult = setCheck(keys, key);
            setWrite(keys, setBytes);
            benchmark::DoNotOptimize(setBytes.data());
        });
    if (treeResult != 1 || setResult)
        state.SkipWithError("the known list was not known to both");
    state.counters["tree_bytes"] = double(treeBytes.size());
}
BENCHMARK(BM_AttTreeCheckCycle);

struct Hit
{
    int32_t attacker, attDef;
};

bool multimapCheck(std::unordered_multimap<int32_t, Key>& m, int32_t a, int32_t b, int32_t c, int32_t d)
{
    auto range = m.equal_range(a);
    for (auto it = range.first; it != range.second; ++it)
    {
        Key& k = it->second;
        if (k[2] != c || k[3] != d)
            continue;
        if (k[1] == b)
            return false;
        k = Key{a, b, c, d};
        return true;
    }
    m.emplace(a, Key{a, b, c, d});
    return true;
}

void BM_AttCheck(benchmark::State& state)
{
    std::vector<Hit> hits;
    for (int32_t a = 1; a <= kAttackers; ++a)
        for (int32_t def = 0; def < 4; ++def)
            hits.push_back({a * 7919 % 100003, 500 + def});
    KsHitChecks checks;
    std::unordered_multimap<int32_t, Key> peer;
    int32_t round = 0;
    int oursFirst = 0, peerFirst = 0;
    benchpaired::Paired(
        state, "registry", "multimap",
        [&]
        {
            const int32_t start = round / 2;
            for (const Hit& h : hits)
                oursFirst += checks.AttCheck(h.attacker, start, h.attDef, 2) ? 1 : 0;
        },
        [&]
        {
            const int32_t start = round / 2;
            for (const Hit& h : hits)
                peerFirst += multimapCheck(peer, h.attacker, start, h.attDef, 2) ? 1 : 0;
            ++round;
        });
    if (oursFirst != peerFirst)
        state.SkipWithError("the registry and the multimap disagree");
    state.counters["first_hits"] = double(oursFirst);
}
BENCHMARK(BM_AttCheck);
} // namespace

BENCHMARK_MAIN();
