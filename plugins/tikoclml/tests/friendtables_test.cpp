// The local friend and message tables: the running numbers of the two
// boxes, the sender rules read from the friend list, and the friend part's
// rows of "FriendDT" written from the friend list and removed again.
#include <gtest/gtest.h>

#include "friendsysfriendpart.h"
#include "friendtestdb.h"

using namespace friendtables;

namespace
{
class FriendTables : public testing::Test
{
protected:
    void SetUp() override { friendtestdb::define(); }
};

TEST_F(FriendTables, RunningNumbersSkipRowsThatExist)
{
    // MsgChatReceive holds 1 to 3, MsgRequestNew holds 2. The numbers are the
    // process's: other tests of this program may have taken some already.
    const int32_t first = NextMsgChatReceiveKey();
    EXPECT_GE(first, 4);
    EXPECT_EQ(NextMsgChatReceiveKey(), first + 1);
    xref<TBDATA::CDBRow> taken = OpenKeyRow(kUiDb, kMsgChatReceive, first + 2, true);
    ASSERT_TRUE(taken->IsValid());
    EXPECT_EQ(NextMsgChatReceiveKey(), first + 3);
    // Each box counts on its own, and skips its own rows.
    const int32_t request = NextMsgRequestNewKey();
    const int32_t nextRequest = NextMsgRequestNewKey();
    EXPECT_NE(request, 2);
    EXPECT_NE(nextRequest, 2);
    EXPECT_GT(nextRequest, request);
    if (request == 1)
    {
        EXPECT_EQ(nextRequest, 3);
    }
}

TEST_F(FriendTables, SenderRules)
{
    EXPECT_TRUE(BlocksSenderId(501));   // relation 2
    EXPECT_FALSE(BlocksSenderId(502));  // relation 2 but removed
    EXPECT_FALSE(BlocksSenderId(999));  // another relation
    EXPECT_FALSE(BlocksSenderId(4242)); // unknown
    EXPECT_TRUE(BlocksSenderName("blocked"));
    EXPECT_FALSE(BlocksSenderName("gone"));
    EXPECT_FALSE(BlocksSenderName("nobody"));
    EXPECT_FALSE(BlocksSenderName(nullptr));
    EXPECT_FALSE(OpenFriendByName("nobody", false)->IsValid()); // looking creates nothing
}

TEST_F(FriendTables, FriendPartWritesListsAndRemovesFriends)
{
    friendtestdb::Notices notices(kServerDb, kFriendDT);
    script::VREFT<Item> collector = friendtestdb::recordingOwner();
    FriendSysFriendPart part;
    part.SetJidCollector(collector.get());

    part.WriteSimpleFriendDt("ann", "701", "1", 3, 44);
    part.WriteSimpleFriendDt("ann", "701", "0", 3, 45);
    ASSERT_EQ(part.rows().size(), 1u);
    xref<TBDATA::CDBRow> ann = OpenFriendByName("ann", false);
    ASSERT_TRUE(ann->IsValid());
    EXPECT_EQ(ann->GetInt(fdState), 0);
    EXPECT_EQ(ann->GetInt(fdRelation), 3);
    EXPECT_EQ(ann->GetInt(fdUserId), 701);
    EXPECT_EQ(ann->GetInt(fdInfo), 45);
    EXPECT_EQ(ann->GetInt(fdDetail), 0);
    EXPECT_EQ(ann->GetInt(fdMark), -1);
    EXPECT_STREQ(ann->GetString(fdNote), "");
    EXPECT_EQ(ann->GetInt(fdDelete), 0);
    EXPECT_EQ(friendtestdb::calls(collector.get()), "AddMap(ann,701);AddMap(ann,701);");

    // A nickname the list does not hold is not removed, even with a row.
    part.RemoveFriend("blocked");
    EXPECT_EQ(OpenFriendByName("blocked", false)->GetInt(fdDelete), 0);

    part.WriteSimpleFriendDt("bob", "702", "1", 1, 0);
    ASSERT_EQ(part.rows().size(), 2u);
    const int annNotices = notices.updates[0];
    part.RemoveFriend("ann");
    EXPECT_EQ(ann->GetInt(fdDelete), 1);
    ASSERT_EQ(part.rows().size(), 1u);
    EXPECT_STREQ(part.rows()[0]->GetString(fdNickname), "bob");
    // Text keys read as 0 through GetInt: every FriendDT notice counts there.
    EXPECT_EQ(notices.updates[0], annNotices + 1);

    part.ClearData();
    EXPECT_TRUE(part.rows().empty());
    EXPECT_TRUE(OpenFriendByName("bob", false)->IsValid()); // the rows stay
}
} // namespace
