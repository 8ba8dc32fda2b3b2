// The token login's parts that need no server: the "_Check" record, a
// robot's own module, a new key pair that keeps the token, the flow
// statistics of CGameStatic and the two plain game connections.
#include <gtest/gtest.h>

#include <string>

#include "gamestatic/gamestatic.h"
#include "keeping_probe.h"
#include "login/clientauth.h"
#include "login/tokenio.h"
#include "net/gcgameclt.h"

namespace
{
TEST(TokenParts, CheckRecordsByTable)
{
    const std::string token(40, 'T');
    struct Case
    {
        uint32_t code;
        int32_t user;
        std::string codeBytes, userBytes;
    } cases[] = {
        {123456, 7, std::string("\x40\xE2\x01\x00", 4), std::string("\x07\0\0\0\0\0\0\0", 8)},
        {1, 42, std::string("\x01\0\0\0", 4), std::string("\x2a\0\0\0\0\0\0\0", 8)},
        // A negative id is extended with its sign.
        {99999999, -2, std::string("\xFF\xE0\xF5\x05", 4),
         std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
    };
    for (const Case& c : cases)
    {
        const std::string p = CTokenIo::CheckPayload(token, c.code, c.user);
        ASSERT_EQ(p.size(), 53u);
        EXPECT_EQ(p.substr(0, 40), token);
        EXPECT_EQ(p[40], '\0');
        EXPECT_EQ(p.substr(41, 4), c.codeBytes) << c.code;
        EXPECT_EQ(p.substr(45, 8), c.userBytes) << c.user;
    }
}

TEST(TokenParts, ARobotHasAModuleOfItsOwnAndANewPairKeepsTheToken)
{
    script::VREFT<CTokenIo> robot(new CTokenIo());
    robot->IAmRobot();
    script::VREFT<CTokenIo> normal(new CTokenIo());
    ClientAuthControl* own = robot->module();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, GetClientAuthControl(0));
    EXPECT_EQ(normal->module(), GetClientAuthControl(0));

    ASSERT_TRUE(own->Init(1024, 6));
    std::string token(40, 'k');
    uint64_t counter = 9;
    ASSERT_TRUE(own->SetToken(reinterpret_cast<BYTE*>(token.data()), 40, &counter));
    BYTE before[256], after[256];
    DWORD n1 = sizeof before, n2 = sizeof after;
    ASSERT_TRUE(own->ExportPublicKey(before, &n1));
    robot->CleanUpToken();
    ASSERT_TRUE(own->ExportPublicKey(after, &n2));
    EXPECT_NE(std::string(reinterpret_cast<char*>(before), n1),
              std::string(reinterpret_cast<char*>(after), n2));
    EXPECT_EQ(std::string(own->GetToken()), std::string(40, 'k'));
    EXPECT_EQ(own->GetCounter(), 9u);
}

TEST(FlowStat, CountersAddPrintAndStartOver)
{
    // A measurement an earlier test of the program left running ends first,
    // and what it printed is forgotten.
    CGameStatic::PrintFlowStat();
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
    }
    CGameStatic::PrintFlowStat(); // no measurement: nothing
    EXPECT_FALSE(keepingprobe::traced("[FlowStat]"));
    CGameStatic::FlowStatStart();
    CGameStatic::FlowStatAdd(10, 0);
    CGameStatic::FlowStatAdd(0xFFFFFFFFu, 4);
    CGameStatic::FlowStatAdd(0xFFFFFFFFu, 4);
    CGameStatic::FlowStatAdd(7, 5); // no such counter
    EXPECT_EQ(CGameStatic::FlowStatCount(0), 10u);
    EXPECT_EQ(CGameStatic::FlowStatCount(4), 0x1FFFFFFFEull);
    EXPECT_EQ(CGameStatic::FlowStatCount(5), 0u);
    CGameStatic::PrintFlowStat();
    EXPECT_TRUE(keepingprobe::traced("[FlowStat] \t\tType 0, 10 B"));
    EXPECT_TRUE(keepingprobe::traced("[FlowStat] \t\tType 4, 8589934590 B"));
    EXPECT_TRUE(keepingprobe::traced("[FlowStat end]"));
    EXPECT_EQ(CGameStatic::FlowStatCount(0), 0u);
    EXPECT_EQ(CGameStatic::FlowStatCount(4), 0u);
}
} // namespace

namespace
{
// The two plain game connections answer what the runtime's connection
// answers: its control words handled, other calls left to the item.
TEST(GameClientConnections, EveryMessageGoesToTheConnectionsHandling)
{
    script::VREFT<XIo> io(new GCGameCltIo());
    script::VREFT<XIo> page(new GCGameCltPage());
    for (XIo* c : {io.get(), page.get()})
    {
        IOMSG msg;
        EXPECT_EQ(c->netFun(script::idOf("HIOK"), nullptr, &msg), 1) << c->getClassName();
        EXPECT_EQ(c->netFun(script::idOf("NotAControlWord"), nullptr, &msg), -1) << c->getClassName();
    }
    EXPECT_EQ(std::string(io->type_name()), "GCGameCltIo");
    EXPECT_EQ(std::string(page->type_name()), "GCGameCltPage");
}
} // namespace
