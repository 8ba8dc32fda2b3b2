// Replay reports to the saver, and the script members of the tree level:
// calls from gml, refused assignments.
#include <gtest/gtest.h>

#include <string>

#include "unititem.h"

using namespace itemtest;

namespace
{
// What a saver received: the member, the reporting item and, for
// save_Fun, the call record as it read it during the call.
struct Report
{
    std::string member;
    Item* item;
    std::string fun;
    // Whether the item still had its variable "v" when the report came in, which shows if the
    // report ran before the variables were cleared.
    bool hadVariable;
};

class ReplayTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        saver = unit(windowB.get(), "saver");
        saver->onCall = [this](Unit&, int id, const script::Argument& args)
        {
            // Turns the three saver ids back into names for the reports. For any other id the
            // callback returns false and records nothing.
            const char* member = id == script::idOf("save_Object") ? "save_Object"
                                 : id == script::idOf("save_Del")  ? "save_Del"
                                 : id == script::idOf("save_Fun")  ? "save_Fun"
                                                                   : nullptr;
            if (!member)
                return false;
            Item* item = dynamic_cast<Item*>(args[0]);
            // The null test guards getVar, since the cast gives null when the first argument is
            // not an Item.
            Report r{member, item, "", item && item->getVar("v")};
            if (args[1])
            {
                // Kept beyond the call so that a test can try the handle again afterwards.
                handle = args[1]->to_long();
                // The record has to be read here, while the call runs, because the handle stops
                // resolving afterwards. The data is copied by its length, so zero bytes inside it
                // survive.
                if (const SaveFunRecord* rec = ItemSaveRecord::getFunRecord(handle))
                    r.fun = std::to_string(rec->id) + ":" + std::string(rec->data, rec->length) + ":" +
                            std::to_string(rec->kind);
            }
            reports.push_back(r);
            return true;
        };
    }
    void TearDown() override
    {
        // Unregistered before the base teardown, so that items still flagged have no saver to
        // report to while the tree goes down.
        ItemSaveRecord::setRecordMange(nullptr);
        UnitTest::TearDown();
    }

    Unit* saver = nullptr;
    std::vector<Report> reports;
    long handle = 0;
};
} // namespace

TEST_F(ReplayTest, SaveRecordReportsAtOnceWhenASaverIsRegistered)
{
    ItemSaveRecord::setRecordMange(saver);
    Unit* u = unit(windowA.get(), "u");
    u->save_Record(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].member, "save_Object");
    EXPECT_EQ(reports[0].item, u);
    EXPECT_TRUE(u->save_isSaveRcord());
    u->save_Record(0);
    EXPECT_FALSE(u->save_isSaveRcord());
    // A saver is still registered, so the cleared flag alone is what keeps this deletion silent.
    u->del();
    EXPECT_EQ(reports.size(), 1u) << "a cleared flag reports nothing";
}

TEST_F(ReplayTest, WithoutASaverOnlyTheFlagIsSetAndALaterDeletionIsReported)
{
    Unit* u = unit(windowA.get(), "u");
    // Gives the callback something to look for when the deletion is reported.
    u->setVar("v", "1");
    u->save_Record(1);
    EXPECT_TRUE(u->save_isSaveRcord());
    EXPECT_TRUE(reports.empty());
    // Registering late does not make up for the missed save_Object: the deletion below is the
    // first and sole report.
    ItemSaveRecord::setRecordMange(saver);
    EXPECT_TRUE(u->del());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].member, "save_Del");
    EXPECT_EQ(reports[0].item, u);
    EXPECT_TRUE(reports[0].hadVariable) << "reported before the variables go";
}

TEST_F(ReplayTest, ADeletedSaverIsForgotten)
{
    ItemSaveRecord::setRecordMange(saver);
    EXPECT_EQ(ItemSaveRecord::getRecordMange(), saver);
    saver->del();
    EXPECT_EQ(ItemSaveRecord::getRecordMange(), nullptr);
    Unit* u = unit(windowA.get(), "u");
    u->save_Record(1);
    EXPECT_TRUE(reports.empty());
    // Only an active item becomes the saver.
    ItemSaveRecord::setRecordMange(saver);
    EXPECT_EQ(ItemSaveRecord::getRecordMange(), nullptr);
}

TEST_F(ReplayTest, SaveFunsHandleResolvesDuringTheCallAndNotAfter)
{
    ItemSaveRecord::setRecordMange(saver);
    Unit* u = unit(windowA.get(), "u");
    // Seven bytes with a zero in the middle: 4 for "move", 1 for the zero and 2 for "xy". The
    // length is passed separately because a string function would stop at 4.
    const char payload[] = "move\0xy";
    u->save_Fun(42, payload, 7, 1);
    EXPECT_TRUE(reports.empty()) << "the flag is clear";
    u->save_Record(1);
    // save_Record has just reported save_Object, which must not count among the reports checked
    // next.
    reports.clear();
    u->save_Fun(42, payload, 7, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].member, "save_Fun");
    // The length 12 is 3 for "42:", 7 for the payload and 2 for ":1". Without it the expected
    // string would end at the zero byte.
    EXPECT_EQ(reports[0].fun, std::string("42:move\0xy:1", 12));
    EXPECT_NE(handle, 0);
    EXPECT_EQ(ItemSaveRecord::getFunRecord(handle), nullptr);
    // Numbers that were never handed out resolve to nothing.
    for (long other : {0L, -1L, handle + 1, static_cast<long>(reinterpret_cast<intptr_t>(payload))})
        EXPECT_EQ(ItemSaveRecord::getFunRecord(other), nullptr) << other;
}

namespace
{
class MembersTest : public UnitTest
{
};
} // namespace

TEST_F(MembersTest, DelAllSubByNameDeletesEveryChildOfTheNameOrAtMostTheCount)
{
    Unit* parent = unit(windowA.get(), "parent");
    std::vector<Unit*> named;
    for (int i = 0; i < 4; ++i)
        named.push_back(unit(parent, "n", "box"));
    // "boxer" contains "box" but has to survive delAllSubByName('box'), which compares the whole
    // name.
    Unit* other = unit(parent, "other", "boxer");
    // The count of 2 takes the first two matches in the order they were added; the later call
    // without a count takes all that remain.
    parent->lml("delAllSubByName('box', 2);");
    EXPECT_TRUE(named[0]->isDestroyed());
    EXPECT_TRUE(named[1]->isDestroyed());
    EXPECT_TRUE(named[2]->isActive());
    parent->lml("delAllSubByName('box');");
    EXPECT_TRUE(named[2]->isDestroyed());
    EXPECT_TRUE(named[3]->isDestroyed());
    EXPECT_TRUE(other->isActive());
    // This variant matches a part of the name: "oxe" lies inside "boxer".
    parent->lml("delAllSubBySubName('oxe');");
    EXPECT_TRUE(other->isDestroyed());
}

TEST_F(MembersTest, AssigningToACallMemberIsRefusedAndChangesNothing)
{
    Unit* u = unit(windowA.get(), "u");
    u->enableUpdate(1);
    u->lml("this.enableUpdate = 2;");
    // A refused assignment must leave no trace: the setting stays 1, one message box appears, and
    // no variable of that name is created to hide the call.
    EXPECT_EQ(u->getEnableUpdate(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "enableUpdate 语句必须使用函数调用方式，不能直接赋值\n 正确写法 enableUpdate(2)");
    EXPECT_FALSE(u->getVar("enableUpdate"));
    u->lml("this.checkUpdateSpeed = 1;");
    EXPECT_FALSE(u->getCheckUpdateDelay());
    EXPECT_EQ(boxes.size(), 2u);
    // A plain variable is still a variable.
    u->lml("this.speed = 3;");
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(MembersTest, EnableUpdateAndCheckUpdateSpeedFromGml)
{
    Unit* u = unit(windowA.get(), "u");
    u->lml("enableUpdate(0);");
    EXPECT_EQ(u->getEnableUpdate(), 0);
    // Of the two arguments tried here, 3 switches the delay check on and 2 switches it off again.
    u->lml("checkUpdateSpeed(3);");
    EXPECT_TRUE(u->getCheckUpdateDelay());
    u->lml("checkUpdateSpeed(2);");
    EXPECT_FALSE(u->getCheckUpdateDelay());
    // From C++ through the same table.
    EXPECT_TRUE(u->fun("enableUpdate", script::ARGS(2L)).IsCall());
    EXPECT_EQ(u->getEnableUpdate(), 2);
    // IsCall tells that the name was found as a call member, even where the test checks no further
    // effect.
    EXPECT_TRUE(u->fun("SystemSleep", script::ARGS(0L)).IsCall());
    EXPECT_TRUE(u->fun("appendString", script::Argument()).IsCall());
    // Calling these members is the accepted form, so none of the lines above may raise the message
    // box that an assignment does.
    EXPECT_TRUE(boxes.empty());
}
