// Achievement messages from the server on arbitrary bytes, over an
// AchieveData table of GameUI.mdb in a small database of the fuzzer's own.
//
// Checks: the answer is the first entry's id (0 without a whole entry);
// afterwards the row of every (owner, id) the message named holds the last
// entry's value and done flag for it; exactly the keys not seen before were
// created and kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "fuzzcheck.h"
#include "gamestatic/gamestatic3d.h"
#include "tbdatafixture.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
struct World
{
    std::set<std::pair<int32_t, int32_t>> seen;

    World()
    {
        ixprobe::getInstance()->setTraceLevel(1000);
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        std::vector<tbdatafixture::TestTable> tables;
        tables.push_back({"AchieveData",
                          tbdatafixture::TableBuilder({{"id", DBTYPE_BIGINT, 8, true},
                                                       {"achieve", DBTYPE_INTEGER, 4, true},
                                                       {"owner", DBTYPE_INTEGER, 4, true},
                                                       {"value", DBTYPE_INTEGER, 4, true},
                                                       {"done", DBTYPE_BOOLEAN, 2, true}}),
                          0});
        check(tbdatafixture::addTestDatabase("GameUI.mdb", std::move(tables)));
    }
};

TBDATA::CDBRow rowOf(int32_t owner, int32_t id)
{
    uint8_t key[8];
    std::memcpy(key, &owner, 4);
    std::memcpy(key + 4, &id, 4);
    return TBDATA::CDBRow("GameUI.mdb", "AchieveData", 0, key, 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    // A buffer of exactly the input's size, so a read past it is caught.
    std::vector<uint8_t> message(data, data + size);
    const uint8_t* bytes = message.empty() ? nullptr : message.data();
    const size_t keptBefore = KeptAchieveRowCount();

    const int first = ApplyAchieveData(bytes, size);

    int32_t owner = 0;
    if (size >= 4)
        std::memcpy(&owner, bytes, 4);
    const size_t entries = size >= 4 ? (size - 4) / 8 : 0;
    std::map<int32_t, uint32_t> last;
    size_t created = 0;
    for (size_t k = 0; k < entries; ++k)
    {
        uint16_t id;
        uint32_t word;
        std::memcpy(&id, bytes + 4 + 8 * k, 2);
        std::memcpy(&word, bytes + 8 + 8 * k, 4);
        last[id] = word;
        if (world->seen.insert({owner, id}).second)
            ++created;
    }
    check(first == (entries ? int(bytes[4] | (bytes[5] << 8)) : 0));
    check(KeptAchieveRowCount() == keptBefore + created);
    for (const auto& [id, word] : last)
    {
        TBDATA::CDBRow row = rowOf(owner, id);
        check(row.IsValid());
        check(row.GetInt(1) == id);
        check(row.GetInt(2) == owner);
        check(row.GetInt(3) == int32_t(word >> 1));
        check(row.GetBOOL(4) == ((word & 1) != 0));
    }
    return 0;
}
