// The dispatch of the player's own server messages: a recorded stream of
// 100,000 messages over the 82 names, in a fixed random order and without
// payloads, so that every handler only checks its payload and stops (the
// character stands alone: no group, window, rows or map to work on). Ours:
// ksSelf::netFun, the id table and the handler it picks. The peer on the
// same stream in the same iteration: a plain switch over the same ids
// calling empty handlers. Reports ours_ns, switch_ns (per message) and
// ours_over_switch (time ratio; the target is at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "game/user/ksself.h"
#include "iomsg.h"
#include "ksselfmsgs.h"
#include "xkeel.h"
#include "xprobenull.h"
#include "xservice.h"

// Runs two ways of routing a message id to a handler back to back over one prebuilt id sequence
// and compares their time per message. stream() draws the ids from kIds before timing starts; each
// benchmark iteration sends the whole sequence through netFun of a single ksSelf, then through
// plainSwitch. The clock differences add up over the iterations and become counters only after the
// loop. The service object g_publisher registers is in place before main, and so before the ksSelf
// is built.
XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

using Clock = std::chrono::steady_clock;
using namespace ksselfmsgs;

namespace
{
// The constructor does the work during static initialisation. The order against static objects of
// other source files is not fixed, so their constructors cannot count on the service being there.
// Nothing here deletes the probe; it is meant to last as long as the process.
const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

// An empty handler per message, kept out of line as a handler is.
template <int N> [[gnu::noinline]] long empty(const char* data, size_t size)
{
    // Makes the argument count as used. With noinline alone the compiler could still see that the
    // body does nothing and drop the argument or the whole call.
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(size);
    // One per handled message, so the caller's sum counts the messages that reached a handler.
    return 1;
}

// Kept out of line so that each message costs a real call before the jump, as a call into a
// dispatcher does. An id equal to kIds[2] ends in empty<2> and gives 1; an id without a case gives
// 0 and calls no handler.
[[gnu::noinline]] long plainSwitch(int id, const char* data, size_t size)
{
    // Case labels must be distinct constants, so kIds has to be constexpr and free of duplicates,
    // or this does not compile. The cases are written out by hand up to kIds[81]: a message added
    // to the table needs a case here too, or it falls to default and skips the handler call the
    // comparison relies on.
    switch (id)
    {
    case kIds[0]:
        return empty<0>(data, size);
    case kIds[1]:
        return empty<1>(data, size);
    case kIds[2]:
        return empty<2>(data, size);
    case kIds[3]:
        return empty<3>(data, size);
    case kIds[4]:
        return empty<4>(data, size);
    case kIds[5]:
        return empty<5>(data, size);
    case kIds[6]:
        return empty<6>(data, size);
    case kIds[7]:
        return empty<7>(data, size);
    case kIds[8]:
        return empty<8>(data, size);
    case kIds[9]:
        return empty<9>(data, size);
    case kIds[10]:
        return empty<10>(data, size);
    case kIds[11]:
        return empty<11>(data, size);
    case kIds[12]:
        return empty<12>(data, size);
    case kIds[13]:
        return empty<13>(data, size);
    case kIds[14]:
        return empty<14>(data, size);
    case kIds[15]:
        return empty<15>(data, size);
    case kIds[16]:
        return empty<16>(data, size);
    case kIds[17]:
        return empty<17>(data, size);
    case kIds[18]:
        return empty<18>(data, size);
    case kIds[19]:
        return empty<19>(data, size);
    case kIds[20]:
        return empty<20>(data, size);
    case kIds[21]:
        return empty<21>(data, size);
    case kIds[22]:
        return empty<22>(data, size);
    case kIds[23]:
        return empty<23>(data, size);
    case kIds[24]:
        return empty<24>(data, size);
    case kIds[25]:
        return empty<25>(data, size);
    case kIds[26]:
        return empty<26>(data, size);
    case kIds[27]:
        return empty<27>(data, size);
    case kIds[28]:
        return empty<28>(data, size);
    case kIds[29]:
        return empty<29>(data, size);
    case kIds[30]:
        return empty<30>(data, size);
    case kIds[31]:
        return empty<31>(data, size);
    case kIds[32]:
        return empty<32>(data, size);
    case kIds[33]:
        return empty<33>(data, size);
    case kIds[34]:
        return empty<34>(data, size);
    case kIds[35]:
        return empty<35>(data, size);
    case kIds[36]:
        return empty<36>(data, size);
    case kIds[37]:
        return empty<37>(data, size);
    case kIds[38]:
        return empty<38>(data, size);
    case kIds[39]:
        return empty<39>(data, size);
    case kIds[40]:
        return empty<40>(data, size);
    case kIds[41]:
        return empty<41>(data, size);
    case kIds[42]:
        return empty<42>(data, size);
    case kIds[43]:
        return empty<43>(data, size);
    case kIds[44]:
        return empty<44>(data, size);
    case kIds[45]:
        return empty<45>(data, size);
    case kIds[46]:
        return empty<46>(data, size);
    case kIds[47]:
        return empty<47>(data, size);
    case kIds[48]:
        return empty<48>(data, size);
    case kIds[49]:
        return empty<49>(data, size);
    case kIds[50]:
        return empty<50>(data, size);
    case kIds[51]:
        return empty<51>(data, size);
    case kIds[52]:
        return empty<52>(data, size);
    case kIds[53]:
        return empty<53>(data, size);
    case kIds[54]:
        return empty<54>(data, size);
    case kIds[55]:
        return empty<55>(data, size);
    case kIds[56]:
        return empty<56>(data, size);
    case kIds[57]:
        return empty<57>(data, size);
    case kIds[58]:
        return empty<58>(data, size);
    case kIds[59]:
        return empty<59>(data, size);
    case kIds[60]:
        return empty<60>(data, size);
    case kIds[61]:
        return empty<61>(data, size);
    case kIds[62]:
        return empty<62>(data, size);
    case kIds[63]:
        return empty<63>(data, size);
    case kIds[64]:
        return empty<64>(data, size);
    case kIds[65]:
        return empty<65>(data, size);
    case kIds[66]:
        return empty<66>(data, size);
    case kIds[67]:
        return empty<67>(data, size);
    case kIds[68]:
        return empty<68>(data, size);
    case kIds[69]:
        return empty<69>(data, size);
    case kIds[70]:
        return empty<70>(data, size);
    case kIds[71]:
        return empty<71>(data, size);
    case kIds[72]:
        return empty<72>(data, size);
    case kIds[73]:
        return empty<73>(data, size);
    case kIds[74]:
        return empty<74>(data, size);
    case kIds[75]:
        return empty<75>(data, size);
    case kIds[76]:
        return empty<76>(data, size);
    case kIds[77]:
        return empty<77>(data, size);
    case kIds[78]:
        return empty<78>(data, size);
    case kIds[79]:
        return empty<79>(data, size);
    case kIds[80]:
        return empty<80>(data, size);
    case kIds[81]:
        return empty<81>(data, size);
    default:
        return 0;
    }
}

std::vector<int> stream()
{
    // The fixed seed gives the same sequence on each run, and the standard defines the output of
    // mt19937 exactly, so results from different builds stay comparable.
    std::mt19937 random(20261220);
    std::vector<int> out(100000);
    // The plain remainder keeps the sequence independent of the library, which
    // uniform_int_distribution would not. Its bias is negligible: over 2^32 values, one index
    // comes up at most once more often than another.
    for (int& id : out)
        id = kIds[random() % mCount];
    return out;
}

void SelfDispatchAgainstPlainSwitch(benchmark::State& state)
{
    const std::vector<int> messages = stream();
    // Built once, outside the timing; state it keeps from one message carries over to the next and
    // across iterations.
    script::VREFT<ksSelf> self(new ksSelf());
    IOMSG msg;
    double oursNs = 0, switchNs = 0;
    // The library picks the number of iterations. The time it prints itself covers both halves
    // together, so the comparison has to be read from the counters.
    for (auto _ : state)
    {
        // The clock is read around the whole sequence, not around each message: a read of 50 ns
        // spread over 100,000 messages adds 0.0005 ns to each.
        const auto t0 = Clock::now();
        long ours = 0;
        for (int id : messages)
            ours += self->netFun(id, nullptr, &msg);
        // Consumes the sum before the clock is read, so the result has to exist within the timed
        // stretch.
        benchmark::DoNotOptimize(ours);
        // Ends the first half and starts the second, so no time falls between the two.
        const auto t1 = Clock::now();
        long plain = 0;
        for (int id : messages)
            plain += plainSwitch(id, msg.data, size_t(msg.length));
        benchmark::DoNotOptimize(plain);
        const auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        switchNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // Messages over all iterations: 10 iterations of 100,000 make 1,000,000, and a total of
    // 5,000,000 ns then reports as 5 ns per message.
    const double n = double(state.iterations()) * double(messages.size());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["switch_ns"] = switchNs / n;
    // A ratio of the totals, not a mean of ratios per iteration, so one disturbed iteration weighs
    // only by its time. The check avoids dividing by zero when no time was measured.
    state.counters["ours_over_switch"] = switchNs > 0 ? oursNs / switchNs : 0;
}
} // namespace

BENCHMARK(SelfDispatchAgainstPlainSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
