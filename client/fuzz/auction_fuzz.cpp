// The auction client's handlers of the service's messages on arbitrary
// bytes. Input: the first byte picks the message name, the rest is its data,
// copied to a buffer of exactly its size. The client sits in a window with
// the page procedures the messages run, over a small goods database.
// Checks: nothing is read outside the data; no box is shown; a listing is
// written only when its record fits the data (a "SetAuctionData" shorter
// than a record leaves the table as it was); "SetAuctionData2" makes no row;
// the deadline's minutes never overflow on the clock a message brought.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition)                                                                          \
    do                                                                                                         \
    {                                                                                                          \
        if (!(condition))                                                                                      \
            std::abort();                                                                                      \
    } while (0)

#include "auctionplus/auctionlisting.h"
#include "auctionplus/auctionplus.h"
#include "auctiontables.h"
#include "tbdatafixture.h"
#include "window.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
// Every module's traces go to the do-nothing service, published before any
// of them asks: the client's traces are not what is tested.
const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

const char* const kNames[] = {"ServiceState",         "SetConfig",          "AuctionState",
                              "SetAuctionData",       "SetAuctionSearchData", "SetAuctionData2",
                              "SetAuctionSearchData2", "SetAuctionDataList", "SetAuctionSearchDataList",
                              "SendMyJoinAuction",    "SendMyAuction"};

tbdatafixture::TableBuilder goodsTable()
{
    return tbdatafixture::TableBuilder(auctiontables::goodsFields());
}

struct World
{
    int boxes = 0;
    script::VREFT<Window> window = new Window();
    script::VREFT<CAuctionPlus> auction = new CAuctionPlus();
    xref<TBDATA::CDBTable> views[2];

    World()
    {
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall&)
            {
                ++boxes;
                return IDOK;
            });
        check(tbdatafixture::addTestDatabase(ksc::auction::kGoodsDb, {{ksc::auction::kAuction, goodsTable(), 0},
                                                                      {ksc::auction::kAuctionSearch, goodsTable(), 0}}));
        window->lml("var seen = 0;\nvoid AuctionState(a, b, c, d) { seen = seen + 1; }\n");
        auction->setParent(window.get(), nullptr);
        auction->lml("var state = 0;\nvoid ServiceState(s) { state = s; }\n");
        for (int i = 0; i < 2; ++i)
            views[i] = xref<TBDATA::CDBTable>(
                new TBDATA::CDBTable(ksc::auction::kGoodsDb, i ? ksc::auction::kAuctionSearch : ksc::auction::kAuction, false));
    }
    int rows(int table)
    {
        xref<TBDATA::CDBTable> all(new TBDATA::CDBTable(
            ksc::auction::kGoodsDb, table ? ksc::auction::kAuctionSearch : ksc::auction::kAuction, true));
        return all->GetRowCount();
    }
};
World* world = nullptr;
} // namespace

// The window and the database are made before the first input: what they
// keep for the process (fonts among it) is no input's leak.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    world = new World;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    std::vector<char> bytes(data + 1, data + size);
    const char* payload = bytes.empty() ? nullptr : bytes.data();
    IOMSG msg;
    msg.data = payload;
    msg.length = static_cast<int32_t>(bytes.size());
    const int before[2] = {world->rows(0), world->rows(1)};
    const long r = world->auction->netFun(script::ScrivoObject::hascord(name, -1), payload, &msg);
    check(r == 1);
    check(world->boxes == 0);
    // Whatever clock a "ServiceState" brought, the minutes left are counted
    // without overflow, and none are left of a deadline long past.
    for (const int64_t deadline : {INT64_MIN, int64_t(0), INT64_MAX})
        check(world->auction->GetDeadline(deadline) >= 0);
    check(world->auction->GetDeadline(INT64_MIN) == 0);
    if (!std::strcmp(name, "SetAuctionData2") || !std::strcmp(name, "SetAuctionSearchData2") ||
        ((!std::strcmp(name, "SetAuctionData") || !std::strcmp(name, "SetAuctionSearchData")) &&
         bytes.size() < ksc::auction::kFixedBytes))
    {
        check(world->rows(0) == before[0]);
        check(world->rows(1) == before[1]);
    }
    return 0;
}
