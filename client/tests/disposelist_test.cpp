// Key sequences loaded from keydef and handed to input users: table order
// and repairs, the users' type, enabled flag and forbidden keys, the
// exclusive user, destroyed users, a missing table and the listener's
// long-press refresh.
#include <gtest/gtest.h>

#include <vector>

#include "gamecolumns.h"
#include "gamelib/keyinput/disposelist.h"
#include "winheadless.h"
#include "wintime.h"

namespace
{
using gamecolumns::columns;
using gamecolumns::kText;
using tbdatafixture::TableBuilder;

// Feeds key presses to a DisposeList loaded from a made-up key table and checks which sequence
// numbers reach which users. defineKeyTables() registers the tables once for the process, and the
// fixture then takes over the clock. Press() builds one frame of input from the keys held before
// and now and hands it with the user records to DisposeKeyList, and a KeyUser notes the numbers
// that come back through its script call. Init() has to come before the first Press(), and the
// order of the presses matters because the held keys carry over from frame to frame.
const char kDb[] = "kseqtest.mdb";
// Has a keydef table without rows, which is a different case from a database that was not defined
// at all.
const char kEmptyDb[] = "kseqempty.mdb";

void defineKeyTables()
{
    // The fake store is shared, so the tables are put in once and serve all tests of the fixture.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // keydef: key text, timing text, priority, block time, number, -, -,
                       // long-press time.
                       TableBuilder keydef(columns(8, {{0, kText}, {1, kText}}));
                       keydef.row()
                           .text(0, "0a")
                           .text(1, "")
                           .set(2, int32_t(0))
                           .set(3, int32_t(100))
                           .set(4, int32_t(101))
                           .set(7, int32_t(0));
                       // The one row with two steps, a timing text and a long-press time of its
                       // own; the loading test reads its windows and its 450 back.
                       keydef.row()
                           .text(0, "1a/2a")
                           .text(1, "300#200")
                           .set(2, int32_t(0))
                           .set(3, int32_t(100))
                           .set(4, int32_t(102))
                           .set(7, int32_t(450));
                       keydef.row()
                           .text(0, "5a")
                           .text(1, "")
                           .set(2, int32_t(0))
                           .set(3, int32_t(100))
                           .set(4, int32_t(105))
                           .set(7, int32_t(0));
                       TableBuilder none(columns(8, {{0, kText}, {1, kText}}));
                       tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
                       ASSERT_NE(store, nullptr);
                       store->tables.emplace(std::make_pair(std::string(kDb), std::string("keydef")), keydef);
                       store->tables.emplace(std::make_pair(std::string(kEmptyDb), std::string("keydef")),
                                             none);
                       CDBSetInterface* set = TBDATA::GetDBSetInterface();
                       for (const char* db : {kDb, kEmptyDb})
                       {
                           tbdatafixture::defineDatabase(db);
                           // Column 4 holds the sequence number. Making it the row key is what
                           // lets a row be looked up by a number such as 105.
                           set->SetRowKey(db, "keydef", 4, DBUSETYPE_BUF);
                       }
                   });
}

// An item that records the sequence numbers it is given.
class KeyUser : public Item
{
public:
    // Catches the one call that delivers a sequence and leaves every other call to Item, so the
    // user otherwise behaves as a plain item.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::CHashString::hascord("CallGameKey"))
        {
            // A call without an argument is noted as -1, which would show up as a wrong entry
            // instead of being lost.
            got.push_back(args[0] ? args[0]->to_long() : -1);
            return script::CFUNRESULT(script::CFUN_OK);
        }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<long> got;
};

// The forbidden keys are a bit mask by key number: 1u << 5 bars key 5. The record holds the user
// through a counted reference, so a user that was destroyed can still be asked about its state.
InputUser Record(KeyUser* u, int type, bool enabled = true, uint32_t forbidden = 0)
{
    InputUser r;
    r.user = script::VREFT<Item>(u);
    r.type = type;
    r.enabled = enabled;
    r.forbiddenKeys = forbidden;
    r.className = "KeyUser";
    return r;
}

class DisposeListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defineKeyTables();
        platform_win::UseFakeClock(50000);
    }
    void TearDown() override { platform_win::UseRealClock(); }

    // Presses the function keys in keys (all others up) and runs a frame.
    void Press(DisposeList& list, std::initializer_list<int> keys, const std::vector<InputUser>& users,
               const InputUser& exclusive = InputUser())
    {
        // Each frame comes 20 ms after the last, so two presses do not fall on the same time.
        platform_win::AdvanceClock(20);
        InputUpdate u;
        for (int k : keys)
            u.pressed |= 1u << k;
        u.held = u.pressed;
        // Must be worked out before m_held is overwritten. After Press({0}), a Press({}) has bit 0
        // in m_held and not in held, so key 0 counts as released.
        u.released = m_held & ~u.held;
        m_held = u.held;
        // A key that is down gets the current time on each call, so keeping it down over two calls
        // moves its press time forward.
        for (int k = 0; k < kFunctionKeyCount; ++k)
            m_times[k] = (u.held >> k) & 1 ? timeGetTime() : 0;
        u.pressTimes = m_times;
        // The update points at the caller's list and at the fixture's times, so both have to live
        // until DisposeKeyList returns.
        u.users = &users;
        u.exclusive = exclusive;
        list.DisposeKeyList(u);
    }

    uint32_t m_held = 0;
    uint32_t m_times[kFunctionKeyCount] = {};
};

TEST_F(DisposeListTest, LoadsTheRowsInTableOrderWithRepairs)
{
    DisposeList list;
    list.Init(30, kDb, 7); // a bad type counts as 0
    EXPECT_EQ(list.type(), 0u);
    const std::vector<KeySequence>& s = list.sequences();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].number, 101);
    EXPECT_EQ(s[0].longTime, 300u); // 0 means 300
    EXPECT_EQ(s[0].blockTime, 100);
    EXPECT_EQ(s[0].chordWindow, 30u);
    EXPECT_EQ(s[1].number, 102);
    EXPECT_EQ(s[1].longTime, 450u);
    // The second window is not the raw 200 of the text: "300#200" is loaded as 300 and 700.
    EXPECT_EQ(s[1].windows, (std::vector<int>{300, 700}));
    EXPECT_EQ(s[2].number, 105);
}

TEST_F(DisposeListTest, SequencesReachEnabledLiveUsersOfTheTypeWhoseKeysAreAllowed)
{
    DisposeList list;
    list.Init(30, kDb, 1);
    script::VREFT<KeyUser> a(new KeyUser), b(new KeyUser), off(new KeyUser), other(new KeyUser),
        barred(new KeyUser), gone(new KeyUser);
    // Each record but the first differs in one thing: switched off, another type, key 5 barred,
    // destroyed, and key 7 barred. No sequence uses key 7, so the last user still gets everything.
    const std::vector<InputUser> users = {Record(a.get(), 1),     Record(off.get(), 1, false),
                                          Record(other.get(), 0), Record(barred.get(), 1, true, 1u << 5),
                                          Record(gone.get(), 1),  Record(b.get(), 1, true, 1u << 7)};
    gone->del(); // destroyed without being removed: skipped
    EXPECT_FALSE(a->isDestroyed());
    EXPECT_TRUE(gone->isDestroyed());
    EXPECT_NE(users[0].live(), nullptr);
    Press(list, {0}, users);
    // Lets key 0 up before key 5 goes down, so that the two sequences are pressed apart.
    Press(list, {}, users);
    Press(list, {5}, users);
    EXPECT_EQ(a->got, (std::vector<long>{101, 105}));
    EXPECT_EQ(b->got, (std::vector<long>{101, 105}));
    EXPECT_TRUE(off->got.empty());
    EXPECT_TRUE(other->got.empty());
    // Only the sequence that uses the barred key is held back; 101 on key 0 still arrives.
    EXPECT_EQ(barred->got, std::vector<long>{101});
    EXPECT_TRUE(gone->got.empty());
}

TEST_F(DisposeListTest, ExclusiveUserOfTheTypeTakesEverything)
{
    DisposeList list;
    list.Init(30, kDb, 0);
    script::VREFT<KeyUser> normal(new KeyUser), only(new KeyUser);
    const std::vector<InputUser> users = {Record(normal.get(), 0)};
    // Its own forbidden keys do not apply to the exclusive user.
    Press(list, {0}, users, Record(only.get(), 0, true, 1u << 0));
    EXPECT_EQ(only->got, std::vector<long>{101});
    EXPECT_TRUE(normal->got.empty());
    // Exclusive for another type: nobody of this type gets anything.
    Press(list, {}, users);
    // The exclusive user has type 2 and the list type 0. The normal user matches the list and is
    // passed over all the same.
    Press(list, {5}, users, Record(only.get(), 2));
    EXPECT_EQ(only->got, std::vector<long>{101});
    EXPECT_TRUE(normal->got.empty());
}

TEST_F(DisposeListTest, EmptyOrMissingKeyTableFiresNothing)
{
    script::VREFT<KeyUser> a(new KeyUser);
    const std::vector<InputUser> users = {Record(a.get(), 0)};
    for (const char* db : {kEmptyDb, "kseqmissing.mdb", ""})
    {
        DisposeList list;
        list.Init(30, db, 0);
        EXPECT_TRUE(list.sequences().empty()) << db;
        Press(list, {0, 1, 5}, users);
        // Leaves no key held, so the next list does not start with releases from this one.
        Press(list, {}, users);
    }
    EXPECT_TRUE(a->got.empty());
}

TEST_F(DisposeListTest, ChangedRowRefreshesTheLongPressTime)
{
    DisposeList list;
    list.Init(30, kDb, 0);
    int32_t key = 105; // long-press time 0
    TBDATA::CDBRow row(kDb, "keydef", 4, &key, 0);
    ASSERT_TRUE(row.IsValid());
    // Spoils the loaded value, so the 0 found below can only have come from the handler reading
    // the row.
    list.matcher().sequences()[2].longTime = 999;
    list.OnKeyDefineChanged(&row);
    EXPECT_EQ(list.sequences()[2].longTime, 0u); // not replaced by 300 here
    // Just the sequence with the row's number is refreshed; the first one keeps the value it got
    // on loading.
    EXPECT_EQ(list.sequences()[0].longTime, 300u);
}
} // namespace
