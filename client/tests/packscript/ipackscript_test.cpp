// IPack's script methods through the runtime: a page script creates the
// package over the fixture tables of k_g_goods.mdb and k_g_server.mdb and
// calls it as the game's pages do.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <list>
#include <ctime>
#include <regex>
#include <string>

#include "gamelib/business/tools/ipack.h"
#include "packworld.h"
#include "scripttree.h"

namespace
{
// Drives IPack through script calls and compares its answers, mostly as text, with values known
// from the fixture databases. A fresh package named p is made for each test, while the database
// copies and the current folder are shared by the whole run, so a test that changes a row must put
// it back. Several tests depend on call order: the equipped list is read before worn items are
// asked for, a weapon is chosen before its ammunition, and an item is inspected before its sums.
// Refusals are checked by calling the native member directly, since the error result is visible
// there. The constant is the failure number that some methods hand to scripts as an ordinary
// value.
constexpr long kFail = -2147467259; // 0x80004005 as the scripts see it

// Packs native values into a script argument list. The fold over the comma operator adds them from
// left to right, so the order in the call is the argument order the method sees.
template <class... T> script::ARGS argsOf(T... values)
{
    script::ARGS args;
    (args.add(values), ...);
    return args;
}

class IPackScript : public ksctest::ScriptTreeTest
{
protected:
    // The fixture world comes first because root() sets the database path, the time zone and the
    // current folder that later calls rely on. It does this work once; further calls just return
    // the folder's name.
    static void SetUpTestSuite()
    {
        packworld::root();
        ScriptTreeTest::SetUpTestSuite();
    }
    // Makes a new package for the test, so bindings, clock and equipped list don't carry over on
    // the object. The procedure's answer "page" marks the calls that the native code passed on. A
    // failed assertion here keeps the test body from running with a null pack.
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        // A procedure of the page's own takes what the package hands on.
        run("p = new IPack { function GetItemData(key, name) { return \"page\"; } };");
        pack = object<IPack>("p");
        ASSERT_NE(pack, nullptr);
    }
    // Calls the member on the native object without going through script text, so that the error
    // result itself can be tested and not just a value a page would receive.
    bool refused(const char* member, const script::ARGS& args = script::ARGS())
    {
        return pack->fun(member, args).isError();
    }
    // Borrowed from the script variable p and looked up again in SetUp; the test never deletes it.
    IPack* pack = nullptr;
};

TEST_F(IPackScript, MethodsGivenTooFewArgumentsFailWithoutEffect)
{
    struct Case
    {
        const char* member;
        // The smallest argument count tried as sufficient; the loop passes one fewer.
        int needs;
    };
    const Case cases[] = {
        {"GetItemNum", 2},          {"get", 2},
        {"use", 1},                 {"RegisterBindingArticle", 2},
        {"GetItemList", 3},         {"GetDeadLine", 1},
        {"SetPackTime", 1},         {"GetRepairPrice", 3},
        {"GetTableHascord", 2},     {"GetPackHascord", 2},
        {"SaveTable", 1},           {"SaveTableToFile", 3},
        {"LoadFileToTable", 3},     {"InitEquipList", 1},
        {"InitItemInfoList", 6},    {"GetItemTableData", 3},
        {"GetItemAttribute", 3},    {"GetItemSkill", 3},
        {"GetItemSkillList", 2},    {"GetChatItemsStr", 3},
        {"GetItemData", 2},         {"GetItemDataEx", 2},
        {"GetEquipedItemId", 1},    {"GetEquipPackageCount", 1},
        {"GetItemPackageSkill", 2}, {"IsEquipedItem", 1},
        {"TrimPackItem", 2},        {"GetMailAttachInfo", 2},
        {"GetAuctionInfo", 1},      {"GetEquipWeapon", 1},
        {"GetAmmoTypeEntryList", 1}, {"GetWeaponAmmoMaxNum", 1},
        {"GetAmmoTypeByAmmoEntryId", 1}, {"GetAmmoMaxNumByAmmoEntryId", 1},
        {"ResetShortcutMenu", 1},   {"GetDisplayConfig", 2},
        {"SetDisplayConfig", 3},    {"GetBuyItemStartTime", 1},
        {"GetBuyItemEndTime", 1},   {"GetAnalysisTime", 1},
    };
    for (const Case& k : cases)
    {
        script::ARGS args;
        // Adds needs - 1 arguments: for GetItemList with 3 the loop runs for i = 0 and 1, and for
        // a method that needs 1 it passes none at all.
        for (int i = 0; i + 1 < k.needs; ++i)
            args.add("9");
        EXPECT_TRUE(refused(k.member, args)) << k.member;
    }
    // None of them touched the clock: the server's time is still the local one.
    const long now = long(std::time(nullptr));
    // The tolerance of two seconds covers the time between the two clock readings. A SetPackTime
    // that had taken effect in the loop would show up here as a larger difference.
    EXPECT_LE(std::abs(std::stol(text("return p.GetCurrServerTime(0);")) - now), 2);
    // Two arguments of the search text answer an empty text, not a failure.
    EXPECT_EQ(text("return p.GetPackSearchSQL(\"Potion\", \"9\");"), "");
    // With a role and a part number that yield nothing, the answer is a plain 0 and not an error.
    EXPECT_EQ(num("return p.GetDefRoleParts(9, 0);"), 0);
}

TEST_F(IPackScript, RepairPricesCountTheMissingWholeSteps)
{
    struct Case
    {
        const char* call;
        long price;
    };
    // At 45 of 100 there are 55 points missing, charged as six steps of the default size: 6 * 7 =
    // 42. With a step of 20 they make three steps, 3 * 7 = 21. A full item, a zero maximum and a
    // zero step cost nothing, and so does the call whose fifth argument is 1.
    const Case cases[] = {
        {"GetRepairPrice(45, 100, 7)", 42},     {"GetRepairPrice(100, 100, 7)", 0},
        {"GetRepairPrice(0, 0, 7)", 0},         {"GetRepairPrice(45, 100, 7, 20)", 21},
        {"GetRepairPrice(45, 100, 7, 0)", 0},   {"GetRepairPrice(45, 100, 7, 20, 1)", 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(num(std::string("return p.") + k.call + ";"), k.price) << k.call;
}

TEST_F(IPackScript, TheClockFollowsTheServersTime)
{
    const int64_t now = int64_t(std::time(nullptr));
    // The server's time is handed over as text here and as a number further down; both forms must
    // be accepted.
    run("p.SetPackTime(\"" + std::to_string(now + 3600) + "\");");
    const int64_t server = std::stoll(text("return p.GetCurrServerTime(0);"));
    // The server's clock keeps running from the value it was given, so the answer may be up to two
    // seconds later but never earlier.
    EXPECT_GE(server, now + 3600);
    EXPECT_LE(server, now + 3602);
    // 119 seconds are one whole minute, and remain so if the clock moves on a second or two before
    // the call. A deadline already five seconds past answers 0 and not a negative count.
    EXPECT_EQ(num("return p.GetDeadLine(" + std::to_string(server + 119) + ");"), 1);
    EXPECT_EQ(num("return p.GetDeadLine(" + std::to_string(server - 5) + ");"), 0);
    const long analysis = num("return p.GetAnalysisTime(1000);");
    // The answer is the server's time plus a fixed span, less the argument. The upper bound again
    // leaves two seconds for the clock to advance.
    EXPECT_GE(analysis, server + 31104000 - 1000);
    EXPECT_LE(analysis, server + 31104000 - 1000 + 2);

    // 2010-03-07 09:05:00 in the tests' zone: time only by default, the date
    // with the server's time, seconds when not as text.
    run("p.SetPackTime(1267952700);");
    const std::string time = text("return p.GetDateTimeStr();");
    // regex_match must cover the whole text, so this also proves that no date comes before the
    // time and that the hour has no leading zero.
    EXPECT_TRUE(std::regex_match(time, std::regex("9:05:0[0-2]"))) << time;
    const std::string full = text("return p.GetCurrServerTime();");
    EXPECT_TRUE(std::regex_match(full, std::regex("2010-03-07 9:05:0[0-2]"))) << full;
    // The second argument adds the date, while a first argument of 0 gives the bare seconds
    // instead of a calendar text.
    const std::string withDate = text("return p.GetDateTimeStr(1, 1);");
    EXPECT_TRUE(std::regex_match(withDate, std::regex("2010-03-07 9:05:0[0-2]"))) << withDate;
    const std::string seconds = text("return p.GetDateTimeStr(0);");
    EXPECT_TRUE(std::regex_match(seconds, std::regex("126795270[0-2]"))) << seconds;
}

TEST_F(IPackScript, TheFlagTestAndTheBuyingWindow)
{
    struct Flag
    {
        const char* call;
        long answer;
    };
    // Flags of 0 pass for kind 7, and a call without arguments passes too. Flags of 1 pass for
    // kind 1 but not for kind 7, and flags of 3 fail for kind 1 because they carry a further bit.
    for (const Flag& k : {Flag{"(0, 7)", 1}, Flag{"(1, 1)", 1}, Flag{"(1, 7)", 0}, Flag{"(3, 1)", 0}, Flag{"()", 1}})
        EXPECT_EQ(num(std::string("return p.GetItemsFlageType") + k.call + ";"), k.answer) << k.call;

    struct Window
    {
        const char* call;
        const char* answer;
    };
    // A second argument of 1 asks for calendar text instead of seconds. A bound that isn't set
    // answers "0" as seconds and an empty text as a date, and the unknown item 777 answers the
    // same way, so a page can't tell these two cases apart.
    const Window windows[] = {
        {"GetBuyItemStartTime(1001)", "1267952700"},
        {"GetBuyItemStartTime(1001, 1)", "2010-03-07 9:05:00"},
        {"GetBuyItemEndTime(1001)", "0"},
        {"GetBuyItemEndTime(1001, 1)", ""},
        {"GetBuyItemStartTime(1002)", "0"},
        {"GetBuyItemEndTime(1002, 1)", "2031-01-02 23:59:58"},
        {"GetBuyItemEndTime(1002)", "1925164798"},
        {"GetBuyItemStartTime(777, 1)", ""},
        {"GetBuyItemStartTime(777)", "0"},
    };
    for (const Window& k : windows)
        EXPECT_EQ(text(std::string("return p.") + k.call + ";"), k.answer) << k.call;
}

TEST_F(IPackScript, ItemDataAnswersByTheColumnsType)
{
    struct Case
    {
        const char* call;
        const char* answer;
    };
    // Answers are compared as text so that one table can hold numbers and strings. The optional
    // third argument names another table to read, as with the ammunition type from ItemExtend.
    const Case cases[] = {
        {"GetItemData(1001, \"slot\")", "1"},            // 32-bit
        {"GetItemData(1001, \"memo\")", "sharp"},        // text
        {"GetItemData(1001, \"weight\")", "-7"},         // 16-bit
        {"GetItemData(1001, \"bound\")", "1"},           // boolean
        {"GetItemData(1001, \"grade\")", "255"},         // one byte, unsigned
        {"GetItemDataEx(9, \"name\")", "Blue Potion"},
        {"GetItemData(3003, \"AmmoType\", \"ItemExtend\")", "2"},
        // A floating column and a missing row go on to the page's procedure.
        {"GetItemData(1001, \"speed\")", "page"},
        {"GetItemData(4242, \"slot\")", "page"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(text(std::string("return p.") + k.call + ";"), k.answer) << k.call;
    // An unknown column is an error, unlike a missing row or a floating column, which are passed
    // to the page's procedure.
    EXPECT_TRUE(refused("GetItemData", argsOf(1001L, "nosuchcolumn")));
}

TEST_F(IPackScript, TheSearchTextFindsOnlyTheRolesPackItemsThatMatch)
{
    const std::string conditions = "ownerId=9 AND packId=1 AND state=1 AND equippos<=0 AND num>0";
    // AND binds tighter than OR in SQL, so the conditions must stand in both alternatives. If they
    // stood only before the first, the second would match entry 9 in any role's pack.
    const std::string expected =
        "SELECT * FROM PlayerItems WHERE " + conditions + " AND entryId=5 OR " + conditions + " AND entryId=9";
    const std::string sql = text("return p.GetPackSearchSQL(\"Potion\", \"9\", 1);");
    EXPECT_EQ(sql, expected);
    // The text as the pages run it: role 10's potions, those of pack 2 and
    // the rows with no count or no live state stay out.
    TBDATA::CDBTable found;
    found.Select(packworld::kGoodsDb, sql.c_str());
    ASSERT_TRUE(found.IsReady());
    // A set makes the comparison independent of the order in which the query returns its rows.
    // Column 0 holds the serial.
    std::set<int64_t> serials;
    for (int i = 0; i < found.GetRowCount(); ++i)
        serials.insert(found.GetRow(i)->GetBigInt(0));
    EXPECT_EQ(serials, (std::set<int64_t>{101, 102, 104}));

    EXPECT_EQ(text("return p.GetPackSearchSQL(\"Sword\", \"9\", 1);"),
              "SELECT * FROM PlayerItems WHERE " + conditions + " AND entryId=6");
    // An empty name, pack 0, a name that matches nothing and a role without such items give an
    // empty text, so a caller must check for that before running a query.
    for (const char* call : {"(\"\", \"9\", 1)", "(\"Potion\", \"9\", 0)", "(\"Axe\", \"9\", 1)",
                             "(\"Potion\", \"44\", 1)"})
        EXPECT_EQ(text(std::string("return p.GetPackSearchSQL") + call + ";"), "") << call;
}

TEST_F(IPackScript, HashCodesAreTheDatabasesAndFollowTheRows)
{
    TBDATA::CDBTable items;
    items.SelectAll(packworld::kGoodsDb, "Items");
    ASSERT_TRUE(items.IsReady());
    EXPECT_EQ(num("return p.GetTableHascord(\"k_g_goods.mdb\", \"Items\");"),
              long(int32_t(items.GetTableInterface()->GetTableHascode())));
    // An empty table name gives the failure number as a normal return value, so the script keeps
    // running.
    EXPECT_EQ(num("return p.GetTableHascord(\"k_g_goods.mdb\", \"\");"), kFail);

    const char* select = "SELECT * FROM PlayerItems WHERE ownerId=9 AND packId=1 AND state=1 AND equippos<=0";
    // This local table hides the fixture's pack member for the rest of the test. The package is
    // still reached, by its script name p.
    TBDATA::CDBTable pack;
    pack.Select(packworld::kGoodsDb, select);
    const long before = num("return p.GetPackHascord(\"9\", 1);");
    EXPECT_EQ(before, long(int32_t(pack.GetMyhascode())));
    EXPECT_NE(before, 0);
    EXPECT_NE(num("return p.GetPackHascord(\"9\", 2);"), before);
    // Column 3 is the count of item 101. Changing it to 8 must change the pack's hash, and writing
    // 3 again must bring the old hash back, which shows that it depends on the row contents alone.
    // The second write also restores the shared rows that other tests count.
    TBDATA::CDBRow potion = packworld::item(101);
    ASSERT_TRUE(potion.SetSmallInt(3, 8));
    EXPECT_NE(num("return p.GetPackHascord(\"9\", 1);"), before);
    ASSERT_TRUE(potion.SetSmallInt(3, 3));
    EXPECT_EQ(num("return p.GetPackHascord(\"9\", 1);"), before);
}

TEST_F(IPackScript, CountsListsAndChatTextsComeFromTheGoodsQueries)
{
    // The count is the sum over the matching rows and not their number: items 101 and 104, listed
    // below, hold 7 between them, 3 of which lie in 101.
    EXPECT_EQ(num("return p.GetItemNum(\"9\", 5, 0, 1);"), 7);
    // The role may be given as a number as well as text.
    EXPECT_EQ(num("return p.get(9, 9, 0, 1);"), 2);
    EXPECT_EQ(text("return p.GetItemList(\"9\", 5, 0, 1);"), "101,104");
    // A pack without the item gives an empty list and no failure.
    EXPECT_EQ(text("return p.GetItemList(\"9\", 5, 0, 3);"), "");
    EXPECT_EQ(text("return p.GetChatItemsStr(0, \"201\", 1001);"), "[Long Sword]");
}

TEST_F(IPackScript, EquippedItemsAreFoundOnlyAfterTheListIsRead)
{
    // Nothing equipped is known yet.
    EXPECT_EQ(text("return p.GetEquipedItemId(1004);"), "-1");
    EXPECT_EQ(text("return p.IsEquipedItem(1001);"), "-1");
    EXPECT_EQ(num("return p.GetEquipPackageCount(70);"), 0);
    run("p.InitEquipList(\"9\");");
    ASSERT_TRUE(pack->equipTable);
    // The later answers rest on these four worn rows, so the test stops here if the count is
    // different.
    ASSERT_EQ(pack->equipTable->GetRowCount(), 4);
    struct Case
    {
        const char* call;
        const char* answer;
    };
    // GetEquipedItemId goes from an entry to its slot and then to the serial worn there: 1004
    // finds 201, although 201 is of entry 1001. Positions in GetItemPackageSkill start at 1, and
    // those outside the list, 0 and 99, give an empty text.
    const Case cases[] = {
        {"GetEquipedItemId(1004)", "201"},    // the sword of the same slot
        {"GetEquipedItemId(1005)", "-1"},     // role 10's slot
        {"GetEquipedItemId(7777)", "-1"},     // no such entry
        {"IsEquipedItem(1001)", "201"},
        {"IsEquipedItem(5)", "-2147467259"},
        {"IsEquipedItem(1005)", "-2147467259"}, // equipped, but by role 10
        {"GetEquipPackageCount(70)", "2"},
        {"GetEquipPackageCount(71)", "0"},
        {"GetEquipPackageCount(72)", "-1"},
        {"GetItemPackageSkill(70, 1)", "10,1"},
        {"GetItemPackageSkill(70, 2)", "11,2"},
        {"GetItemPackageSkill(70, 3)", "12,5"},
        {"GetItemPackageSkill(70, 0)", ""},
        {"GetItemPackageSkill(71, 1)", ""},     // an odd list reads nothing
        {"GetItemPackageSkill(71, 2)", "13,1"}, // so nothing came before
        {"GetItemPackageSkill(72, 1)", ""},
        {"GetItemPackageSkill(70, 99)", ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(text(std::string("return p.") + k.call + ";"), k.answer) << k.call;
}

TEST_F(IPackScript, TheWeaponsAmmunitionComesFromItsExtendRow)
{
    // No weapon yet: lists are empty, maxima fail.
    EXPECT_EQ(text("return p.GetWeaponAmmoEntryList();"), "");
    EXPECT_EQ(text("return p.GetWeaponAmmoType();"), "");
    EXPECT_EQ(num("return p.GetWeaponAmmoMaxNum(1);"), kFail);
    // Makes 4001 the current weapon, which the calls below use when they don't name a weapon
    // themselves.
    run("p.GetEquipWeapon(4001);");
    struct Case
    {
        const char* call;
        const char* answer;
    };
    // Types and maxima are matched by position, so both lists must have the same length. For the
    // current weapon, entry 3003 is of type 2, whose maximum is 30, and 3001 is of type 1 with 50.
    // An unknown weapon gives empty lists, but an unknown type or ammunition entry gives the
    // failure number.
    const Case cases[] = {
        {"GetWeaponAmmoEntryList()", "3001;3002;3003"},
        {"GetWeaponAmmoEntryList(4003)", "3003"},
        {"GetWeaponAmmoEntryList(5555)", ""},
        {"GetAmmoTypeEntryList(1)", "3001;3002"},
        {"GetAmmoTypeEntryList(9)", ""},
        {"GetWeaponAmmoType()", "1;2"},
        {"GetWeaponAmmoType(4003)", "2"},
        {"GetWeaponAmmoType(5555)", ""},
        {"GetWeaponAmmoMaxNum(2)", "30"},
        {"GetWeaponAmmoMaxNum(2, 4003)", "12"},
        {"GetWeaponAmmoMaxNum(3)", "-2147467259"},
        {"GetWeaponAmmoMaxNum(1, 4002)", "-2147467259"}, // counts that differ: no map
        {"GetAmmoTypeByAmmoEntryId(3003)", "2"},
        {"GetAmmoTypeByAmmoEntryId(5555)", "-2147467259"},
        {"GetAmmoMaxNumByAmmoEntryId(3003)", "30"},
        {"GetAmmoMaxNumByAmmoEntryId(3001)", "50"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(text(std::string("return p.") + k.call + ";"), k.answer) << k.call;
    // A weapon nobody wears leaves the current one.
    run("p.GetEquipWeapon(4002);");
    // The lists of 4001 are still answered, so a failed choice doesn't clear the earlier one.
    EXPECT_EQ(text("return p.GetWeaponAmmoType();"), "1;2");
}

TEST_F(IPackScript, DisplaySettingsReadTheRolesDigits)
{
    struct Case
    {
        const char* call;
        const char* answer;
    };
    // The second argument is a digit's position. Role 9 stores 11, so positions 0 and 1 both
    // answer 1.
    const Case cases[] = {
        {"GetDisplayConfig(9, 0)", "1"},  {"GetDisplayConfig(9, 1)", "1"}, {"GetDisplayConfig(10, 0)", "0"},
        {"GetDisplayConfig(10, 1)", "0"}, {"GetDisplayConfig(10, 4)", "1"}, {"GetDisplayConfig(11, 1)", "0"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(text(std::string("return p.") + k.call + ";"), k.answer) << k.call;
    // A role without a row is an error for reading and for setting alike; no default is assumed.
    EXPECT_TRUE(refused("GetDisplayConfig", argsOf(404L, 0L)));
    EXPECT_TRUE(refused("SetDisplayConfig", argsOf(404L, 0L, 1L)));
    // Unchanged: answered; the row itself is never written here.
    EXPECT_FALSE(refused("SetDisplayConfig", argsOf(9L, 0L, 1L)));
    // Asking for a different digit is refused. The stored byte is read back afterwards to show
    // that neither call on role 9 altered it.
    EXPECT_TRUE(refused("SetDisplayConfig", argsOf(9L, 0L, 0L)));
    EXPECT_EQ(packworld::row(packworld::kServerDb, "rolesvp", 9).GetByte(33), 11);
}
} // namespace

namespace
{
TEST_F(IPackScript, TheInspectedItemsSumsAndRowsAnswerAndReachTheCallback)
{
    // The sums as InitItemInfoList leaves them for an item of entry 1001.
    IPack::_tagItemDataRow& info = pack->itemInfo;
    info.ready = true;
    info.props.attrs = {{"hp", 35}, {"mp", 20}};
    info.props.extraAttrs = {{"hp", 5}};
    info.props.skills = {{7, 1}, {3, 2}};
    info.props.extraSkills = {{9, 4}};
    // The row constructor takes the address of its key, so the entry number needs a variable of
    // its own.
    const int32_t entry = 1001;
    info.tableRows["Items"] = new TBDATA::CDBRow(packworld::kGoodsDb, "Items", 0, &entry, 0);
    // The methods receive this function by name. It joins its three arguments into one text, which
    // makes an argument that wasn't passed visible as null.
    run("function Got(a, b, c) { got = \"\" + a + \"|\" + b + \"|\" + c; }");
    struct Case
    {
        const char* call;
        const char* answer;
        const char* callback; // what Got received (null: an argument not given), or nothing when not called
    };
    // The first argument picks the inspected item (0) or the compared one (1); for sums the second
    // picks base (0) or extra (1) values. So hp reads 35 as base and 5 as extra, and mp, which has
    // no extra value, reads 0. Skill lists come out in ascending order of id: 7 and 3 are stored,
    // "3,2,7,1" is returned.
    const Case cases[] = {
        {"GetItemAttribute(0, 0, \"hp\", \"Got\")", "35", "35|null|null"},
        {"GetItemAttribute(0, 1, \"hp\")", "5", nullptr},
        {"GetItemAttribute(0, 1, \"mp\")", "0", nullptr},
        {"GetItemAttribute(1, 0, \"hp\", \"Got\")", "0", "0|null|null"}, // nothing compared
        {"GetItemSkill(0, 0, 3, \"Got\")", "2", "2|null|null"},
        {"GetItemSkill(0, 1, 9)", "4", nullptr},
        {"GetItemSkillList(0, 0, \"Got\")", "3,2,7,1", "3,2,7,1|null|null"},
        {"GetItemSkillList(0, 1)", "9,4", nullptr},
        {"GetItemSkillList(1, 0)", "", nullptr},
        {"GetItemTableData(0, \"Items\", 3, \"Got\")", "Long Sword", "3|Long Sword|0"},
        {"GetItemTableData(0, \"Items\", 12)", "1", nullptr},
        {"GetItemTableData(0, \"ItemExtend\", 3, \"Got\")", "", "3||0"}, // no such row kept
        {"GetItemTableData(1, \"Items\", 3, \"Got\")", "", "3||1"},
        {"GetItemTableData(0, \"Items\", 3, \"\")", "Long Sword", nullptr},
    };
    for (const Case& k : cases)
    {
        // Reset before the call, so that a callback which isn't called leaves "none" and not the
        // text of the previous case.
        run("got = \"none\";");
        EXPECT_EQ(text(std::string("return p.") + k.call + ";"), k.answer) << k.call;
        EXPECT_EQ(text("return got;"), k.callback ? k.callback : "none") << k.call;
    }
}
} // namespace

namespace
{
TEST_F(IPackScript, InspectingAnItemSumsItAndComparesTheEquippedOneOfItsSlot)
{
    // The compared item is taken from the equipped list, so that list has to be read before an
    // item is inspected.
    run("p.InitEquipList(\"9\");");
    // The short sword: no sums of its own; the long sword of its slot is
    // compared, every pair of it counted as base.
    EXPECT_EQ(num("return p.InitItemInfoList(\"9\", \"-1\", 1004, 0, 1, 0);"), 0);
    EXPECT_EQ(num("return p.GetItemAttribute(0, 0, \"hp\");"), 0);
    EXPECT_EQ(num("return p.GetItemAttribute(1, 0, \"hp\");"), 30);
    EXPECT_EQ(text("return p.GetItemTableData(1, \"Items\", 3);"), "Long Sword");
    EXPECT_EQ(text("return p.GetItemTableData(0, \"Items\", 3);"), "Short Sword");
    // The long sword by its serial, extra parts admitted.
    run("p.InitItemInfoList(\"9\", \"201\", 0, -1, 1, 0);");
    EXPECT_EQ(num("return p.GetItemAttribute(0, 0, \"hp\");"), 30);
    EXPECT_EQ(num("return p.GetItemAttribute(0, 1, \"hp\");"), 5);
    EXPECT_EQ(num("return p.GetItemAttribute(0, 0, \"mp\");"), 20);
    EXPECT_EQ(text("return p.GetItemSkillList(0, 0);"), "3,2,7,1");
    EXPECT_EQ(text("return p.GetItemSkillList(0, 1);"), "9,4");
    EXPECT_EQ(num("return p.GetItemSkill(0, 1, 9);"), 4);
}

TEST_F(IPackScript, BoundObjectsHearPackChangesAndLostNamesAreDropped)
{
    // Names are resolved through the page's FindBindObj, which answers null for "gone". "bag" is
    // registered twice under key 4 to test duplicates, and "bar" under two keys to show that they
    // are kept apart.
    run("bag = new Item { var seen = \"\"; function OnPackDataChange(k, x) { seen = seen + k + \":\" + x + \";\"; } };"
        "bar = new Item { var seen = \"\"; function OnPackDataChange(k, x) { seen = seen + k + \":\" + x + \";\"; } };"
        "q = new IPack { function FindBindObj(name) { if (name == \"bag\") return bag; "
        "if (name == \"bar\") return bar; return null; } };"
        "q.RegisterBindingArticle(\"bag\", 4); q.RegisterBindingArticle(\"bag\", 4);"
        "q.RegisterBindingArticle(\"gone\", 4); q.RegisterBindingArticle(\"bar\", 4);"
        "q.RegisterBindingArticle(\"bar\", 6);");
    IPack* q = object<IPack>("q");
    ASSERT_NE(q, nullptr);
    // Registration keeps the order, stores a repeated name once and doesn't check that the name
    // can be resolved, so "gone" is still listed.
    EXPECT_EQ(q->bindings[4], (std::list<std::string>{"bag", "gone", "bar"}));
    // The change for key 4 reaches both objects once. Key 5 has no bindings, so its change is
    // heard by nobody.
    run("q.OnPackDataChange(4, \"x\"); q.OnPackDataChange(5, \"y\");");
    EXPECT_EQ(text("return bag.seen;"), "4:x;");
    EXPECT_EQ(text("return bar.seen;"), "4:x;");
    // The name that couldn't be resolved was removed while key 4 was being served, and the object
    // registered after it was still called.
    EXPECT_EQ(q->bindings[4], (std::list<std::string>{"bag", "bar"}));
    run("q.OnPackDataChange(6, \"z\");");
    EXPECT_EQ(text("return bar.seen;"), "4:x;6:z;");
    EXPECT_EQ(text("return bag.seen;"), "4:x;");
}

TEST_F(IPackScript, SavesTakeATableOrWithFourArgumentsASelectText)
{
    namespace fs = std::filesystem;
    // Files left by an earlier pass in the same folder would let the row counts and the check for
    // a missing file give false results.
    for (const char* name : {"_-5_k_g_goods.mdb.sav", "_7_k_g_goods.mdb.sav", "_8_k_g_goods.mdb.sav"})
        fs::remove(packworld::root() + name);
    // The count of a save file: its first four bytes, little-endian.
    auto rowsIn = [](const std::string& name) -> long
    {
        const std::string path = packworld::root() + name;
        if (!fs::exists(path) || fs::file_size(path) < 4)
            return -1;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        unsigned char head[4] = {};
        const size_t n = std::fread(head, 1, 4, f);
        std::fclose(f);
        // The top byte is made unsigned before the shift, because shifting a value of 128 or more
        // by 24 would overflow a signed int.
        return n == 4 ? long(head[0] | head[1] << 8 | head[2] << 16 | uint32_t(head[3]) << 24) : -1;
    };
    EXPECT_EQ(num("return p.SaveTableToFile(-5, \"k_g_goods.mdb\", \"ItemPackage\");"), 1);
    EXPECT_EQ(rowsIn("_-5_k_g_goods.mdb.sav"), 2);
    // The select text limits what is saved: the file holds the one row with id 9 instead of the
    // whole table.
    EXPECT_EQ(num("return p.SaveTableToFile(7, \"k_g_goods.mdb\", \"Items\", \"SELECT * FROM Items WHERE id=9\");"),
              1);
    EXPECT_EQ(rowsIn("_7_k_g_goods.mdb.sav"), 1);
    // With a fifth argument of 1 the call still answers 1 but writes no file, so the return value
    // alone doesn't prove that a save took place.
    EXPECT_EQ(num("return p.SaveTableToFile(8, \"k_g_goods.mdb\", \"Items\", \"SELECT * FROM Items\", 1);"), 1);
    EXPECT_FALSE(fs::exists(packworld::root() + "_8_k_g_goods.mdb.sav"));
    // Reads back the file saved above under number 7, so it must come after that save. The row
    // with id 9 must still read the same afterwards.
    EXPECT_EQ(num("return p.LoadFileToTable(7, \"k_g_goods.mdb\", 0);"), 1);
    EXPECT_EQ(text("return p.GetItemData(9, \"name\");"), "Blue Potion");
    EXPECT_EQ(num("return p.SaveTable(0);"), 1);
}
} // namespace

namespace
{
TEST_F(IPackScript, RecordMethodsReadTheirKeysAsTextAndAnswerNeutrallyWithoutRows)
{
    struct Case
    {
        const char* call;
        const char* answer;
    };
    // The answer for "nothing found" differs by method: an empty text for most, -1 for an auction
    // and the failure number for a shortcut menu. An item whose gem block is empty gives three
    // zeros, which is distinct from an item without a block.
    const Case cases[] = {
        {"GetSlotItemData(\"103\")", "0,0,0"}, // an empty gem block
        {"GetSlotItemData(103)", "0,0,0"},
        {"GetSlotItemData(\"101\")", ""},      // no block at all
        {"GetSlotItemData()", ""},
        {"GetMailAttachInfo(\"404\", 1)", ""},
        {"GetAuctionInfo(\"404\")", "-1"},
        {"GetAuctionInfo(\"404\", \"Auction\")", "-1"},
        {"ResetShortcutMenu(\"404\")", "-2147467259"},
        {"GetShortcutData()", ""},
        {"GetShortcutData(1)", ""},
        {"TrimPackItem(\"9\", 1)", ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(text(std::string("return p.") + k.call + ";"), k.answer) << k.call;
}
} // namespace
