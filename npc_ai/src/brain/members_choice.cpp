// Plan choice by weight and range, intents and short memory: the tools an
// AI script answers the brain's "which plan now" with. They keep their
// state in the brain and start no plan themselves.
//
// The rows' handlers are lambdas around the functions below, so that
// scripts reach them without a call through a pointer.
//
// Every method counts its arguments before it reads one; a short call
// answers an error (or the method's own "none") and changes nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <span>
#include <vector>

#include "aiswitches.h"
#include "brain/newai4.h"
#include "npcrand.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

struct Pair
{
    int64_t weight;
    int32_t plan;
    int32_t limit; // ProbRetMax's repeat limit; 0 for ProbRet
};

// The pairs of one call: on the stack for the few pairs scripts pass, on
// the heap beyond (a call is on every think of every NPC).
class PairList
{
public:
    explicit PairList(int count)
    {
        if (count > kInline)
        {
            m_heap.reset(new Pair[size_t(count)]);
            m_data = m_heap.get();
        }
    }
    void push(const Pair& p) { m_data[m_size++] = p; }
    std::span<const Pair> pairs() const { return {m_data, size_t(m_size)}; }

private:
    static constexpr int kInline = 8;
    Pair m_inline[kInline];
    std::unique_ptr<Pair[]> m_heap;
    Pair* m_data = m_inline;
    int m_size = 0;
};

// A weight is a script int (32 bits), so that the 64-bit sum of all a call
// can pass never overflows.
template <class Args> int64_t Weight(Args& a, int i)
{
    return int64_t(int32_t(a.toLong(i)));
}

// The weighted draw of "ProbRet" and "ProbRetMax" over pairs whose weights
// not excluded add up to sum: pairs of the excluded plan take no part; no
// draw (sum not above 0, or the walk ran out) gives the first pair's plan,
// excluded or not.
inline int32_t Draw(std::span<const Pair> pairs, bool excluding, int32_t excluded, int64_t sum)
{
    if (sum > 0)
    {
        // The draw is below 32768: a sum above it leaves it as it is, and
        // a smaller one divides in 32 bits (a 64-bit division costs several
        // times more, on every think of every NPC).
        const int draw = npcmind::Random();
        int64_t r = sum > draw ? draw : int64_t(uint32_t(draw) % uint32_t(sum));
        // The first pair that takes the draw below 1, chosen without a
        // branch on the random value.
        int32_t plan = pairs.front().plan;
        uint32_t open = ~0u; // all ones until a pair took the draw
        for (const Pair& p : pairs)
        {
            if (excluding && p.plan == excluded)
                continue;
            r -= p.weight;
            const uint32_t take = open & (0u - uint32_t(r <= 0));
            plan = int32_t((uint32_t(plan) & ~take) | (uint32_t(p.plan) & take));
            open &= ~take;
        }
        return plan;
    }
    return pairs.front().plan;
}

inline int32_t Draw(std::span<const Pair> pairs, bool excluding, int32_t excluded)
{
    int64_t sum = 0;
    for (const Pair& p : pairs)
        if (!excluding || p.plan != excluded)
            sum += p.weight;
    return Draw(pairs, excluding, excluded, sum);
}

void PrintExcluded(NewAI4& b, int32_t plan)
{
    b.print("AILOG %d已经连续返回%d次，此次将会被忽略\n", plan, b.repeatCount);
}

template <class Args> long ProbRet(NewAI4& b, Args& a)
{
    const int n = a.count();
    if (n % 2 != 0)
        b.alert("ai ProbRet invalid param num!");
    if (n < 2)
        return -1;
    // Whether the plan asked last is left out is known before the pairs
    // are read, so that one pass reads them and adds their weights.
    const int32_t asked = b.data.behavId;
    bool excluding = false;
    if (auto at = b.repeatLimits.find(asked); at != b.repeatLimits.end())
        if (at->second > 0 && b.repeatCount >= at->second)
        {
            excluding = true;
            PrintExcluded(b, asked);
        }
    PairList pairs(n / 2);
    int64_t sum = 0;
    for (int i = 0; i + 1 < n; i += 2)
    {
        const Pair p{Weight(a, i), int32_t(a.toLong(i + 1)), 0};
        pairs.push(p);
        if (!excluding || p.plan != asked)
            sum += p.weight;
    }
    return Draw(pairs.pairs(), excluding, asked, sum);
}

template <class Args> long ProbRetMax(NewAI4& b, Args& a)
{
    const int n = a.count();
    if (n % 2 != 0)
        b.alert("ai ProbRet invalid param num");
    if (n < 2)
        return -1;
    PairList pairs(n / 2);
    const int32_t asked = b.data.behavId;
    bool excluding = false;
    for (int i = 0; i + 1 < n; i += 2)
    {
        const int32_t code = int32_t(a.toLong(i + 1));
        Pair p{Weight(a, i), code / 10, code % 10};
        if (p.plan <= 0 && AISwitches().DebugPlan)
            b.alert("ProbRetMax invlid param, planid should>10");
        if (!excluding && p.plan == asked && p.limit > 0 && b.repeatCount >= p.limit)
        {
            excluding = true;
            PrintExcluded(b, asked);
        }
        pairs.push(p);
    }
    return Draw(pairs.pairs(), excluding, asked);
}

Ret RangeRet(NewAI4& b, A& a)
{
    const int n = a.count();
    if (n < 4 || (n - 1) % 3 != 0)
        b.alert("ai RangeRet invalid param num!");
    if (n < 4)
        return Ret::err();
    const double value = double(float(a.toDouble(0)));
    for (int i = 1; i + 2 < n; i += 3)
    {
        const float x = float(a.toDouble(i)), y = float(a.toDouble(i + 1));
        const double lo = double(x < y ? x : y), hi = double(x < y ? y : x);
        if (lo <= value && value < hi)
            return Ret::integer(int32_t(a.toLong(i + 2)));
    }
    return Ret::integer(int32_t(a.toLong(3)));
}

Ret SelRand(NewAI4& b, A& a)
{
    if (a.count() < 2)
        return Ret::err();
    const int32_t from = int32_t(a.toLong(0)), to = int32_t(a.toLong(1));
    // Walked over what is defined, not over the range: a script's range
    // may span billions of numbers.
    std::vector<int32_t> known;
    const auto& defined = b.methods.Entries();
    for (auto at = defined.lower_bound(from); at != defined.end() && at->first < to; ++at)
        known.push_back(at->first);
    if (known.empty())
        return Ret::integer(-1);
    return Ret::integer(known[size_t(npcmind::Random()) % known.size()]);
}

// Runs one entry's text in the brain's own script context.
script::VREF RunEntry(NewAI4& b, script::ArrayObject& list, int i)
{
    script::ScriptObject* entry = list.get(i);
    const std::string text =
        entry ? std::string(static_cast<const char*>(entry->to_string())) : std::string();
    return b.lml(text.c_str(), b.scriptName.empty() ? "randomrun" : b.scriptName.c_str());
}

Ret RandomRun(NewAI4& b, A& a)
{
    if (a.count() < 2)
        return Ret::err();
    script::ScriptObject* given = a.object(0);
    script::VREF inner = given ? given->exuviate() : script::VREF();
    auto* list = inner ? dynamic_cast<script::ArrayObject*>(inner.get()) : nullptr;
    if (!list)
        return Ret::err();
    script::VREFT<NewAI4> hold(&b);
    script::VREF keep(inner);
    const int length = list->size();
    if (a.toLong(1) <= 0)
    {
        if (length == 0)
            return Ret::err();
        return Ret(script::CFUNRESULT(RunEntry(b, *list, npcmind::Random() % length)));
    }
    for (int i = 0; i < length; ++i)
    {
        const int j = npcmind::Random() % length;
        script::VREF first(list->get(0)), other(list->get(j));
        list->set(0, other.get());
        list->set(j, first.get());
    }
    script::VREF last;
    // The list may change under a run: its length is read anew each time.
    for (int i = 0; i < list->size(); ++i)
    {
        last = RunEntry(b, *list, i);
        if (last && last->to_long() > 0)
            break;
    }
    return Ret(script::CFUNRESULT(last));
}

Ret PushIntent(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string name(a.text(0));
    const int32_t priority = a.count() >= 2 ? int32_t(a.toLong(1)) : 0;
    for (NewAI4::Intent& intent : b.intents)
    {
        if (intent.name.empty())
        {
            intent.name = name;
            intent.priority = priority;
            return Ret::integer(1);
        }
        if (intent.name == name)
            return Ret::integer(0);
    }
    b.intents.push_back({name, priority});
    return Ret::integer(1);
}

Ret GetMaxIntent(NewAI4& b, A& a)
{
    if (b.intents.empty())
        return Ret::text("");
    const NewAI4::Intent* best = &b.intents.front();
    for (const NewAI4::Intent& intent : b.intents)
        if (intent.priority > best->priority)
            best = &intent;
    const std::string name = best->name;
    if (a.count() < 1 || a.toLong(0) > 0)
        b.intents.clear();
    return Ret::text(name);
}

Ret HasIntent(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string_view name = a.text(0);
    for (const NewAI4::Intent& intent : b.intents)
        if (intent.name == name)
            return Ret::integer(1);
    return Ret::integer(0);
}

Ret ClearIntent(NewAI4& b, A& a)
{
    if (a.count() < 1)
    {
        b.intents.clear();
        return Ret::ok();
    }
    const long limit = a.toLong(0);
    for (NewAI4::Intent& intent : b.intents)
        if (intent.priority <= limit)
            intent = NewAI4::Intent{};
    return Ret::ok();
}

Ret Mem(NewAI4& b, A& a)
{
    if (a.count() < 2)
    {
        b.alert("ai mem usage error, should be mem(id,tm)。  %s", b.scriptName.c_str());
        return Ret::err();
    }
    b.memory[int32_t(a.toLong(0))] = int64_t(b.data.clock) + int64_t(int32_t(a.toLong(1))) * 1000;
    return Ret::ok();
}

Ret HasMem(NewAI4& b, A& a)
{
    if (a.count() < 1)
    {
        b.alert("ai hasmem usage error, should be hasmem(id)。  %s", b.scriptName.c_str());
        return Ret::err();
    }
    auto at = b.memory.find(int32_t(a.toLong(0)));
    if (at == b.memory.end())
        return Ret::integer(0);
    if (at->second >= int64_t(b.data.clock))
        return Ret::integer(1);
    b.memory.erase(at);
    return Ret::integer(0);
}
} // namespace

void NewAI4::AddChoiceMembers(MemberRows& rows)
{
    using M = script::Members<NewAI4>;
    rows.insert(
        rows.end(),
        {
            M::method("randomrun", [](NewAI4& b, A& a) { return RandomRun(b, a); })
                .doc(
                    "(list, untilPositive) runs one random text of the list as script, or with the switch on "
                    "shuffles the list and runs its texts until one answers above 0; the last run's answer"),
            // Scripts' calls read their numbers straight from the Lua stack
            // and get the number back (these run on every think of every
            // NPC).
            M::method("ProbRet", [](NewAI4& b, auto& a) -> long { return ProbRet(b, a); })
                .doc("(weight, plan, ...) one plan by weight, leaving out the plan that reached its repeat "
                     "limit; -1 without arguments"),
            M::method("ProbRetMax", [](NewAI4& b, auto& a) -> long { return ProbRetMax(b, a); })
                .doc("(weight, code, ...) as ProbRet, each code plan * 10 + its repeat limit"),
            M::method("RangeRet", [](NewAI4& b, A& a) { return RangeRet(b, a); })
                .doc("(value, bound, bound, plan, ...) the plan of the first range [low, high) holding the "
                     "value, "
                     "else the first plan"),
            M::method("SelRand", [](NewAI4& b, A& a) { return SelRand(b, a); })
                .doc("(from, to) a random defined sequence number in [from, to); -1 when there is none"),
            M::method("SeqMaxCnt",
                      [](NewAI4& b, A& a) -> Ret
                      {
                          if (a.count() < 2)
                              return Ret::err();
                          b.repeatLimits[int32_t(a.toLong(0))] = int32_t(a.toLong(1));
                          return Ret::ok();
                      })
                .doc("(plan, limit) how many times in a row ProbRet may answer the plan"),
            M::method("PushIntent", [](NewAI4& b, A& a) { return PushIntent(b, a); })
                .doc("(name[, priority = 0]) queues an intent; 1 queued, 0 when already queued"),
            M::method("GetMaxIntent", [](NewAI4& b, A& a) { return GetMaxIntent(b, a); })
                .doc("([clear]) the name of the intent of highest priority (\"\" when none); empties the "
                     "queue "
                     "unless clear is given and not above 0"),
            M::method("HasIntent", [](NewAI4& b, A& a) { return HasIntent(b, a); })
                .doc("(name) 1 when an intent of that name is queued"),
            M::method("ClearIntent", [](NewAI4& b, A& a) { return ClearIntent(b, a); })
                .doc("([priority]) frees the intents of at most that priority; all without argument"),
            M::method("mem", [](NewAI4& b, A& a) { return Mem(b, a); })
                .doc("(id, seconds) remembers the id for that many seconds"),
            M::method("hasmem", [](NewAI4& b, A& a) { return HasMem(b, a); })
                .doc("(id) 1 while the id is remembered"),
        });
}
