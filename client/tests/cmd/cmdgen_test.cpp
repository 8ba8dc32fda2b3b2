// The command recorder of a character connected to the loopback test game
// server, on the fake clock, with a test physics body moved by the test:
// what each "UserCmd" the server receives holds (first frame, flushes,
// standby times folded into the next record, 16-bit time differences,
// positions as half floats at the time a move is written), where moves
// split, the 800-byte limit and the send interval.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/user/cmd/cmdgen.h"
#include "gamestatic/gamestatic.h"
#include "loopbacktree.h"
#include "posbody.h"

namespace
{
std::string u16(uint16_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}
std::string half3(float x, float y, float z)
{
    return u16(usercmd::ToHalf(x)) + u16(usercmd::ToHalf(y)) + u16(usercmd::ToHalf(z));
}
std::string moveRec(uint16_t dt, float x, float y, float z)
{
    return std::string(1, char(1)) + u16(dt) + half3(x, y, z);
}

class CmdGenTest : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        script::ScrivoObject::addClass("Item", new Item());
        postest::registerClasses();
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        io = dynamic_cast<Item*>(room->getObjectOfValue("io"));
        ASSERT_NE(io, nullptr);
        io->setName("gameio");
        ASSERT_TRUE(until([&] { return dynamic_cast<XIo*>(io)->isConnected(); }));
        io->lml("hero = new Item { name = \"hero\"; phy = new PosTestBody { name = \"PhyBody\"; }; "
                "gen = new KsCmdGen { name = \"CmdGen\"; }; };");
        hero = dynamic_cast<Item*>(io->getObjectOfValue("hero"));
        ASSERT_NE(hero, nullptr);
        body = dynamic_cast<postest::PosTestBody*>(hero->getObjectOfValue("phy"));
        gen = dynamic_cast<CCmdGen*>(hero->getObjectOfValue("gen"));
        ASSERT_NE(body, nullptr);
        ASSERT_NE(gen, nullptr);
        EXPECT_FALSE(gen->SetPlugPhys(hero)) << "no physics interface";
        hero->lml("gen.SetPlugPhys(phy);");
        EXPECT_EQ(gen->SendInt(), 2000u);
    }
    void TearDown() override
    {
        gen = nullptr;
        body = nullptr;
        hero = nullptr;
        LoopbackTree::TearDown();
    }
    void script(const std::string& code) { hero->lml(code.c_str()); }
    // One recorder frame, the clock ms later.
    void step(uint64_t ms = 0)
    {
        if (ms)
            harness->advance(ms);
        Window::CURTIME = xcurrentTimeMillis();
        gen->OnUpdate(1);
    }
    void placeAt(float x, float y, float z) { body->pos = D3DXVECTOR3(x, y, z); }
    // A long send interval whose first send is done, so that the next one
    // is ahead; sent() counts from here.
    void prime()
    {
        skip = 0;
        const size_t had = sentSettled().size();
        script("gen.SetSendInt(100000); gen.StartCmdChgArea(0, 0); gen.StartCmdStandby(1);");
        ASSERT_EQ(sent(had + 1).size(), had + 1);
        skip = had + 1;
        EXPECT_EQ(gen->Buffered(), 0u);
        EXPECT_EQ(gen->NextSendTime(), int64_t(xcurrentTimeMillis()) + 100000);
    }
    // The "UserCmd" payloads the server got for the character, waiting for
    // at least n.
    std::vector<std::string> sent(size_t n)
    {
        const uint32_t id = uint32_t(script::idOf("UserCmd"));
        std::vector<std::string> out;
        auto collect = [&]
        {
            out.clear();
            for (const testserver::Received& r : server->ReceivedCalls())
                if (r.id == id && r.target == "hero")
                    out.push_back(r.data);
            out.erase(out.begin(), out.begin() + std::min(skip, out.size()));
            return out.size() >= n;
        };
        EXPECT_TRUE(until(collect, 10000)) << "waiting for " << n;
        return out;
    }
    // Lets the transport carry what was sent; a fence call proves the
    // server has everything before it.
    std::vector<std::string> sentSettled()
    {
        const uint32_t fence = uint32_t(script::idOf("Fence"));
        auto fences = [&]
        {
            size_t n = 0;
            for (const testserver::Received& r : server->ReceivedCalls())
                n += r.id == fence;
            return n;
        };
        const size_t had = fences();
        hero->tos("Fence", "", 0, 0);
        EXPECT_TRUE(until([&] { return fences() > had; }));
        return sent(0);
    }

    Item* io = nullptr;
    Item* hero = nullptr;
    postest::PosTestBody* body = nullptr;
    script::VREFT<CCmdGen> gen;
    size_t skip = 0;
};

TEST_F(CmdGenTest, TheFirstFrameSendsTheFirstMove)
{
    placeAt(0, 0, 0);
    script("gen.StartCmdMove(0);");
    placeAt(1, 0, 0);
    step(100);
    const std::vector<std::string> got = sent(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string("\x01\x00\x00\x00\x3C\x00\x00\x00\x00", 9)) << "1.0 is 00 3C";
    // The send time is ahead: a standby with its flag sends the cut move's
    // record at once, its position where the body is now.
    placeAt(2, 0, 0.5f);
    step(500);
    script("gen.StartCmdStandby(1);");
    const std::vector<std::string> more = sent(2);
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[1], moveRec(100, 2, 0, 0.5f));
    EXPECT_EQ(gen->Buffered(), 0u);
}

TEST_F(CmdGenTest, AFlushWithBytesHeldSendsOnlyThose)
{
    // An empty buffer changes nothing: the first send time stays 0.
    step();
    EXPECT_EQ(gen->NextSendTime(), 0);
    prime();
    placeAt(3, 0, 0);
    script("gen.StartCmdMove(0);");
    step(40);
    script("gen.StartCmdChgArea(7, 8);"); // the move is held
    EXPECT_EQ(gen->Buffered(), 9u);
    step(60);
    script("gen.StartCmdSocialAction(1, 300);"); // flush: only the move goes
    std::vector<std::string> got = sent(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], moveRec(0, 3, 0, 0));
    EXPECT_EQ(gen->Buffered(), 11u);
    step(70);
    script("gen.StartCmdStandby(1);"); // flush: the change of area goes
    got = sent(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], std::string("\x03\x28\x00\x07\x00\x00\x00\x08\x00\x00\x00", 11));
    EXPECT_EQ(gen->Buffered(), 7u) << "the social action waits";
    // Standby is never written, but its time is in the next record.
    step(300);
    script("gen.StartCmdSocialAction(0, 301);");
    step(10);
    script("gen.StartCmdStandby(1);");
    got = sent(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], std::string("\x04\x3C\x00\x2C\x01\x00\x00", 7)) << "60 ms after the change of area";
    step(5);
    script("gen.StartCmdChgArea(1, 1);");
    script("gen.StartCmdStandby(1);");
    got = sent(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], std::string("\x04\x2C\x01\x2D\x01\x00\x00", 7)) << "the standby's 300 ms are in it";
}

TEST_F(CmdGenTest, ALongGapKeepsItsLow16Bits)
{
    prime();
    script("gen.StartCmdStandby(0);");
    step(70000);
    script("gen.StartCmdSocialAction(0, 290);");
    script("gen.StartCmdStandby(1);");
    const std::vector<std::string> got = sent(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string("\x04\x70\x11\x22\x01\x00\x00", 7)) << "70000 is sent as 4464";
}

TEST_F(CmdGenTest, MovesSplitWhereTheyTurn)
{
    const float deg = float(M_PI) / 180;
    struct Case
    {
        const char* name;
        float turnDeg; // after 5 units
        size_t records;
    } cases[] = {{"straight", 0, 1}, {"20 degrees", 20, 2}, {"5 degrees", 5, 1}};
    for (const Case& c : cases)
    {
        prime();
        const size_t before = sentSettled().size();
        placeAt(0, 0, 0);
        script("gen.StartCmdMove(0);");
        float x = 0, z = 0;
        for (int i = 1; i <= 20; ++i)
        {
            const float a = i > 10 ? c.turnDeg * deg : 0;
            x += 0.5f * std::cos(a);
            z += 0.5f * std::sin(a);
            placeAt(x, 0, z);
            step(50);
        }
        // The flush sends what was held; the send time then sends the rest.
        script("gen.StartCmdStandby(1);");
        step(100000);
        const std::vector<std::string> got = sentSettled();
        ASSERT_GT(got.size(), before) << c.name;
        std::string last;
        for (size_t i = before; i < got.size(); ++i)
            last += got[i];
        ASSERT_EQ(last.size(), 9 * c.records) << c.name;
        // The last record ends where the move was finished.
        EXPECT_EQ(last.substr(last.size() - 6), half3(x, 0, z)) << c.name;
        if (c.records == 2)
        {
            // The first ends one step past the turn, where the new
            // direction was seen: (5, 0, 0) + 0.5 at 20 degrees.
            EXPECT_EQ(last.substr(3, 6), half3(5 + 0.5f * std::cos(20 * deg), 0, 0.5f * std::sin(20 * deg)));
        }
    }
}

TEST_F(CmdGenTest, LessThanAFifthOfAUnitNeverSplits)
{
    prime();
    placeAt(0, 0, 0);
    script("gen.StartCmdMove(0);");
    const float zigzag[][2] = {{0.1f, 0}, {0, 0.1f}, {-0.1f, 0}, {0.1f, 0.1f}, {0.19f, 0}, {0, -0.19f}};
    for (const auto& p : zigzag)
    {
        placeAt(p[0], 0, p[1]);
        step(50);
        EXPECT_EQ(gen->Buffered(), 0u) << p[0] << "," << p[1];
    }
    placeAt(0.3f, 0, 0.3f);
    step(50);
    EXPECT_EQ(gen->Buffered(), 9u) << "past 0.2 the turn counts";
}

TEST_F(CmdGenTest, TheBufferGoesOutAt800BytesAndAtTheInterval)
{
    prime();
    const uint64_t flow = CGameStatic::FlowStatCount(0);
    // Change-area records of 11 bytes: the 73rd crosses 800, the 72 before
    // it go, the 73rd waits.
    for (int i = 0; i < 74; ++i)
        script("gen.StartCmdChgArea(1, 2);");
    std::vector<std::string> got = sent(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 792u);
    EXPECT_EQ(gen->Buffered(), 11u);
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, 799u);
    // The interval: 300 ms after a send the buffer goes.
    script("gen.SetSendInt(300);");
    script("gen.StartCmdStandby(1);"); // sends the held record, the next time now + 300
    got = sent(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].size(), 11u);
    EXPECT_EQ(gen->Buffered(), 11u) << "the last change of area waits";
    script("gen.StartCmdChgArea(5, 6);");
    script("gen.StartCmdStandby(0);");
    EXPECT_EQ(gen->Buffered(), 22u);
    step(299);
    EXPECT_EQ(gen->Buffered(), 22u);
    step(1);
    EXPECT_EQ(gen->Buffered(), 0u);
    got = sent(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].size(), 22u);
}

TEST_F(CmdGenTest, DeletingTheRecorderSendsWhatItHolds)
{
    prime();
    script("gen.StartCmdChgArea(9, 10);");
    script("gen.StartCmdSocialAction(0, 295);");
    EXPECT_EQ(gen->Buffered(), 11u);
    gen->del();
    const std::vector<std::string> got = sent(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), 11u) << "the held bytes first";
    EXPECT_EQ(got[1], std::string("\x04\x00\x00\x27\x01\x00\x00", 7)) << "then the finished action";
}
} // namespace
