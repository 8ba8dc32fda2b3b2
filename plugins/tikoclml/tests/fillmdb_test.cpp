// Table records into the local database: the part's dispatch to its
// fillers, the field writer's types, pseudo-fields and refusals (with its
// "err" box), the script row writer, the family mark clearing, the friend,
// war-team and family fillers with their owner notices, and a notice that
// deletes the part while it runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "friendsysfillmdbpart.h"
#include "friendsysfriendpart.h"
#include "friendtestdb.h"
#include "scrivomembers.h"
#include "subfmparts.h"
#include "system.h"
#include "winmsgbox.h"

using namespace friendtables;
using friendtestdb::serverRow;

namespace
{
constexpr int32_t kOwn = 777;
constexpr int32_t kOther = 778;

class FillMdb : public testing::Test
{
protected:
    void SetUp() override
    {
        friendtestdb::define();
        m_oldHook = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                boxes.push_back(std::string(call.caption) + "|" + std::string(call.text));
                return IDOK;
            });
        owner = friendtestdb::recordingOwner();
        part = std::make_unique<FriendSysFillMdbPart>();
        part->SetFriendPart(&friends);
        part->SetJidAndNkName("777@chat", "me");
        part->SetFriendSys(owner.get());
    }
    void TearDown() override
    {
        part.reset();
        platform_win::SetMessageBoxHook(m_oldHook);
    }

    std::string calls() { return friendtestdb::calls(owner.get()); }
    SubFMWarTeamPart* warTeams() { return static_cast<SubFMWarTeamPart*>(part->fillers()[0]); }
    SubFMFamilyPart* families() { return static_cast<SubFMFamilyPart*>(part->fillers()[2]); }

    std::vector<std::string> boxes;
    script::VREFT<Item> owner;
    FriendSysFriendPart friends;
    std::unique_ptr<FriendSysFillMdbPart> part;

private:
    platform_win::MessageBoxHook m_oldHook;
};

TEST_F(FillMdb, PartWiresItsFillersInOrder)
{
    ASSERT_EQ(part->fillers().size(), 3u);
    EXPECT_NE(dynamic_cast<SubFMWarTeamPart*>(part->fillers()[0]), nullptr);
    EXPECT_NE(dynamic_cast<SubFMFriendPart*>(part->fillers()[1]), nullptr);
    EXPECT_NE(dynamic_cast<SubFMFamilyPart*>(part->fillers()[2]), nullptr);
    for (SubFillMdbInterface* filler : part->fillers())
    {
        EXPECT_EQ(filler->userId(), kOwn);
        EXPECT_EQ(filler->nickname(), "me");
    }
    // A missing argument keeps its field; a jid without a number gives 0.
    part->SetJidAndNkName(nullptr, "other");
    EXPECT_EQ(part->fillers()[1]->userId(), kOwn);
    EXPECT_EQ(part->fillers()[1]->nickname(), "other");
    part->SetJidAndNkName("  -12abc", nullptr);
    EXPECT_EQ(part->fillers()[1]->userId(), -12);
    part->SetJidAndNkName("chat", nullptr);
    EXPECT_EQ(part->fillers()[1]->userId(), 0);
}

TEST_F(FillMdb, RecordsTooShortOrOfUnknownTablesChangeNothing)
{
    friendtestdb::Notices teams(kServerDb, "jiveWarTeamINI");
    part->FillMdb(nullptr);
    part->FillMdb("jiveRoster");
    part->FillMdb("jiveRoster,6");
    part->FillMdb("jiveConsortiaINI,0"); // two pieces: no key to read
    part->FillMdb("nosuchtable,0,10,6,5");
    part->FillMdb("");
    EXPECT_TRUE(friends.rows().empty());
    EXPECT_TRUE(warTeams()->teams().empty());
    EXPECT_TRUE(families()->families().empty());
    EXPECT_TRUE(teams.updates.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(calls(), "");
}

TEST_F(FillMdb, SampleRecordWritesAWarTeam)
{
    friendtestdb::Notices teams(kServerDb, "jiveWarTeamINI");
    part->FillMdb(FriendSysFillMdbPart::SampleRecord());
    xref<TBDATA::CDBRow> team = serverRow("jiveWarTeamINI", 10);
    ASSERT_TRUE(team->IsValid());
    EXPECT_STREQ(team->GetString(2), "测试战队");
    EXPECT_EQ(team->GetInt(6), 100);
    EXPECT_EQ(team->GetInt(10), 2);
    EXPECT_EQ(team->GetInt(11), 20);
    EXPECT_EQ(team->GetInt(14), 200);
    EXPECT_EQ(teams.updates[10], 1);
    EXPECT_EQ(warTeams()->teams().size(), 1u);
    EXPECT_TRUE(boxes.empty());

    // An odd trailing field number changes nothing but still announces.
    part->FillMdb("jiveWarTeamINI,0,10,2");
    EXPECT_STREQ(team->GetString(2), "测试战队");
    EXPECT_EQ(teams.updates[10], 2);
}

TEST_F(FillMdb, FieldWriterTypesAndRefusals)
{
    friendtestdb::Notices teams(kServerDb, "jiveWarTeamINI");
    xref<TBDATA::CDBRow> team = friendtables::OpenKeyRow(kServerDb, "jiveWarTeamINI", 11, true);
    ASSERT_TRUE(team->IsValid());
    // -5 is skipped; "abc" is column 0, the key, which the database refuses;
    // column 2 is an escaped text, 15 a 64-bit column; 7 (single), 8
    // (double) and 40 (no such column) are reported, and the pairs after
    // them still written.
    part->FillMdb("jiveWarTeamINI,0,11,-5,9,abc,12,2, %Gx%B1%H,7,1.5,15,-9000000000,8,2.5,40,1,6,66");
    EXPECT_EQ(team->GetInt(0), 11);
    EXPECT_STREQ(team->GetString(2), "<x 1>");
    EXPECT_EQ(team->GetInt64(15), -9000000000LL);
    EXPECT_EQ(team->GetInt(6), 66);
    EXPECT_EQ(team->GetInt(9), 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "err|datatype not support db k_g_server.mdb,tb jiveWarTeamINI,filed 7, type 2",
                         "err|datatype not support db k_g_server.mdb,tb jiveWarTeamINI,filed 8, type 7",
                         "err|datatype not support db k_g_server.mdb,tb jiveWarTeamINI,filed 40, type 0",
                     }));
    EXPECT_EQ(teams.updates[11], 1);
}

TEST_F(FillMdb, WriteRowIntoAScriptsRow)
{
    friendtestdb::Notices members(kServerDb, "jiveConsortia");
    xref<TBDATA::CDBRow> row = friendtables::OpenKeyRow(kServerDb, "jiveConsortia", 40, true);
    ASSERT_TRUE(row->IsValid());
    WriteRow("x,3,5", row);
    EXPECT_EQ(row->GetInt(3), 5);
    EXPECT_EQ(members.updates[40], 1);
    // Pseudo-fields have no map here; the row is still announced.
    WriteRow("x,1000,9,1001,9", row);
    EXPECT_EQ(row->GetInt(15), 0);
    EXPECT_EQ(row->GetInt(14), 0);
    EXPECT_EQ(members.updates[40], 2);

    // No text, no row, a row never opened: nothing, not even a notice.
    WriteRow(nullptr, row);
    WriteRow("x,3,6", xref<TBDATA::CDBRow>());
    WriteRow("x,3,6", xref<TBDATA::CDBRow>(new TBDATA::CDBRow()));
    WriteRow("", row); // one piece: no pair, but a notice
    EXPECT_EQ(row->GetInt(3), 5);
    EXPECT_EQ(members.updates[40], 3);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FillMdb, FamilyMarksAndTheirClearing)
{
    friendtestdb::Notices familyRows(kServerDb, "jiveConsortiaINI");
    part->FillMdb("jiveConsortiaINI,0,5,1010,1,1011,2,1012,3,4,9");
    xref<TBDATA::CDBRow> five = serverRow("jiveConsortiaINI", 5);
    xref<TBDATA::CDBRow> six = serverRow("jiveConsortiaINI", 6);
    EXPECT_EQ(five->GetInt(30), 1);
    EXPECT_EQ(five->GetInt(31), 2);
    EXPECT_EQ(five->GetInt(4), 9);
    EXPECT_TRUE(boxes.empty()); // 1012 has no mapping: skipped, not reported

    part->ClearTGInviteList();
    EXPECT_EQ(five->GetInt(4), 9);
    EXPECT_EQ(families()->families().size(), 1u);

    // Every loaded family row, not only those the filler wrote.
    part->ClearFamilyOrderList();
    EXPECT_EQ(five->GetInt(30), 0);
    EXPECT_EQ(six->GetInt(30), 0);
    EXPECT_EQ(six->GetInt(31), 8);
    part->ClearFamilyPageList();
    EXPECT_EQ(five->GetInt(31), 0);
    EXPECT_EQ(six->GetInt(31), 0);
    EXPECT_GE(familyRows.updates[6], 2);
    EXPECT_EQ(families()->families().size(), 1u); // the lists are not touched
    EXPECT_EQ(five->GetInt(4), 9);
}

TEST_F(FillMdb, WarTeamMembershipNotices)
{
    friendtestdb::Notices members(kServerDb, "jiveWarTeam");
    part->FillMdb(("jiveWarTeam,0," + std::to_string(kOther) + ",3,5,1000,16,1001,9000000001").c_str());
    xref<TBDATA::CDBRow> other = serverRow("jiveWarTeam", kOther);
    ASSERT_TRUE(other->IsValid());
    EXPECT_EQ(other->GetInt(3), 5);
    EXPECT_EQ(other->GetInt(16), 16);
    EXPECT_EQ(other->GetInt64(17), 9000000001LL);
    part->FillMdb(("jiveWarTeam,0," + std::to_string(kOther) + ",3,0").c_str());
    EXPECT_EQ(calls(), ""); // another user's membership is no notice
    part->FillMdb(("jiveWarTeam,0," + std::to_string(kOther) + ",3,5").c_str());

    part->FillMdb("jiveWarTeam,0,777,3,7");
    EXPECT_EQ(calls(), "HaveWarTeam;");
    part->FillMdb("jiveWarTeam,0,777,5,1"); // no field 3: no notice
    EXPECT_EQ(calls(), "HaveWarTeam;");

    const int otherNotices = members.updates[kOther];
    part->FillMdb("jiveWarTeam,0,777,3,0");
    EXPECT_EQ(calls(), "HaveWarTeam;NoWarTeam;");
    // Every member row written so far is reset and announced; the list stays.
    EXPECT_EQ(other->GetInt(3), 0);
    EXPECT_GT(members.updates[kOther], otherNotices);
    EXPECT_EQ(warTeams()->members().size(), 6u);

    // Clearing the war teams leaves the members and the other fillers alone.
    part->FillMdb("jiveWarTeamINI,0,12,4,3");
    part->FillMdb("jiveConsortiaINI,0,6,4,3");
    other->SetInt(3, 5);
    for (SubFillMdbInterface* filler : part->fillers())
        filler->ClearData("jiveWarTeamINI");
    EXPECT_EQ(serverRow("jiveWarTeamINI", 12)->GetInt(4), 0);
    EXPECT_TRUE(warTeams()->teams().empty());
    EXPECT_EQ(other->GetInt(3), 5);
    EXPECT_EQ(serverRow("jiveConsortiaINI", 6)->GetInt(4), 3);

    part->ClearWarteam();
    EXPECT_EQ(other->GetInt(3), 0);
    EXPECT_TRUE(warTeams()->members().empty());
}

TEST_F(FillMdb, FamilyMembershipAndApplications)
{
    part->FillMdb("jiveConsortiaINI,0,6,4,3");
    part->FillMdb("jiveConsortiaApply,0,50,6,0,4,4");
    xref<TBDATA::CDBRow> application = serverRow("jiveConsortiaApply", 50); // kept past the clearing
    part->FillMdb("jiveConsortia,0,777,2,55,3,1,1000,8,1001,9");
    EXPECT_EQ(calls(), "HaveFamily(55);");
    xref<TBDATA::CDBRow> own = serverRow("jiveConsortia", kOwn);
    EXPECT_EQ(own->GetInt(15), 8);
    EXPECT_EQ(own->GetInt(14), 9);

    part->FillMdb("jiveConsortia,0,777,3,0");
    EXPECT_EQ(calls(), "HaveFamily(55);NoFamily;");
    EXPECT_TRUE(families()->members().empty());
    EXPECT_TRUE(families()->families().empty());
    EXPECT_TRUE(families()->applications().empty());
    EXPECT_EQ(serverRow("jiveConsortiaINI", 6)->GetInt(4), 0);
    EXPECT_EQ(application->GetInt(4), 4);
    EXPECT_EQ(application->GetInt(6), 0);

    // Applications to announce: at most one notice per four seconds.
    static int64_t now = 0;
    xsetClockSource([] { return now; });
    now = 1000000;
    part->FillMdb("jiveConsortiaApply,0,51,6,1");
    now += 2000;
    part->FillMdb("jiveConsortiaApply,0,52,6,1");
    now += 2001;
    part->FillMdb("jiveConsortiaApply,0,53,6,0"); // not to be announced
    part->FillMdb("jiveConsortiaApply,0,54,6,1");
    xsetClockSource(nullptr);
    EXPECT_EQ(calls(), "HaveFamily(55);NoFamily;ApplyCome;ApplyCome;");
    EXPECT_EQ(families()->applications().size(), 4u);
    part->ClearData();
    EXPECT_EQ(serverRow("jiveConsortiaApply", 54)->GetInt(6), 0);
    EXPECT_TRUE(families()->applications().empty());
}

TEST_F(FillMdb, FriendRecordsAndGroupNames)
{
    friendtestdb::Notices groups(kUiDb, "FriendGroupName");
    // Without the 1001 pair nothing happens.
    part->FillMdb("jiveRoster,6,zed,2,900,9,1,10,1,1000,1");
    EXPECT_TRUE(friends.rows().empty());

    part->FillMdb("jiveRoster,6, %Gann%H,2,123,9,1,10,2,1000,5,1001,1");
    ASSERT_EQ(friends.rows().size(), 1u);
    xref<TBDATA::CDBRow> ann = OpenFriendByName("<ann>", false);
    ASSERT_TRUE(ann->IsValid());
    EXPECT_EQ(ann->GetInt(fdUserId), 123);
    EXPECT_EQ(ann->GetInt(fdState), 5);
    EXPECT_EQ(ann->GetInt(fdRelation), 2);
    EXPECT_EQ(ann->GetInt(fdInfo), 1);
    EXPECT_EQ(ann->GetInt(fdDelete), 0);
    // A later pair of the same field wins; 9 = 0 removes the friend.
    part->FillMdb("jiveRoster,6,x,6, %Gann%H,2,123,9,0,10,2,1000,5,1001,1");
    EXPECT_TRUE(friends.rows().empty());
    EXPECT_EQ(ann->GetInt(fdDelete), 1);

    xref<TBDATA::CDBRow> names = friendtestdb::row(kUiDb, "FriendGroupName", 1);
    for (int column = 1; column <= 4; ++column)
        names->SetString(column, ("g" + std::to_string(column)).c_str());
    part->FillMdb("jiveRosterINI,1, %Bnew,4,last,7,x");
    EXPECT_STREQ(names->GetString(1), " %Bnew"); // verbatim, not decoded
    EXPECT_STREQ(names->GetString(2), "g2");
    EXPECT_STREQ(names->GetString(3), "g3");
    EXPECT_STREQ(names->GetString(4), "last");
    EXPECT_EQ(groups.updates[1], 0);

    part->FillMdb("jiveRoster,6,bea,2,124,9,1,10,1,1000,1,1001,0");
    ASSERT_EQ(friends.rows().size(), 1u);
    part->ClearData();
    EXPECT_TRUE(friends.rows().empty());
    for (int column = 1; column <= 4; ++column)
        EXPECT_STREQ(names->GetString(column), "");
    EXPECT_EQ(groups.updates[1], 4);
}

// An owner whose "NoWarTeam" deletes the part that runs it, as a script that
// logs the user off from inside the notice would.
class PartKiller : public Item
{
    LUMO_SCRIPT_CLASS(PartKiller, "TikoPartKiller", Item, Item)
    SCRIVO_MEMBER_TABLE(PartKiller, Item)

public:
    std::unique_ptr<FriendSysFillMdbPart>* victim = nullptr;
};

inline const script::MemberTable& PartKiller::scriptMemberTable()
{
    using M = script::Members<PartKiller>;
    static const script::MemberTable t = script::MemberTable::make<PartKiller, Item>({
        M::method("killPart",
                  [](PartKiller& k, script::MemberArgs&)
                  {
                      if (k.victim)
                          k.victim->reset();
                      return script::Ret::ok();
                  }),
    });
    return t;
}

TEST_F(FillMdb, ANoticeThatDeletesThePartEndsTheRecord)
{
    script::VREFT<PartKiller> killer(new PartKiller());
    killer->victim = &part;
    killer->lml("void NoWarTeam() { killPart(); } void NoFamily() { killPart(); }");
    part->SetFriendSys(killer.get());
    part->FillMdb("jiveWarTeam,0,777,3,4");
    part->FillMdb("jiveWarTeam,0,777,3,0");
    EXPECT_EQ(part, nullptr);
    EXPECT_EQ(serverRow("jiveWarTeam", kOwn)->GetInt(3), 0);

    part = std::make_unique<FriendSysFillMdbPart>();
    part->SetJidAndNkName("777", "me");
    part->SetFriendSys(killer.get());
    part->FillMdb("jiveConsortia,0,777,3,0");
    EXPECT_EQ(part, nullptr);
}
} // namespace
