// Simple objects (ksObjEx, ksNpcEx) configured by "SetParams" over the
// npcdef.mdb and k_g_server.mdb fixtures: their rows, their physics body,
// their registration in the logic map, visibility by area and view
// distance, and the position messages, with the refusals of broken records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gamestatic/gamestatic3d.h"
#include "objexfixture.h"
#include "xio.h"

namespace
{
using namespace objextest;
using objexworld::row;
using objexworld::send;

// Sends records as byte strings to objects placed on bodies of the shared scene, then checks
// database rows, the calls the test physics recorded, script variables of the body and the logic
// map. Expected numbers mostly come from params(): place (1, 2, 3), a turn of 0.5 about y, scale
// 1.5 and age 250. An object has to accept a "SetParams" record before its role, area and
// registration mean anything. Each test uses role ids of its own, so rows written by one do not
// answer for another.
class ObjExTest : public ObjExScene
{
};

TEST_F(ObjExTest, ARecordWritesTheRowsSetsUpTheBodyAndRegistersIt)
{
    Placed<ksObjEx> p = place<ksObjEx>("barrel");
    const ObjExParams r = params(1, 30, 501);
    // The answer is 1 for rejected records as well, so it does not show that the record was
    // applied; the rows below do.
    EXPECT_EQ(send(p.object.get(), "SetParams", r.Write()), 1);

    TBDATA::CDBRow role = row("rolescp", 501);
    ASSERT_TRUE(role.IsValid());
    EXPECT_EQ(role.GetInt(5), 1);
    EXPECT_EQ(role.GetInt(9), 30);
    TBDATA::CDBRow pos = row("role_pos_rote", 501);
    ASSERT_TRUE(pos.IsValid());
    EXPECT_FLOAT_EQ(pos.GetFloat(1), 1);
    EXPECT_FLOAT_EQ(pos.GetFloat(2), 2);
    EXPECT_FLOAT_EQ(pos.GetFloat(3), 3);
    // The quaternion has y = sin(0.25) and w = cos(0.25), half the angle each, which gives back
    // 0.5.
    EXPECT_NEAR(pos.GetFloat(5), 0.5f, 1e-5) << "the angle of the rotation";

    // The kind's npcbase row: radius 0.5, physics value 2.5, scale factor 2,
    // the flag set, object type 7.
    const std::vector<std::string> expected = {"SetRad 0.5",      "SetOffset 0,-0.5,0", "SetMovFlag 1",
                                               "SetGbPose 1,2,3", "SetIMass 2.5",       "Scale 3,3,3"};
    // Comparing the whole list fixes the order and shows there were no further calls. The offset
    // is the radius 0.5 downwards, and the scale is the record's 1.5 times the kind's factor 2, so
    // 3.
    EXPECT_EQ(p.physics->calls, expected);
    // cos(0.5) is about 0.88; with the scale of 3 mixed into the matrix it would be about 2.63, so
    // the physics pose carries no scale.
    EXPECT_NEAR(p.physics->pose._11, std::cos(0.5f), 1e-5) << "the rotation goes with the place";
    EXPECT_EQ(p.pose->scaled, 1);
    EXPECT_FLOAT_EQ(p.pose->scale.y, 3.0f);

    EXPECT_EQ(logic->FindUserByID(501), p.body.get());
    EXPECT_EQ(p.body->GetRoleId(), 501);
    EXPECT_EQ(p.body->getObjectType(), 7);
    EXPECT_EQ(call(p.object.get(), "GetRid"), 501);
    EXPECT_EQ(call(p.object.get(), "GetTypeId"), 1);
    EXPECT_EQ(p.object->GetBirthTime(), g_now - 250);

    // The listener part reports collisions to the body's script.
    void* out = nullptr;
    // Asserted because the cast below needs the pointer that this call fills in.
    ASSERT_EQ(p.object->QueryInterface2(IID_IPhysicsEventListener, &out), 1);
    static_cast<IPhysicsEventListener*>(out)->IPhyEvt_OnCollision(3, 1);
    EXPECT_EQ(var(p.body.get(), "hit"), 3);

    // Deleted, the object takes its body out of the map.
    p.object->del();
    // The test still holds the body, so it is the object's deletion that ends the registration.
    EXPECT_EQ(logic->FindUserByID(501), nullptr);
}

TEST_F(ObjExTest, TheBirthTimeIsTheClockLessTheAgeAndScriptsSeeItsLow32Bits)
{
    // The clock stands at 0x123456789, which does not fit in 32 bits. A negative age gives a birth
    // time ahead of the clock.
    struct Case
    {
        int32_t age;
        int64_t birth;
    } cases[] = {{0, 0x123456789LL}, {1000, 0x123456789LL - 1000}, {-5, 0x123456789LL + 5}};
    int32_t role = 502;
    for (const Case& c : cases)
    {
        Placed<ksNpcEx> p = place<ksNpcEx>(("npcex" + std::to_string(role)).c_str());
        // The role id moves on with each case, from 502 to 504, so no case meets the rows of the
        // one before.
        ObjExParams r = params(1, 30, role++);
        r.age = c.age;
        send(p.object.get(), "SetParams", r.Write());
        EXPECT_EQ(p.object->GetBirthTime(), c.birth) << c.age;
        // For age 0 the script sees 0x23456789, which is 591751049: the cast to uint32_t drops the
        // high part, and int32_t then gives the sign a script would see.
        EXPECT_EQ(call(p.object.get(), "GetBirthTm"), long(int32_t(uint32_t(c.birth)))) << c.age;
    }
}

TEST_F(ObjExTest, TouchGroundTakesEffectAtTheNextRecordOnly)
{
    Placed<ksObjEx> p = place<ksObjEx>("gate");
    const std::string record = params(1, 30, 505).Write();
    send(p.object.get(), "SetParams", record);
    EXPECT_EQ(p.physics->pos.y, 2.0f);
    // The count is taken before the switch is set, so a call made by the switch itself would show.
    const size_t calls = p.physics->calls.size();
    call(p.object.get(), "SetTouchGnd", script::ARGS(1L));
    EXPECT_EQ(p.physics->calls.size(), calls) << "nothing moves until the next record";
    EXPECT_EQ(ground->asked, 0);

    send(p.object.get(), "SetParams", record);
    EXPECT_EQ(ground->asked, 1);
    // The record says 2 and the test ground answers 7; only the height is replaced.
    EXPECT_FLOAT_EQ(p.physics->pos.y, 7.0f) << "on the ground of its area";
    EXPECT_FLOAT_EQ(p.physics->pos.x, 1.0f);

    // Over nothing the given height stays.
    ground->ground = false;
    send(p.object.get(), "SetParams", record);
    EXPECT_EQ(ground->asked, 2);
    // The height comes from the record again, not from the 7 reached before. The ground was still
    // asked, as the count of 2 shows.
    EXPECT_FLOAT_EQ(p.physics->pos.y, 2.0f);
    call(p.object.get(), "SetTouchGnd", script::ARGS(0L));
    send(p.object.get(), "SetParams", record);
    EXPECT_EQ(ground->asked, 2);
}

TEST_F(ObjExTest, TheAreaDecidesTheVisibilityAndHidingKeepsTheGravity)
{
    // The player has to stand somewhere before the record arrives, because applying the record
    // already decides the visibility.
    player(100, 31);
    Placed<ksObjEx> p = place<ksObjEx>("crate");
    // Gives the body a gravity worth keeping before it is hidden.
    p.physics->gravity = -4.5f;
    send(p.object.get(), "SetParams", params(1, 30, 506).Write());
    EXPECT_FALSE(p.object->isVisible()) << "the player stands in another area";
    EXPECT_FALSE(p.physics->collision);
    EXPECT_EQ(p.physics->gravity, 0.0f);
    EXPECT_EQ(var(p.body.get(), "added"), 0);
    EXPECT_EQ(var(p.body.get(), "shown"), 0);
    // One report was made, and its value was 0. The count tells a report of "not here" from no
    // report at all.
    EXPECT_EQ(var(p.body.get(), "adds"), 1);

    // The same outcome again: nothing runs, the gravity stays as it is.
    const size_t calls = p.physics->calls.size();
    // The gravity is already 0 here. Hiding once more in earnest could save that 0 over the kept
    // -4.5, and the object would float when shown again.
    call(p.object.get(), "MyChgArea");
    EXPECT_EQ(p.physics->calls.size(), calls);
    EXPECT_EQ(var(p.body.get(), "adds"), 1);
    EXPECT_EQ(var(p.body.get(), "shows"), 1);

    player(100, 30);
    call(p.object.get(), "MyChgArea");
    EXPECT_TRUE(p.object->isVisible());
    EXPECT_TRUE(p.physics->collision);
    EXPECT_FLOAT_EQ(p.physics->gravity, -4.5f) << "the gravity from before hiding";
    EXPECT_EQ(var(p.body.get(), "added"), 1);
    EXPECT_EQ(var(p.body.get(), "shown"), 1);

    // With no local player every object stands in the player's area.
    player(100, 31);
    call(p.object.get(), "MyChgArea");
    // Hidden again first, so that the check without a player below sees a real change.
    EXPECT_FALSE(p.object->isVisible());
    noPlayer();
    call(p.object.get(), "MyChgArea");
    EXPECT_TRUE(p.object->isVisible());
    EXPECT_FLOAT_EQ(p.physics->gravity, -4.5f);
}

TEST_F(ObjExTest, TheViewBudgetShowsObjectsNearThePlayerOnVillageMaps)
{
    Placed<ksObjEx> p = place<ksObjEx>("lamp");
    send(p.object.get(), "SetParams", params(1, 30, 507).Write());
    player(100, 30, 0, 0);
    // A reference to settings shared by the whole program, which is why the test resets them at
    // its end.
    CGameStatic_3d::DEConfig& budget = CGameStatic_3d::GetDEConfit();
    budget.countLimit = 10;
    budget.distanceLimit = 50;
    budget.shown = 0;
    struct Case
    {
        int mapType;
        float x, z;
        // The distances follow from 3-4-5 triangles: (30, 40) is 50 from the player at the origin
        // and (60, 80) is 100. A shown of -1 means that the script was told nothing.
        long shown;
    } cases[] = {
        {2, 30, 40, 1},  // 50 away: at the limit
        {2, 60, 80, 0},  // 100 away
        {1, 30, 40, -1}, // another map type: no check
    };
    for (const Case& c : cases)
    {
        logic->SetMapType(c.mapType);
        p.action->set_Pos(K3Vector3(c.x, 0, c.z));
        // Puts back the mark, so a value left by the previous case cannot pass for a new report.
        p.body->scripttxt("shown = -1;");
        // 9 is not a multiple of ten and 20 is, so only the second update runs the check.
        p.object->OnUpdate(9);
        EXPECT_EQ(var(p.body.get(), "shown"), -1) << "only every tenth update";
        p.object->OnUpdate(20);
        EXPECT_EQ(var(p.body.get(), "shown"), c.shown) << c.mapType << " " << c.x;
    }
    CGameStatic_3d::ResetDEConfig();
}

TEST_F(ObjExTest, ASimpleObjectAppliesEveryFinitePoseAndNeverSends)
{
    Placed<ksObjEx> p = place<ksObjEx>("ball");
    send(p.object.get(), "SetParams", params(1, 30, 508).Write());
    ObjExPose pose;
    // Differs from the record's (1, 2, 3) on each axis, so an axis that was not applied would
    // show.
    pose.pos[0] = 4;
    pose.pos[1] = 5;
    pose.pos[2] = 6;
    EXPECT_EQ(send(p.object.get(), "SyncPose", pose.Write()), 1);
    EXPECT_EQ(p.physics->pos, D3DXVECTOR3(4, 5, 6));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Broken
    {
        const char* what;
        std::string bytes;
    };
    ObjExPose bad = pose;
    bad.pos[1] = nan;
    // The bytes are taken now because bad is changed again below for the infinite case.
    const std::string withNan = bad.Write();
    bad.pos[1] = 5;
    bad.pos[2] = -inf;
    // Three floats take 12 bytes, so 11 cut into the last coordinate. The other two non-empty
    // cases have full length and fail by value alone.
    const Broken broken[] = {{"empty", ""},
                             {"11 bytes", pose.Write().substr(0, 11)},
                             {"not a number", withNan},
                             {"infinite", bad.Write()}};
    for (const Broken& b : broken)
    {
        // A refused pose must make no physics call at all; comparing only the position would miss
        // a call that set the same place again.
        const size_t calls = p.physics->calls.size();
        EXPECT_EQ(send(p.object.get(), "SyncPose", b.bytes), 1) << b.what;
        EXPECT_EQ(p.physics->calls.size(), calls) << b.what;
    }
    EXPECT_EQ(p.physics->pos, D3DXVECTOR3(4, 5, 6));

    // The counter is shared, so only its change across the call is checked. Without a message the
    // script call is the sending side.
    const uint64_t flow = CGameStatic::FlowStatCount(0);
    call(p.object.get(), "SyncPose");
    EXPECT_EQ(CGameStatic::FlowStatCount(0), flow) << "a simple object never owns the position";
}

TEST_F(ObjExTest, BrokenRecordsAndMissingRowsConfigureNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ObjExParams good = params(1, 30, 520);
    const std::string script = "ran = 1;";
    // The record keeps only a pointer to the text, so this string has to live as long as good and
    // the copies made from it.
    good.script = script.data();
    good.scriptLength = uint16_t(script.size());
    const std::string whole = good.Write();
    // Works on a copy, so each broken record differs from the good one in a single value.
    auto with = [&](auto change)
    {
        ObjExParams r = good;
        change(r);
        return r.Write();
    };
    std::string longScript = whole;
    const uint16_t tooLong = 500;
    // The two bytes at offset 44 are the length of the script text. They now claim 500 where 8
    // characters follow, so reading by the length would run past the end.
    std::memcpy(longScript.data() + 44, &tooLong, 2);
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short of the head", whole.substr(0, ObjExParams::kHeadSize - 1)},
        {"the script text past the end", longScript},
        {"without its age", whole.substr(0, whole.size() - 1)},
        {"a place not a number", with([&](ObjExParams& r) { r.pos[0] = nan; })},
        {"an infinite rotation", with([&](ObjExParams& r) { r.quat[3] = inf; })},
        {"a scale not a number", with([&](ObjExParams& r) { r.scale = nan; })},
        {"an infinite height", with([&](ObjExParams& r) { r.pos[1] = -inf; })},
    };
    // One object takes all the broken records in turn, so anything a refused one left behind would
    // also fail the cases after it.
    Placed<ksObjEx> p = place<ksObjEx>("broken");
    for (const Case& c : cases)
    {
        EXPECT_EQ(send(p.object.get(), "SetParams", c.bytes), 1) << c.what;
        EXPECT_EQ(p.object->GetRoleId(), 0) << c.what;
        EXPECT_TRUE(p.physics->calls.empty()) << c.what;
        // This check needs role 520 to stay unused by records that are accepted.
        EXPECT_FALSE(row("role_pos_rote", 520).IsValid()) << c.what;
    }

    // A kind without npcbase row: nothing is written.
    Placed<ksObjEx> unknown = place<ksObjEx>("unknown");
    send(unknown.object.get(), "SetParams", params(77, 30, 521).Write());
    EXPECT_FALSE(row("role_pos_rote", 521).IsValid());
    EXPECT_TRUE(unknown.physics->calls.empty());

    // A role without rolescp row: its place is written, but it gets no
    // physics, scale or registration.
    Placed<ksObjEx> lost = place<ksObjEx>("lost");
    send(lost.object.get(), "SetParams", params(1, 30, 999).Write());
    // The place is written before the missing rolescp row stops the set-up, so a valid
    // role_pos_rote row alone does not prove that an object is registered.
    TBDATA::CDBRow pos = row("role_pos_rote", 999);
    ASSERT_TRUE(pos.IsValid());
    EXPECT_FLOAT_EQ(pos.GetFloat(3), 3.0f);
    EXPECT_TRUE(lost.physics->calls.empty());
    EXPECT_EQ(lost.pose->scaled, 0);
    EXPECT_EQ(logic->FindUserByID(999), nullptr);
    EXPECT_EQ(lost.body->GetRoleId(), 0);
}

TEST_F(ObjExTest, ScriptTextRunsOnlyFromTheGameConnection)
{
    Placed<ksObjEx> p = place<ksObjEx>("altar");
    // Given to send as the connection a message comes from; the sends without it play the part of
    // a peer.
    script::VREFT<XIo> game(new XIo());
    game->setParent(window.get(), nullptr);

    // "NetScriptFun": a peer's text is dropped, the game connection's runs
    // on the body.
    EXPECT_EQ(send(p.object.get(), "NetScriptFun", std::string("ran = 1;\0", 9)), 1);
    EXPECT_EQ(var(p.body.get(), "ran"), 0);
    // The length 9 takes in the 8 characters and the closing zero, which a plain literal would
    // leave out of the message.
    EXPECT_EQ(send(p.object.get(), "NetScriptFun", std::string("ran = 2;\0", 9), game.get()), 1);
    EXPECT_EQ(var(p.body.get(), "ran"), 2);

    // The record's own script text: the same rule; the record is applied
    // either way.
    ObjExParams r = params(1, 30, 509);
    // Adds to the old value instead of setting one, so the result also tells how often the text
    // ran: 2 after the peer's record, 12 after the game connection's, and 22 had both run.
    const std::string text = "ran = ran + 10;";
    r.script = text.data();
    r.scriptLength = uint16_t(text.size());
    send(p.object.get(), "SetParams", r.Write());
    EXPECT_EQ(var(p.body.get(), "ran"), 2);
    // Dropping the text does not drop the record: the body is registered although the script did
    // not run.
    EXPECT_EQ(logic->FindUserByID(509), p.body.get());
    send(p.object.get(), "SetParams", r.Write(), game.get());
    EXPECT_EQ(var(p.body.get(), "ran"), 12);
    // The connection hangs on the window and is not in the fixture's list of bodies, so the test
    // deletes it itself.
    game->del();
}
} // namespace
