// The auction client through the runtime: gml makes an AuctionPlus in the
// room, gives it the role and opens it on the loopback test server speaking
// the auction service's side. Listings come page by page into the goods
// database's two tables, the page's procedures hear the service's state and
// the listings' state changes, and short or malformed messages are ignored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "auctionplus/auctionplus.h"
#include "auctiontables.h"
#include "loopbacktree.h"
#include "tablesdb.h"

namespace
{
using testserver::AuctionListing;
using testserver::TestGameServer;
using namespace std::string_literals;

constexpr char kGoods[] = "k_g_goods.mdb";

void defineGoods()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    auto table = [] { return tbdatafixture::TableBuilder(auctiontables::goodsFields()); };
    ASSERT_TRUE(tbdatafixture::addTestDatabase(kGoods, {{"Auction", table(), 0}, {"AuctionSearch", table(), 0}}));
}

AuctionListing listing(int64_t id, int32_t field16 = 16)
{
    AuctionListing l;
    l.id = id;
    l.field1 = id * 1000000007LL;
    l.entry = static_cast<int32_t>(id % 1000) + 500;
    l.item = "item-" + std::to_string(id) + std::string(1, '\0') + "\x01\x02";
    l.field8 = 8;
    l.field11 = -11;
    l.field12 = 12;
    l.field13 = -(int64_t(1) << 40) - id;
    l.field15 = int64_t(1) << 50;
    l.field16 = field16;
    return l;
}

class Auction : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        defineGoods();
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        TestGameServer::Options options;
        options.auction.on = true;
        options.auction.state = 1;
        // The service's clock runs well ahead of ours.
        serverClock = static_cast<int64_t>(std::time(nullptr)) + 5000;
        options.auction.clock = serverClock;
        for (int64_t id = 1; id <= 5; ++id)
            options.auction.listings.push_back(listing(9000000000LL + id));
        options.auction.config = {{"speed", 1.5f}, {"fee", -2.0f}};
        startServer(options);
        ASSERT_TRUE(server->Start());
        for (int i = 0; i < 2; ++i)
        {
            views[i] = xref<TBDATA::CDBTable>(new TBDATA::CDBTable(kGoods, i ? "AuctionSearch" : "Auction", false));
            views[i]->AddEvent(&ears[i]);
        }
        windowA->lml("var auctionStates = \"\";\n"
                     "void AuctionState(a, b, c, d) { auctionStates = auctionStates + a + \"|\" + b + \"|\" + c + "
                     "\"|\" + d + \";\"; }\n");
        room->lml("auction = new AuctionPlus { var states = \"\"; void ServiceState(s) { states = states + s + "
                  "\",\"; } };");
        auction = dynamic_cast<CAuctionPlus*>(room->getObjectOfValue("auction"));
        ASSERT_NE(auction.get(), nullptr);
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; ++i)
        {
            views[i]->DelEvent(&ears[i]);
            views[i] = nullptr;
            ears[i].rows.clear();
        }
        if (auction)
            auction->del();
        auction = nullptr;
        LoopbackTree::TearDown();
    }
    void connect()
    {
        room->lml("auction.ConnectServer(\"123456789012\");");
        room->lml(("auction.open(\"" + address() + "\");").c_str());
        ASSERT_TRUE(until([&] { return states() == "1,"; }));
    }
    std::string states() { return text(auction.get(), "states"); }
    std::string text(script::ScrivoObject* on, const char* var)
    {
        script::VREF v = on->getVar(var);
        return v ? std::string(v->to_string()) : "<none>";
    }
    script::CFUNRESULT call(const char* method, const script::ARGS& args = script::ARGS())
    {
        return auction->script_callfunc(script::ScrivoObject::hascord(method, -1), args, nullptr);
    }
    // A call from the service to the client, then a hello: the client's
    // answer to it comes after everything it sent for the call.
    void serve(const std::string& function, const std::string& data)
    {
        const size_t before = count("HIOK");
        server->Send(0, ".", function, data);
        server->Send(0, ".", "HI", "");
        ASSERT_TRUE(until([&] { return count("HIOK") > before; })) << function;
    }
    // The listing's row, or an invalid one.
    xref<TBDATA::CDBRow> row(const char* table, int64_t id)
    {
        return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kGoods, table, 0, &id, 0));
    }
    size_t count(const std::string& function) { return server->CountOf(function); }

    int64_t serverClock = 0;
    script::VREFT<CAuctionPlus> auction;
    xref<TBDATA::CDBTable> views[2];
    tablesdb::TableEar ears[2];
};

TEST_F(Auction, EveryConnectAnnouncesTheRoleAndTheServiceStateGivesTheClock)
{
    connect();
    const std::optional<testserver::Received> announced = last("RequestService");
    ASSERT_TRUE(announced);
    std::string role(8, '\0');
    const uint64_t id = 123456789012ULL;
    for (int i = 0; i < 8; ++i)
        role[size_t(i)] = static_cast<char>(id >> (8 * i));
    EXPECT_EQ(announced->data, role);
    EXPECT_EQ(auction->ServiceState(), 1);
    EXPECT_EQ(auction->ServerTime(), serverClock);

    // Minutes left by the service's clock, not ours.
    struct Case
    {
        int64_t deadline;
        long minutes;
    };
    for (const Case& c : {Case{serverClock - 10, 0}, Case{serverClock + 119, 1}, Case{serverClock + 3600 + 30, 60},
                          Case{serverClock - 3600, 0}})
    {
        script::CFUNRESULT r = call("GetDeadline", script::ARGS(static_cast<long>(c.deadline)));
        ASSERT_TRUE(r.hasValue());
        EXPECT_EQ(r.value()->to_long(), c.minutes) << c.deadline - serverClock;
    }
    EXPECT_TRUE(call("GetDeadline").isError());

    // State 256 has a zero first byte: ignored, as are short states.
    std::string state256 = "\x00\x01\x00\x00"s + std::string(8, '\x7f');
    serve("ServiceState", state256);
    serve("ServiceState", "\x05\x00\x00\x00\x01"s);
    EXPECT_EQ(states(), "1,");
    EXPECT_EQ(auction->ServerTime(), serverClock);
    std::string state3 = "\x03\x00\x00\x00"s;
    for (int i = 0; i < 8; ++i)
        state3.push_back(static_cast<char>(static_cast<uint64_t>(serverClock + 60) >> (8 * i)));
    serve("ServiceState", state3);
    EXPECT_EQ(states(), "1,3,");
    EXPECT_EQ(auction->ServerTime(), serverClock + 60);
}

// The service's clock is whatever the network says: a clock at either end
// of the 64-bit range gives minutes, not an overflow.
TEST_F(Auction, AServiceClockAtTheEndsOfItsRangeStillGivesMinutes)
{
    connect();
    auto clockAt = [&](int64_t clock)
    {
        std::string state = "\x02\x00\x00\x00"s;
        for (int i = 0; i < 8; ++i)
            state.push_back(static_cast<char>(static_cast<uint64_t>(clock) >> (8 * i)));
        serve("ServiceState", state);
        ASSERT_EQ(auction->ServerTime(), clock);
    };
    auto minutes = [&](int64_t deadline)
    {
        script::CFUNRESULT r = call("GetDeadline", script::ARGS(static_cast<long>(deadline)));
        return r.hasValue() ? r.value()->to_long() : -1;
    };
    // Far ahead of every deadline: each has passed.
    clockAt(INT64_MAX);
    EXPECT_EQ(minutes(INT64_MIN), 0);
    EXPECT_EQ(minutes(0), 0);
    // Far behind: as many minutes as a 64-bit count of seconds holds, in the
    // low 32 bits a script number takes.
    clockAt(INT64_MIN);
    EXPECT_EQ(minutes(INT64_MAX), static_cast<int32_t>(static_cast<uint32_t>(INT64_MAX / 60)));
    EXPECT_EQ(minutes(0), static_cast<int32_t>(static_cast<uint32_t>(INT64_MAX / 60)));
}

TEST_F(Auction, ListsComePageByPageAndEachFollowUpCarriesTheMaxRowCount)
{
    connect();
    EXPECT_FALSE(call("SetMaxRowCount", script::ARGS("20")).isError());
    room->lml("auction.SyncAuctionList(\"all\");");
    ASSERT_TRUE(until([&] { return ears[0].rows.size() >= 5; }));
    // The first page held two; its more flag asked for the rest with "20".
    const std::optional<testserver::Received> follow = last("FindAuctionData");
    ASSERT_TRUE(follow);
    EXPECT_EQ(follow->data, "20"s + '\0');
    EXPECT_EQ(count("FindAuctionData"), 1u);
    for (int64_t id = 9000000001LL; id <= 9000000005LL; ++id)
    {
        xref<TBDATA::CDBRow> r = row("Auction", id);
        ASSERT_TRUE(r->IsValid()) << id;
        const AuctionListing l = listing(id);
        EXPECT_EQ(r->GetBigInt(1), l.field1);
        EXPECT_EQ(r->GetInt(3), l.entry);
        int length = 0;
        const char* item = r->GetBinary(4, &length);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(std::string(item, size_t(length)), l.item);
        EXPECT_EQ(r->GetInt(8), 8);
        EXPECT_EQ(r->GetInt(11), -11);
        EXPECT_EQ(r->GetInt(12), 12);
        EXPECT_EQ(r->GetBigInt(13), l.field13);
        EXPECT_EQ(r->GetBigInt(15), l.field15);
        EXPECT_EQ(r->GetInt(16), 16);
    }
    EXPECT_FALSE(row("AuctionSearch", 9000000001LL)->IsValid());

    // A search fills the search table the same way.
    room->lml("auction.FindAuction(\"item\");");
    ASSERT_TRUE(until([&] { return ears[1].rows.size() >= 5; }));
    EXPECT_EQ(count("FindAuctionData"), 2u);
    EXPECT_EQ(last("FindAuction")->data, "item"s + '\0');
    EXPECT_TRUE(row("AuctionSearch", 9000000003LL)->IsValid());

    // An empty list that says more follows still asks for it; the role's
    // own list asks for its next page under its own name.
    serve("SetAuctionDataList", testserver::AuctionBatch({}, 1));
    EXPECT_EQ(count("FindAuctionData"), 3u);
    room->lml("auction.SendMyJoinAuction(\"mine\");");
    ASSERT_TRUE(until([&] { return count("SendMyJoinAuction") == 2; }));
    EXPECT_EQ(last("SendMyJoinAuction")->data, "20"s + '\0');
}

TEST_F(Auction, ARoleListWithoutRecordsDoesNothingAtAll)
{
    connect();
    serve("SendMyAuction", testserver::AuctionBatch({}, 1));
    serve("SendMyJoinAuction", testserver::AuctionBatch({}, 1));
    serve("SetAuctionDataList", "\x01\x00\x00\x00"s);
    EXPECT_EQ(count("SendMyAuction"), 0u);
    EXPECT_EQ(count("SendMyJoinAuction"), 0u);
    EXPECT_EQ(count("FindAuctionData"), 0u);
    // With records it applies them and asks for more under its own name.
    serve("SendMyAuction", testserver::AuctionBatch({listing(41)}, 1));
    EXPECT_TRUE(row("Auction", 41)->IsValid());
    // (The service then answers that follow-up with a list of its own.)
    ASSERT_TRUE(until([&] { return count("SendMyAuction") >= 1; }));
    for (const testserver::Received& r : server->ReceivedCalls())
        if (r.function == "SendMyAuction")
        {
            EXPECT_EQ(r.data, "6"s + '\0');
            break;
        }
}

TEST_F(Auction, AListingTwiceOverwritesItsRowAndTheSecondValueAloneChangesOnlyKnownRows)
{
    connect();
    serve("SetAuctionData", testserver::AuctionRecord(listing(77, 1)));
    serve("SetAuctionData", testserver::AuctionRecord(listing(77, 2)));
    xref<TBDATA::CDBRow> r = row("Auction", 77);
    ASSERT_TRUE(r->IsValid());
    EXPECT_EQ(r->GetInt(16), 2);
    size_t told = 0;
    for (const xref<TBDATA::CDBRow>& seen : ears[0].rows)
        told += seen->GetBigInt(0) == 77;
    EXPECT_EQ(told, 2u);

    std::string change(12, '\0');
    const int64_t id = 77;
    std::memcpy(change.data(), &id, 8);
    const int32_t value = -9;
    std::memcpy(change.data() + 8, &value, 4);
    serve("SetAuctionData2", change);
    EXPECT_EQ(r->GetInt(16), -9);
    EXPECT_EQ(r->GetInt(3), listing(77).entry);
    const int64_t unknown = 78;
    std::memcpy(change.data(), &unknown, 8);
    serve("SetAuctionData2", change);
    serve("SetAuctionSearchData2", change);
    serve("SetAuctionData2", change.substr(0, 11));
    EXPECT_FALSE(row("Auction", 78)->IsValid());
    EXPECT_FALSE(row("AuctionSearch", 78)->IsValid());
    serve("SetAuctionSearchData", testserver::AuctionRecord(listing(78)));
    EXPECT_TRUE(row("AuctionSearch", 78)->IsValid());
    EXPECT_FALSE(row("Auction", 78)->IsValid());
}

TEST_F(Auction, ARecordThatRunsPastTheMessageEndsTheReading)
{
    connect();
    // Second record: a negative length; third: a length past the end.
    std::string batch = testserver::AuctionBatch({listing(1), listing(2), listing(3)}, 1);
    const size_t second = 8 + testserver::AuctionRecord(listing(1)).size();
    const int32_t negative = -1;
    std::memcpy(batch.data() + second + 20, &negative, 4);
    serve("SetAuctionDataList", batch);
    EXPECT_TRUE(row("Auction", 1)->IsValid());
    EXPECT_FALSE(row("Auction", 2)->IsValid());
    EXPECT_FALSE(row("Auction", 3)->IsValid());
    EXPECT_EQ(count("FindAuctionData"), 1u);

    std::string cut = testserver::AuctionBatch({listing(4), listing(5)}, 0);
    cut.resize(cut.size() - 1);
    serve("SetAuctionSearchDataList", cut);
    EXPECT_TRUE(row("AuctionSearch", 4)->IsValid());
    EXPECT_FALSE(row("AuctionSearch", 5)->IsValid());
    // A count larger than the records sent reads what is there.
    std::string many = testserver::AuctionBatch({listing(6)}, 0);
    const int32_t lots = 1 << 30;
    std::memcpy(many.data(), &lots, 4);
    serve("SetAuctionSearchDataList", many);
    EXPECT_TRUE(row("AuctionSearch", 6)->IsValid());
    std::string big = testserver::AuctionRecord(listing(7));
    const int32_t huge = 0x7fffffff;
    std::memcpy(big.data() + 20, &huge, 4);
    serve("SetAuctionData", big);
    EXPECT_FALSE(row("Auction", 7)->IsValid());
}

TEST_F(Auction, TheServiceSetsVariablesAndTellsTheWindowOfStateChanges)
{
    connect();
    EXPECT_FALSE(call("RequestConfig").isError());
    ASSERT_TRUE(until([&] { return text(auction.get(), "fee") != "<none>"; }));
    EXPECT_DOUBLE_EQ(auction->getVar("speed")->to_double(), 1.5);
    EXPECT_DOUBLE_EQ(auction->getVar("fee")->to_double(), -2.0);
    EXPECT_EQ(count("RequestConfig"), 1u);
    // No zero after the name, an empty name, no room for the value: ignored.
    serve("SetConfig", "late"s);
    serve("SetConfig", "\0\0\0\0\0"s);
    serve("SetConfig", "short\0\x01\x02\x03"s);
    EXPECT_EQ(text(auction.get(), "late"), "<none>");
    EXPECT_EQ(text(auction.get(), "short"), "<none>");

    serve("AuctionState", "12,sold");
    EXPECT_EQ(text(windowA.get(), "auctionStates"), "12|sold||;");
    serve("AuctionState", "13");
    EXPECT_EQ(text(windowA.get(), "auctionStates"), "12|sold||;");
    serve("AuctionState", "14,bid,3,the rest, with commas");
    EXPECT_EQ(text(windowA.get(), "auctionStates"), "12|sold||;14|bid|3|the rest, with commas;");
}

TEST_F(Auction, RequestsWhileDisconnectedAreDroppedAndALossTellsThePageButKeepsTheRows)
{
    for (const char* method : {"SyncAuctionList", "SyncAuction", "FindAuction", "SendMyJoinAuction", "SendMyAuction"})
    {
        script::CFUNRESULT r = call(method, script::ARGS("x"));
        EXPECT_TRUE(r.IsCall() && !r.isError()) << method;
        EXPECT_TRUE(call(method).isError()) << method;
    }
    EXPECT_TRUE(call("FindAuctionLocal").isError());
    EXPECT_FALSE(call("FindAuctionLocal", script::ARGS(1)).isError());
    EXPECT_TRUE(call("ConnectServer").isError());
    connect();
    EXPECT_EQ(server->CountOf("SyncAuctionList") + server->CountOf("SyncAuction") + server->CountOf("FindAuction") +
                  server->CountOf("SendMyJoinAuction") + server->CountOf("SendMyAuction"),
              0u);

    room->lml("auction.SyncAuction(\"9000000004\");");
    ASSERT_TRUE(until([&] { return row("Auction", 9000000004LL)->IsValid(); }));
    server->Stop();
    ASSERT_TRUE(until([&] { return states() == "1,0,"; }));
    EXPECT_FALSE(auction->isConnected());
    EXPECT_EQ(auction->ServiceState(), 1);
    EXPECT_TRUE(row("Auction", 9000000004LL)->IsValid());
    // Dropped again while down.
    EXPECT_FALSE(call("SyncAuction", script::ARGS("9000000004")).isError());
}
} // namespace
