// CGameStatic's tool functions: id and flag arithmetic, list elements, next
// skills from a skill point table and goods names (tables built in memory),
// serial numbers, time texts, and the event-hall row buffer, checked byte
// for byte and sent over the loopback test game server.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>

#include "gamestatic/gamestatic.h"
#include "login/gamesocket.h"
#include "loopbacktree.h"
#include "gameservertables.h"
#include "tbdatafixture.h"
#include "xmem.h"

namespace
{
using tbdatafixture::FieldSpec;
using tbdatafixture::TableBuilder;

// Column 0 is the key in both tables. In skillpoint, step s is read from column 8 + s, so columns
// 4 to 12 serve steps -4 to 4. The store outlives a single test, hence call_once.
void defineTables()
{
    static std::once_flag once;
    std::call_once(once, []
    {
        static const char* names[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11", "c12"};
        std::vector<FieldSpec> skill;
        for (const char* n : names)
            skill.push_back({n, DBTYPE_INTEGER, 4, true});
        TableBuilder points(skill);
        // Key 50 has a value for step 4 alone, which makes a search from a lower step pass over
        // empty columns; key 52 below has none.
        points.row().set(0, int32_t(50)).set(12, int32_t(77));
        points.row().set(0, int32_t(51)).set(10, int32_t(5)).set(11, int32_t(6)).set(12, int32_t(7));
        points.row().set(0, int32_t(52));
        // Values on both sides of the middle: column 6 is step -2 and column 9 is step 1.
        points.row().set(0, int32_t(53)).set(6, int32_t(9)).set(9, int32_t(4));
        TableBuilder items({{"c0", DBTYPE_INTEGER, 4, true}, {"c1", DBTYPE_INTEGER, 4, true},
                            {"c2", DBTYPE_INTEGER, 4, true}, {"c3", DBTYPE_VARCHAR, 32, false}});
        items.row().set(0, int32_t(8)).text(3, "Sword");
        items.row().set(0, int32_t(9)).text(3, "");
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        store->tables.emplace(std::make_pair(std::string("game.mdb"), std::string("skillpoint")), points);
        store->tables.emplace(std::make_pair(std::string("k_g_goods.mdb"), std::string("Items")), items);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        for (const char* db : {"game.mdb", "k_g_goods.mdb"})
            tbdatafixture::defineDatabase(db);
        set->SetRowKey("game.mdb", "skillpoint", 0, DBUSETYPE_BUF);
        set->SetRowKey("k_g_goods.mdb", "Items", 0, DBUSETYPE_BUF);
    });
}

TEST(GameToolsTest, IdArithmetic)
{
    // The parts are packed in decimal, with two digits for the second and three for the third: 123
    // * 100000 + 45 * 1000 + 678. SplitCompositeId undoes this.
    EXPECT_EQ(CGameStatic::PackId3(123, 45, 678), 12345678);
    int three[3] = {};
    SplitCompositeId(12345678, three);
    EXPECT_EQ(three[0], 123);
    EXPECT_EQ(three[1], 45);
    EXPECT_EQ(three[2], 678);

    int four[4] = {-1, -1, -1, -1};
    CGameStatic::SplitBaseInfo(0, four);
    EXPECT_EQ(four[0], -1); // not above 0: left as it was
    // Read as pairs of decimal digits from the right: 1, 02, 03, 04.
    CGameStatic::SplitBaseInfo(1020304, four);
    EXPECT_EQ((std::vector<int>{four[0], four[1], four[2], four[3]}), (std::vector<int>{1, 2, 3, 4}));

    // Up to 50 an index stays as it is; 51 and 53 come back less 50.
    for (auto [index, expected] : std::vector<std::pair<int, int>>{{3, 3}, {50, 50}, {51, 1}, {53, 3}})
        EXPECT_EQ(CGameStatic::ClassIndex(index), expected) << index;
    // A step is five points, rounded toward zero, so -9 gives -1 and 4 gives 0. The top is 4: 100
    // would otherwise give 20.
    for (auto [value, step] : std::vector<std::pair<int, int>>{{-23, -4}, {9, 1}, {-9, -1}, {4, 0}, {100, 4}})
        EXPECT_EQ(CGameStatic::SkillStep(value), step) << value;

    std::string name;
    // The number is padded to three digits. With a second argument of 0 it is raised by 50, so 3
    // becomes 053; a negative number gives an empty name.
    EXPECT_STREQ(CGameStatic::MakePrcTableName(3, 1, name), "a003prcdef");
    EXPECT_STREQ(CGameStatic::MakePrcTableName(3, 0, name), "a053prcdef");
    EXPECT_STREQ(CGameStatic::MakePrcTableName(-2, 0, name), "");
}

TEST(GameToolsTest, BitsDigitsAndListElements)
{
    struct BitCase
    {
        uint32_t value;
        int bit;
        // TestBit answers the bit's mask and not 1: bit 31 gives 0x80000000.
        uint32_t tested, set, cleared;
    } bits[] = {
        {0x00000000u, 0, 0, 0x1u, 0},
        {0x80000001u, 31, 0x80000000u, 0x80000001u, 0x00000001u},
        {0xFFFFFFFFu, 32, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, // no such bit: nothing changes
        {0xFFFFFFFFu, -1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const BitCase& c : bits)
    {
        EXPECT_EQ(CGameStatic::TestBit(c.value, c.bit), c.tested) << c.bit;
        uint32_t v = c.value;
        EXPECT_EQ(CGameStatic::SetBit(v, c.bit, 1), c.set) << c.bit;
        // SetBit changes the variable it is given, so the clearing call needs the starting value
        // again.
        v = c.value;
        EXPECT_EQ(CGameStatic::SetBit(v, c.bit, 2), c.cleared) << c.bit; // any flag but 1 clears
        EXPECT_EQ(v, c.cleared);
    }

    // Flags are decimal digits, counted from the units: a 1 in the asked place reads as true and a
    // 2 as false.
    EXPECT_TRUE(CGameStatic::GetDigitFlag(11, 0));
    EXPECT_TRUE(CGameStatic::GetDigitFlag(11, 1));
    EXPECT_FALSE(CGameStatic::GetDigitFlag(12, 0));
    EXPECT_FALSE(CGameStatic::GetDigitFlag(21, 1));
    EXPECT_TRUE(CGameStatic::GetDigitFlag(0, 2));
    uint8_t flags = 255;
    // The calls build on each other through flags, so their order matters. Each replaces one
    // decimal digit with 1 or 0: 255, 251, 211, 210, 200. Place 7 does not exist in the number and
    // changes nothing.
    EXPECT_EQ(CGameStatic::SetDigitFlag(flags, true, 0), 251);
    EXPECT_EQ(CGameStatic::SetDigitFlag(flags, true, 1), 211);
    EXPECT_EQ(CGameStatic::SetDigitFlag(flags, false, 0), 210);
    EXPECT_EQ(CGameStatic::SetDigitFlag(flags, false, 1), 200);
    EXPECT_EQ(CGameStatic::SetDigitFlag(flags, true, 7), 200);
    EXPECT_EQ(flags, 200);

    // An empty element keeps its place, so "4||6" has 6 at index 2. An index outside the list, an
    // empty text and a null text give 0, and digits before other characters still count.
    struct ListCase
    {
        const char* text;
        int index;
        int value;
    } lists[] = {{"4|5|6", 2, 6}, {"4||6", 1, 0}, {"4||6", 2, 6}, {"4|5", 2, 0},
                 {"4|5", -1, 0},  {"", 0, 0},     {nullptr, 0, 0}, {"12abc", 0, 12}};
    // Streaming a null char pointer is undefined behaviour, so the failure message puts a word in
    // its place.
    for (const ListCase& c : lists)
        EXPECT_EQ(CGameStatic::GetListInt(c.text, c.index, '|'), c.value) << (c.text ? c.text : "null") << c.index;
}

TEST(GameToolsTest, NextSkillsAndGoodsNames)
{
    defineTables();
    // The search starts one step beyond the step of the points, away from zero, and takes the
    // first column with a value. The answer is that step times five, a dot and the value: 7 points
    // are step 1, so key 51 starts at step 2, finds 5 in column 10 and gives "10.5".
    struct Case
    {
        int key, points;
        const char* next; // null: none
    } cases[] = {
        {50, 7, "20.77"},  // steps 2, 3, 4: columns 10 and 11 hold nothing
        {51, 7, "10.5"},   // column 10 comes first
        {51, 12, "15.6"},  // step 2 starts at 3
        {52, 7, nullptr},  // the range is left
        {53, -7, "-10.9"}, // step -1 goes down: -2 is column 6
        {53, 2, "5.4"},    // step 0 goes up to 1
        {99, 7, nullptr},  // no row
        {0, 7, nullptr},
        {50, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        std::string out;
        const char* next = CGameStatic::AccountNextSk(c.key, c.points, out);
        if (c.next)
            EXPECT_STREQ(next, c.next) << c.key << "/" << c.points;
        else
            EXPECT_EQ(next, nullptr) << c.key << "/" << c.points;
    }

    EXPECT_EQ(CGameStatic::GetChatItemsStr(8, 123456789012345, 3), "[Sword]");
    // An empty name gives an empty text without brackets, the same as a goods id that has no row.
    EXPECT_EQ(CGameStatic::GetChatItemsStr(9, 0, 0), "");
    EXPECT_EQ(CGameStatic::GetChatItemsStr(10, 0, 0), "");
}

TEST(GameToolsTest, SerialsWrapAboveTheirCeiling)
{
    // The counter is shared by the whole program, so the test sets it before relying on exact
    // numbers. It is raised first and then returned, so 0 makes the next serial 1.
    CGameStatic::SetSerialForTest(0);
    EXPECT_EQ(CGameStatic::NextSerial(), 1u);
    EXPECT_EQ(CGameStatic::NextSerial(), 2u);
    // One below the ceiling: 4200000000 is still handed out, and the serial after it is 0. The
    // wrap comes before a 32-bit counter would overflow by itself.
    CGameStatic::SetSerialForTest(4199999999u);
    EXPECT_EQ(CGameStatic::NextSerial(), 4200000000u);
    EXPECT_EQ(CGameStatic::NextSerial(), 0u);
    EXPECT_EQ(CGameStatic::NextSerial(), 1u);
}

TEST(GameToolsTest, TimeTextsAndInitState)
{
    // The expected text depends on the time zone, and tzset makes the C library take up the
    // changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    std::string out;
    EXPECT_STREQ(CGameStatic::FormatTime(out, 1700000000), "2023-11-14 22:13:20");
    // An out-of-range time cannot be converted.
    EXPECT_STREQ(CGameStatic::FormatTime(out, INT64_MAX), "");
    // Not positive: now.
    ASSERT_EQ(std::strlen(CGameStatic::FormatTime(out, 0)), 19u);
    EXPECT_EQ(std::strlen(CGameStatic::GetNowText(out)), 19u);
    EXPECT_EQ(out.substr(0, 2), "20");

    ShareDt dt;
    EXPECT_FALSE(CGameStatic::HasInitState(dt));
}

// The event-hall buffer: the head, then column 3 with the length code of
// the text and its zero.
std::string eventHallBytes(int32_t id, const std::string& text)
{
    // Two names of ten characters, each with its zero, make 22 bytes; without the explicit length
    // the string would end at the first zero.
    std::string b("GameUI.mdb\0EVENT_HALL\0", 22);
    const uint32_t head[2] = {0, 4};
    b.append(reinterpret_cast<const char*>(head), 8);
    b.append(reinterpret_cast<const char*>(&id), 4);
    b.append("\x01\x00\x03", 3);
    // The length code counts the closing zero too. Up to 253 it is one byte; up to 500 it is 254
    // and the rest above 254; from 501 it is 255 and the length, low byte first. A text of 500 has
    // n = 501, or 0x1F5, and gives FF F5 01.
    const size_t n = text.size() + 1;
    if (n <= 253)
        b.push_back(char(n));
    else if (n < 501)
        b.append({char(254), char(n - 254)});
    else
        b.append({char(255), char(n & 0xFF), char(n >> 8)});
    return b + text + '\0';
}

class EventHallTest : public loopbacktree::LoopbackTree
{
};

TEST_F(EventHallTest, TheRowBufferReachesTheServerByteForByte)
{
    startServer();
    ASSERT_TRUE(server->Start());
    room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return room->getIo() && room->getIo()->isConnected(); }));

    // The lengths lie on both sides of each change of code form; with the zero added, 252 is the
    // last one-byte length and 499 the last two-byte one.
    struct Case
    {
        size_t length;
        std::string code; // the length code's bytes
    } cases[] = {{252, "\xFD"},
                 {253, std::string("\xFE\x00", 2)},
                 {254, "\xFE\x01"},
                 {499, "\xFE\xF6"},
                 {500, "\xFF\xF5\x01"},
                 {501, "\xFF\xF6\x01"}};
    int32_t id = 40;
    for (const Case& c : cases)
    {
        // Each length gets a different fill letter, so one case's text cannot pass for another's.
        const std::string text(c.length, 'a' + char(c.length % 26));
        const std::string expected = eventHallBytes(id, text);
        // Checks the helper against the code bytes written out in the table, so the comparison
        // below does not rest on the helper's own arithmetic.
        ASSERT_NE(expected.find(std::string("\x03", 1) + c.code + text), std::string::npos) << c.length;
        // Taken before sending, since the packet arrives later and the wait looks for exactly one
        // more.
        const size_t before = server->CountOf("SetNetDBRow");
        // An item that sends through the connection; the call is addressed
        // to it by name.
        CGameStatic::SendDataToEVENT_HALL(room.get(), id, text.c_str());
        ASSERT_TRUE(until([&] { return server->CountOf("SetNetDBRow") == before + 1; })) << c.length;
        EXPECT_EQ(last("SetNetDBRow")->data, expected) << c.length;
        EXPECT_EQ(last("SetNetDBRow")->target, "room");
        ++id;
    }
    // No connection: nothing happens.
    CGameStatic::SendDataToEVENT_HALL(nullptr, 1, "x");
}
} // namespace

namespace
{
// One field of a role row goes out as the database's own row buffer.
TEST_F(EventHallTest, OneFieldOfARowIsSentAsSetNetDBRow)
{
    // The game server tables, not the ones this file defines under the same name.
    gameservertables::defineTables();
    startServer();
    ASSERT_TRUE(server->Start());
    room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return room->getIo() && room->getIo()->isConnected(); }));

    const int32_t roleId = 701;
    TBDATA::CDBRow row(CGameStatic::kServerDb, "rolessvp", 0, &roleId, 1);
    ASSERT_TRUE(row.IsValid());
    row.SetInt(7, 4242);
    EXPECT_EQ(CGameStatic::SendTbData(room.get(), &row, "c7", 3), 0); // another mode: nothing
    EXPECT_EQ(CGameStatic::SendTbData(nullptr, &row, "c7", 1), -1);
    EXPECT_EQ(CGameStatic::SendTbData(room.get(), nullptr, "c7", 1), -1);
    EXPECT_EQ(CGameStatic::SendTbData(room.get(), &row, "c7", 1), 0);
    ASSERT_TRUE(until([&] { return server->CountOf("SetNetDBRow") == 1; }));
    // The expected bytes come from the row itself, asked for column 7 alone, so the row must not
    // change between sending and this point.
    xmem expected(__FILE__, __LINE__, "expected", 64, 64);
    const uint8_t column = 7;
    row.GetRowDataBuf(&expected, &column, 1);
    EXPECT_EQ(last("SetNetDBRow")->data, std::string(expected.getBuf(), expected.size()));
    // 4242 is 0x1092, stored low byte first; finding it shows that the buffer carries the new
    // value.
    const std::string value("\x92\x10\x00\x00", 4); // 4242
    EXPECT_NE(last("SetNetDBRow")->data.find(value), std::string::npos);
    // The calls with another mode or a null argument came before the one that sent, and added no
    // packet.
    EXPECT_EQ(server->CountOf("SetNetDBRow"), 1u);
}
} // namespace
