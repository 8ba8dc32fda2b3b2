// The skill manager's hot question.
//
// GetTotalLev: CSkillBuffMgr::GetTotalLev of 1,000 skill codes (classes 1
// to 12, of which 10 have a record, indexes 0 to 51, a fifth of the skills
// with extra levels) over a 10-record skill binary held in the role's
// rolesvp row, bound as the body binds it. Beside it, plain C++ answering
// the same codes from a copy of the same bytes, each field read with
// memcpy, and a copy of the same extra-level map. Reports
// gettotallev_ns and memcpy_ns per 1,000 codes and gettotallev_over_memcpy
// (the target is at most 1.5); the sums of both answers must agree.
// row_then_memcpy_ns is the plain reading once more, each code's bytes
// fetched from the row's getter first (and copied, as a reader that keeps
// no pointer into the row would): what the row access itself costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "gamelib/gamebuffmgr/skillbuffmgr.h"
#include "iomsg.h"
#include "paired.h"
#include "screen.h"
#include "sharedt.h"
#include "skill/skilltables.h"
#include "window.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr int kCodes = 1000;
constexpr int kRecords = 10;
constexpr int32_t kRole = 61;

std::string le32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(uint32_t(v) >> (8 * i));
    return s;
}

// The plain answer: the record of the class in the bytes, its level of the
// index, plus the extra levels of the base code.
int plainTotal(const std::vector<uint8_t>& bytes, const std::unordered_map<int32_t, int32_t>& extra,
               int32_t code)
{
    const uint32_t u = uint32_t(code);
    const int cls = int(u / 100000), index = int(u / 100 % 1000);
    const size_t n = bytes.size() > 4 ? (bytes.size() - 4) / 58 : 0;
    for (size_t i = 0; i < n; ++i)
    {
        uint8_t id = 0;
        std::memcpy(&id, bytes.data() + 4 + i * 58 + 6, 1);
        if (cls != 0 && id != cls)
            continue;
        uint8_t level = 0;
        if (index >= 1 && index <= 50)
            std::memcpy(&level, bytes.data() + 4 + i * 58 + 8 + index - 1, 1);
        auto it = extra.find(cls * 100000 + index * 100);
        return level + (it == extra.end() ? 0 : it->second);
    }
    return 0;
}

struct World
{
    script::VREFT<Screen> screen = new Screen();
    script::VREFT<Window> window = new Window();
    script::VREFT<Item> hero = new Item();
    script::VREFT<CSkillBuffMgr> skills = new CSkillBuffMgr();
    ShareDt rows;
    std::vector<int32_t> codes;
    std::vector<uint8_t> plainBytes;
    std::unordered_map<int32_t, int32_t> plainExtra;
    std::vector<uint8_t> rowView;

    World()
    {
        ixprobe::getInstance()->setTraceLevel(1000);
        skilltables::define();
        Screen::screen = screen.get();
        window->setParent(screen.get(), nullptr);
        hero->setName("hero");
        hero->setObjectType(1);
        hero->setParent(window.get(), nullptr);
        skills->setName("skillpoint");
        skills->setParent(hero.get(), nullptr);

        std::mt19937 random(164);
        std::string binary(4, '\0');
        for (int r = 0; r < kRecords; ++r)
        {
            skillbinary::SpecializeRecord record;
            record.id = uint8_t(r + 1);
            record.order = uint8_t(r + 1);
            for (uint8_t& level : record.levels)
                level = uint8_t(random() % 10);
            binary += record.Bytes();
        }
        const int32_t key = kRole;
        rows.rolesvp.Open(skilltables::kServerDb, "rolesvp", 0, &key, 1);
        rows.rolescp.Open(skilltables::kServerDb, "rolescp", 0, &key, 1);
        rows.rolescp.SetInt(5, 1);
        rows.rolesvp.SetBinary(CSkillBuffMgr::kBinaryColumn, binary.data(), int32_t(binary.size()));
        skills->SetBodyId(kRole, &rows);
        plainBytes.assign(binary.begin(), binary.end());

        for (int i = 0; i < kCodes; ++i)
        {
            const int cls = 1 + int(random() % 12), index = int(random() % 52), level = int(random() % 10);
            codes.push_back(cls * 100000 + index * 100 + level);
            if (i % 5 == 0)
            {
                const int32_t n = 1 + int32_t(random() % 3);
                const std::string payload = le32(cls) + le32(index) + le32(n);
                IOMSG msg;
                std::vector<char> bytes(payload.begin(), payload.end());
                msg.data = bytes.data();
                msg.length = int32_t(bytes.size());
                skills->netFun(script::ScrivoObject::hascord("AddExtSkillLev", -1), msg.data, &msg);
                plainExtra[cls * 100000 + index * 100] += n;
            }
        }
    }
};

World& world()
{
    static World* w = new World;
    return *w;
}

void GetTotalLev(benchmark::State& state)
{
    World& w = world();
    long ours = 0, plain = 0;
    for (int32_t code : w.codes)
    {
        ours += w.skills->GetTotalLev(code);
        plain += plainTotal(w.plainBytes, w.plainExtra, code);
    }
    if (ours != plain)
    {
        state.SkipWithError("the manager and the plain reading disagree");
        return;
    }
    benchpaired::Paired(
        state, "gettotallev", "memcpy",
        [&]
        {
            long sum = 0;
            for (int32_t code : w.codes)
                sum += w.skills->GetTotalLev(code);
            benchmark::DoNotOptimize(sum);
        },
        [&]
        {
            long sum = 0;
            for (int32_t code : w.codes)
                sum += plainTotal(w.plainBytes, w.plainExtra, code);
            benchmark::DoNotOptimize(sum);
        });
    state.counters["answers_sum"] = double(ours);
    // What the row costs: the plain reading of the bytes the row's getter
    // hands out afresh for each code, as the manager reads them.
    using Clock = std::chrono::steady_clock;
    CDBRowInterface* row = w.rows.rolesvp.GetRowInterface();
    const auto t0 = Clock::now();
    long sum = 0;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round)
        for (int32_t code : w.codes)
        {
            uint16_t n = 0;
            const char* bytes = row->GetBinary(CSkillBuffMgr::kBinaryColumn, &n);
            std::vector<uint8_t>& view = w.rowView;
            view.assign(bytes, bytes + n);
            sum += plainTotal(view, w.plainExtra, code);
        }
    benchmark::DoNotOptimize(sum);
    state.counters["row_then_memcpy_ns"] =
        std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kRounds;
}
BENCHMARK(GetTotalLev)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
