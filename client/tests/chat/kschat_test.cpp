// Other players' characters through the runtime: the loopback test server
// sends the "ChatInit" records and frames to the character "chat" of the
// group "other"; a second client's peer controller sends the same frames as
// peer packets. What the character does shows in its state machine,
// position manager, rows and the group's script variables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chatinfoblock.h"
#include "chattree.h"
#include "gamestatic/gamestatic.h"
#include "game/user/kscharacter.h"
#include "../npc/npcdoubles.h"

namespace
{
using chatrecords::Role;
using namespace chattree;

// Adds nothing to ChatTree; the separate name only gives these tests their own suite. The members
// used below (group, chat, fsm, posmgr, action) come from that base, and each test calls makeGroup
// before it touches the character.
class KsChatTest : public ChatTree
{
};

// Sets just the two ids and leaves the other fields at Role's defaults. The tests lean on those
// defaults: area 30, position 1.5 and -3.25, facing 0.5 and the name "Rival" are expected below
// without being set here.
Role rival(int32_t user, int32_t role)
{
    Role r;
    r.user = user;
    r.role = role;
    return r;
}
} // namespace

TEST_F(KsChatTest, TheInitRecordCarriesTheInburstFlagOnlyOnMapType3AndBattleMapsAddThePeer)
{
    // The controller has to exist before the record arrives, because the peer is added while a
    // battle map's "ChatInit" is handled.
    peers = peerController(900, windowA.get());
    struct Case
    {
        uint8_t mapType;
        uint8_t inburst;
        bool battle;     // the share carries the battle values
        long wantInburst; // what OnInitInburst hears
        bool peer;       // the peer table holds the user
    };
    const Case cases[] = {
        {0, 0, false, 0, false},
        {3, 1, true, 1, true},
        {2, 0, false, 0, false},
        {4, 0, true, 0, true},
    };
    // Counted up before use, so the rows run as 5001/6001 to 5004/6004. With fresh ids per row, a
    // lookup in the peer table or the logic map cannot be satisfied by an entry from an earlier
    // row.
    int32_t user = 5000, role = 6000;
    for (const Case& c : cases)
    {
        ++user;
        ++role;
        makeGroup();
        Role r = rival(user, role);
        r.team = 4;
        fromServer("ChatInit", chatrecords::chatInit(c.mapType, r, c.inburst, c.battle));
        // Widened to int for the failure messages: a uint8_t streamed to gtest would print as a
        // character, not as a number.
        const int m = c.mapType;
        EXPECT_EQ(chat->m_ChatMapType, c.mapType) << m;
        EXPECT_EQ(chat->m_UserId, user) << m;
        EXPECT_EQ(chat->m_RoleId, role) << m;
        EXPECT_EQ(chat->GetAreaId(), 30) << m;
        // Only the map type 3 row carries a flag of 1; in the other rows the script is expected to
        // hear 0.
        EXPECT_EQ(var(group.get(), "inburst"), c.wantInburst) << m;
        EXPECT_EQ(var(group.get(), "team"), 4) << m;
        EXPECT_EQ(var(group.get(), "body"), role) << m;
        EXPECT_EQ(logic->FindUserByID(role), group.get()) << m;
        EXPECT_STREQ(chat->m_ShareDt.rolesvp.GetString(3), "Rival") << m;
        EXPECT_EQ(chat->m_ShareDt.rolessvp.GetInt(14), 1) << m;
        EXPECT_EQ(chat->m_ShareDt.usersvp.GetInt(17), -1) << m;
        EXPECT_TRUE(chat->m_RoleState.IsReady()) << m;
        // Placed at the record's position, turned to its facing in degrees.
        ASSERT_FALSE(posmgr->placed.empty()) << m;
        EXPECT_FLOAT_EQ(posmgr->placed.front()[0], 1.5f) << m;
        EXPECT_FLOAT_EQ(posmgr->placed.front()[2], -3.25f) << m;
        ASSERT_FALSE(posmgr->turns.empty()) << m;
        // The record's facing is in radians and the position manager turns in degrees: 0.5 becomes
        // about 28.648.
        EXPECT_NEAR(posmgr->turns.front(), 0.5 * 180.0 / 3.14159265358979, 1e-4) << m;
        EXPECT_EQ(peers->getPeer(uint64_t(user), false) != nullptr, c.peer) << m;
        EXPECT_EQ(chat->fun("GetChatMapType", script::ARGS()).value()->to_long(), c.mapType) << m;
        EXPECT_EQ(chat->fun("GetUserId", script::ARGS()).value()->to_long(), user) << m;
        EXPECT_EQ(chat->fun("GetRoleId", script::ARGS()).value()->to_long(), role) << m;
        EXPECT_EQ(chat->fun("GetDefId", script::ARGS()).value()->to_long(), 12) << m;
    }
    // The peer's address as the record gave it.
    const XP2PPEER* peer = peers->getPeer(uint64_t(5004), false);
    // Refers to the last row, map type 4 with user 5004. An ASSERT, because the pointer is
    // dereferenced right after.
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->pub.ip[0], 10);
    // The port field is wider than 16 bits: the port 4000 sits in the low half and bit 16 is set
    // above it, 69536 in total.
    EXPECT_EQ(peer->pub.port, 4000 | (1 << 16));
    EXPECT_EQ(peer->loc.ip[3], 7);
    // Removal forgets the peer and the logic map's entry.
    dropGroup();
    EXPECT_EQ(peers->getPeer(uint64_t(5004), false), nullptr);
    EXPECT_EQ(logic->FindUserByID(6004), nullptr);
}

// The peer controller is optional for a battle record. The character keeps a null controller
// pointer, yet the ids are still taken and the group is still entered in the logic map.
TEST_F(KsChatTest, ABattleRecordWithoutPeerControllerFillsTheRowsButAddsNoPeer)
{
    makeGroup();
    fromServer("ChatInit", chatrecords::chatInit(4, rival(7001, 7002), 0, true));
    EXPECT_EQ(chat->m_RoleId, 7002);
    EXPECT_EQ(chat->m_pP2pctr.get(), nullptr);
    EXPECT_EQ(logic->FindUserByID(7002), group.get());
}

TEST_F(KsChatTest, ARecordThatDoesNotFitIsRefusedWhole)
{
    peers = peerController(901, windowA.get());
    makeGroup();
    // Cut from a complete battle record, so the length is the only thing wrong with each piece
    // sent below.
    const std::string whole = chatrecords::chatInit(4, rival(7101, 7102), 0, true);
    // The last cut lacks a single byte. The same character receives the pieces one after another,
    // so a field written by an early piece would still show in the checks of a later one.
    for (size_t cut : {size_t(1), size_t(17), size_t(21), whole.size() - 1})
    {
        fromServer("ChatInit", whole.substr(0, cut));
        // 1, 0 and -1 are the values from before any record. They have to survive each refusal,
        // which means the length is checked before the first field, script call or peer entry is
        // touched.
        EXPECT_EQ(chat->m_ChatMapType, 1) << cut;
        EXPECT_EQ(chat->m_RoleId, 0) << cut;
        EXPECT_EQ(var(group.get(), "body"), -1) << cut;
        EXPECT_EQ(peers->getPeer(7101, false), nullptr) << cut;
        EXPECT_TRUE(posmgr->placed.empty()) << cut;
    }
    // A share that fits a battle map's record is too short for the
    // battle values: refused too.
    fromServer("ChatInit", chatrecords::chatInit(4, rival(7101, 7102), 0, false));
    EXPECT_EQ(chat->m_RoleId, 0);
}

TEST_F(KsChatTest, StateFramesFollowTheSerialRule)
{
    makeGroup();
    fromServer("ChatInit", chatrecords::chatInit(0, rival(8001, 8002)));
    // Cleared so that anything the init record itself caused is not counted as the effect of a
    // frame.
    fsm->switches.clear();
    fsm->glides.clear();
    struct Step
    {
        uint16_t serial;
        bool applied;
    };
    // The first frame sets the expectation; 60 is out of order; 58 follows
    // 57; after 65535 the serial wraps to 0 and the next frame is a new
    // start.
    struct Run
    {
        std::vector<Step> steps;
    };
    // Third run traced: 65535 is taken and the expected serial wraps to 0, which accepts any
    // number, so 7 is taken and 8 is expected; 9 is dropped and leaves the expectation at 8, so 8
    // is taken.
    const Run runs[] = {
        {{{57, true}, {60, false}, {58, true}}},
        {{{65535, true}, {0, true}, {1, true}}},
        {{{65535, true}, {7, true}, {9, false}, {8, true}}},
    };
    for (const Run& run : runs)
    {
        // Zero means that no serial is expected yet. Without this reset the second run would start
        // with 59 expected, left over from the first, and its 65535 would be dropped.
        chat->m_MsgSerial = 0;
        for (const Step& s : run.steps)
        {
            // The recorder keeps adding across steps and runs, so the growth per frame is
            // compared, not the total.
            const size_t before = fsm->switches.size();
            fromServer("M0", chatrecords::m0(s.serial, 40, 4.0f, 0.5f, -2.0f));
            EXPECT_EQ(fsm->switches.size() - before, s.applied ? 1u : 0u) << s.serial;
            if (s.applied)
            {
                // The sum is computed as int, so the cast is needed for the wrap: 65535 + 1 is
                // 65536 and becomes 0.
                EXPECT_EQ(chat->m_MsgSerial, uint16_t(s.serial + 1)) << s.serial;
            }
        }
    }
    // In the local player's area: glided with the step factors of the map.
    ASSERT_FALSE(fsm->glides.empty());
    EXPECT_EQ(fsm->switches.back(), 40);
    const ChatFsm::Glide& g = fsm->glides.back();
    EXPECT_FLOAT_EQ(g.pos[0], 4.0f);
    EXPECT_FLOAT_EQ(g.pos[1], 0.5f);
    EXPECT_FLOAT_EQ(g.pos[2], -2.0f);
    EXPECT_FLOAT_EQ(g.step, 0.6f);
    EXPECT_FLOAT_EQ(g.snap, 2.5f);
    // State frames glide with speed 0, whereas movement frames ask for 100.
    EXPECT_FLOAT_EQ(g.speed, 0.0f);
}

TEST_F(KsChatTest, WhereTheFrameIsAppliedDependsOnAreaLoadingAndMap)
{
    struct Case
    {
        uint8_t mapType;
        int32_t selfArea;
        long loading;
        bool glide;
        float step, snap;
    };
    const Case cases[] = {
        {0, 30, 0, true, 0.6f, 2.5f},
        {2, 30, 0, true, 0.4f, 5.0f},
        {0, 31, 0, false, 0, 0}, // another area: placed
        {0, 30, 1, false, 0, 0}, // still loading: placed
    };
    for (const Case& c : cases)
    {
        // A new group per row also means a new serial expectation, so the frame with serial 3 is
        // accepted each time as a first frame.
        makeGroup();
        fromServer("ChatInit", chatrecords::chatInit(c.mapType, rival(8101, 8102)));
        // Column 9 of the role row is the area. This is the local player's row; the rival stays in
        // area 30 from its record.
        own->dt.rolescp.SetInt(9, c.selfArea);
        // The flag lives on the display map and not in the group, so making a new group does not
        // reset it; each row sets it explicitly.
        display->lml(("var _isloading = " + std::to_string(c.loading) + ";").c_str());
        fsm->glides.clear();
        // The init record places the character too. Without clearing, that placement would be
        // counted as the frame's.
        posmgr->placed.clear();
        fromServer("M0", chatrecords::m0(3, 41, 8.0f, 1.0f, 2.0f));
        // The state switch happens in every row; area, loading and map decide only how the
        // position is applied.
        ASSERT_EQ(fsm->switches.back(), 41);
        EXPECT_EQ(fsm->glides.size(), c.glide ? 1u : 0u) << int(c.mapType) << " " << c.selfArea;
        // Glide and placement exclude each other: one frame leads to exactly one of the two.
        EXPECT_EQ(posmgr->placed.size(), c.glide ? 0u : 1u) << int(c.mapType) << " " << c.selfArea;
        if (c.glide)
        {
            EXPECT_FLOAT_EQ(fsm->glides[0].step, c.step);
            EXPECT_FLOAT_EQ(fsm->glides[0].snap, c.snap);
        }
        else
            EXPECT_FLOAT_EQ(posmgr->placed[0][0], 8.0f);
    }
    display->lml("_isloading = 0;");
}

TEST_F(KsChatTest, MovementFramesGlideOrPlaceAndAShortFrameHasNoSecondRotation)
{
    makeGroup();
    fromServer("ChatInit", chatrecords::chatInit(0, rival(8201, 8202)));
    auto* rote = new Item();
    rote->setName("POSMGR");
    rote->setParent(group.get(), nullptr);
    // NetRote records what a movement frame hands over. The start value -999 lets the checks tell
    // "called with 0" from "not called".
    rote->lml("var r1 = -999;\nvar r2 = -999;\nvoid NetRote(a, b) { r1 = a; r2 = b; }\n");
    fsm->glides.clear();
    // Only four numbers are sent, so the second rotation is missing from the frame; NetRote is
    // still called with both arguments and gets 0 for it.
    fromServer("M1", chatrecords::m1(1.0f, 2.0f, 3.0f, 0.25f));
    EXPECT_DOUBLE_EQ(real(rote, "r1"), 0.25);
    EXPECT_DOUBLE_EQ(real(rote, "r2"), 0.0);
    ASSERT_EQ(fsm->glides.size(), 1u);
    EXPECT_FLOAT_EQ(fsm->glides[0].pos[2], 3.0f);
    // Movement frames use their own factors: step 0.5, snap 5 and speed 100, where a state frame
    // on the same map type 0 uses 0.6, 2.5 and 0.
    EXPECT_FLOAT_EQ(fsm->glides[0].step, 0.5f);
    EXPECT_FLOAT_EQ(fsm->glides[0].snap, 5.0f);
    EXPECT_FLOAT_EQ(fsm->glides[0].speed, 100.0f);
    fromServer("M1", chatrecords::m1(1.0f, 2.0f, 3.0f, 0.25f, -0.5f));
    EXPECT_DOUBLE_EQ(real(rote, "r2"), -0.5);
    // While the map loads: placed at once.
    display->lml("var _isloading = 1;");
    posmgr->placed.clear();
    fromServer("M1", chatrecords::m1(6.0f, 2.0f, 3.0f, 0.25f));
    ASSERT_EQ(posmgr->placed.size(), 1u);
    EXPECT_FLOAT_EQ(posmgr->placed[0][0], 6.0f);
    // Still the two glides from the frames before loading began; the frame received while loading
    // added none.
    EXPECT_EQ(fsm->glides.size(), 2u);
    display->lml("_isloading = 0;");
    // Seven bytes are no frame.
    fromServer("M1", chatrecords::m1(9.0f, 2.0f, 3.0f, 0.75f).substr(0, 7));
    // The cut frame carried 0.75. The old 0.25 shows that the length is checked before the
    // rotation is passed on, not just before the move.
    EXPECT_DOUBLE_EQ(real(rote, "r1"), 0.25);
    EXPECT_EQ(fsm->glides.size(), 2u);
}

TEST_F(KsChatTest, FramesThatAreNotFiniteAreDropped)
{
    makeGroup();
    fromServer("ChatInit", chatrecords::chatInit(0, rival(8301, 8302)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    fsm->switches.clear();
    fsm->glides.clear();
    posmgr->placed.clear();
    fromServer("M0", chatrecords::m0(10, 40, nan, 0.0f, 0.0f));
    fromServer("M0", chatrecords::m0(11, 40, 0.0f, inf, 0.0f));
    // In a movement frame the rotations are checked as well as the position: the next one has a
    // finite position and only its second rotation is infinite. These frames take no serial, so
    // they do not affect which M0 frame is accepted next.
    fromServer("M1", chatrecords::m1(0.0f, 0.0f, nan, 0.0f));
    fromServer("M1", chatrecords::m1(0.0f, 0.0f, 0.0f, 0.0f, -inf));
    EXPECT_TRUE(fsm->switches.empty());
    EXPECT_TRUE(fsm->glides.empty());
    EXPECT_TRUE(posmgr->placed.empty());
    // The dropped frames were in order: the next one is taken.
    fromServer("M0", chatrecords::m0(12, 42, 1.0f, 0.0f, 0.0f));
    // Accepted because both dropped state frames still moved the expectation on: 10 to 11, then 11
    // to 12.
    EXPECT_EQ(fsm->switches, std::vector<int>{42});
}

TEST_F(KsChatTest, SkillStateSetsTheTargetPairWhenThereIsAStateMachine)
{
    makeGroup();
    chatrecords::Writer w;
    // Ten bytes: 2 + 4 + 4. The pair recorded below holds the last number first and the leading
    // 16-bit number second, so the order is swapped on the way.
    w.u16(17).i32(0).i32(8402);
    fromServer("_SendSkillState", w.bytes);
    ASSERT_EQ(fsm->pairs.size(), 1u);
    EXPECT_EQ(fsm->pairs[0], (std::pair<int, int>{8402, 17}));
    // Without a state machine nothing changes (a fresh character has none).
    auto* bare = new ksChat();
    bare->setName("bare");
    bare->setParent(group.get(), nullptr);
    // The last argument names the receiving item; the other calls leave it out and reach "chat".
    fromServer("_SendSkillState", w.bytes, "bare");
    // The bare character shares the group with one that has a state machine, and must not use its
    // neighbour's.
    EXPECT_EQ(fsm->pairs.size(), 1u);
    EXPECT_EQ(bare->m_pFsm, nullptr);
    // Cut short: nothing.
    fromServer("_SendSkillState", w.bytes.substr(0, 9));
    EXPECT_EQ(fsm->pairs.size(), 1u);
}

TEST_F(KsChatTest, TheSameFramesAsPeerPacketsFromASecondClientMoveTheCharacterAlike)
{
    // Client B (window B) sends; client A's peer controller hands the calls
    // to its display map, where the group "other" holds the character.
    peers = peerController(1, windowA.get());
    script::VREFT<xp2pctr> theirs(peerController(2, windowB.get()));
    // Both controllers need their server connection before they are introduced to each other
    // below.
    ASSERT_TRUE(until([&] { return peers->isConnectedOfServer() && theirs->isConnectedOfServer(); }));
    // Introduced in both directions, so that each side knows the other before the first frame is
    // sent.
    peers->fun("add2", script::ARGS(static_cast<script::ScriptObject*>(theirs.get())));
    theirs->fun("add2", script::ARGS(static_cast<script::ScriptObject*>(peers.get())));
    peers->setItem(display.get());
    makeGroup();
    // User 2 is the id client B's controller was made with, which ties the character to that
    // sender.
    fromServer("ChatInit", chatrecords::chatInit(0, rival(2, 8502)));
    fsm->switches.clear();
    fsm->glides.clear();
    auto* sender = new Item();
    sender->setName("chat");
    sender->setParent(windowB.get(), nullptr);
    // The frame goes out as pointer and length, so zero bytes inside it are sent as well. The
    // EXPECT covers only the sending; arrival is waited for separately.
    auto send = [&](const char* name, const std::string& frame)
    { EXPECT_TRUE(KscCharacter::SendToPeersImpl(theirs.get(), sender, name, frame.data(), int(frame.size()))); };
    send("M0", chatrecords::m0(57, 40, 1.0f, 0.0f, 0.0f));
    // The first frame must have arrived before the others are sent, since it fixes the expected
    // serial at 58.
    ASSERT_TRUE(until([&] { return fsm->switches.size() == 1; }));
    send("M0", chatrecords::m0(60, 43, 1.0f, 0.0f, 0.0f));
    send("M0", chatrecords::m0(58, 44, 2.0f, 0.0f, 0.0f));
    send("M1", chatrecords::m1(3.0f, 0.0f, 0.0f, 0.25f));
    // Three glides come from 57, 58 and the movement frame; the frame with serial 60 gives none.
    // Once the third is there, the dropped frame can be judged through the list of switches.
    ASSERT_TRUE(until([&] { return fsm->glides.size() == 3; }));
    EXPECT_EQ(fsm->switches, (std::vector<int>{40, 44}));
    EXPECT_FLOAT_EQ(fsm->glides[1].pos[0], 2.0f);
    EXPECT_FLOAT_EQ(fsm->glides[2].pos[0], 3.0f);
    EXPECT_FLOAT_EQ(fsm->glides[2].speed, 100.0f);
    // A peer packet never runs script.
    group->lml("var ran = 0;\nvoid Poke(p) { ran = 1; }\n");
    // The terminating zero is part of the payload and is appended by hand, because building a
    // string from the literal stops before it.
    const std::string script = std::string("Poke,x") + '\0';
    send("NetScript", script);
    // There is no event to wait for when nothing should happen, so a fixed number of frames gives
    // the packet time to arrive.
    frames(30);
    EXPECT_EQ(var(group.get(), "ran"), 0);
    // The same bytes from the server do run the procedure. This proves that the payload is valid
    // and that the route alone kept it from running before.
    fromServer("NetScript", script);
    EXPECT_EQ(var(group.get(), "ran"), 1);
    theirs->del();
    sender->del();
}

TEST_F(KsChatTest, HidingAndShowingFollowTheAreaAndTheWatchedTeammate)
{
    makeGroup();
    fromServer("ChatInit", chatrecords::chatInit(0, rival(8601, 8602)));
    struct Case
    {
        const char* method;
        long area;
        int32_t watched;
        long act; // ActionShow's flag, -1 when not called
    };
    // The rival stands in area 30 with role 8602. HideOther and ShowOther act only when the given
    // area is the rival's, and HideOther spares the watched role. MyChgArea acts both ways: 31
    // hides, 30 shows.
    const Case cases[] = {
        {"HideOther", 31, 0, -1}, {"HideOther", 30, 0, 0},   {"HideOther", 30, 8602, -1},
        {"ShowOther", 31, 0, -1}, {"ShowOther", 30, 0, 1},   {"MyChgArea", 31, 0, 0},
        {"MyChgArea", 30, 0, 1},
    };
    for (const Case& c : cases)
    {
        g_ViewBattleRoleId = c.watched;
        // ActionShow's flag is 0 or 1, so -1 can only mean that it was not called.
        action->act = -1;
        EXPECT_FALSE(chat->fun(c.method, script::ARGS(c.area)).isError());
        EXPECT_EQ(action->act, c.act) << c.method << " " << c.area << " " << c.watched;
        EXPECT_TRUE(chat->fun(c.method, script::ARGS()).isError()) << c.method;
    }
    // The watched role is a global and outlives the test, so it is put back to none.
    g_ViewBattleRoleId = 0;
}

TEST_F(KsChatTest, OnlyTheVillageChecksTheDistance)
{
    TBDATA::CDBRow selfPos;
    script::VREFT<ksSelf> self(new ksSelf());
    self->setParent(own.get(), nullptr);
    self->OnCreated();
    const int32_t key = kSelfRole;
    self->m_PosRote.Open(kServerDb, "role_pos_rote", 0, &key, 1);
    self->m_PosRote.SetInt(0, key);
    // Puts the local player at 5000, far from the rivals that the records place at 1.5, so a
    // distance check has something to find.
    self->m_PosRote.SetFloat(1, 5000.0f);
    // The position is reached through a static accessor. If it were null, the village row would
    // have no distance to check.
    ASSERT_NE(ksSelf::GetSelfPosRote(), nullptr);
    for (uint8_t mapType : {0, 3, 4, 2})
    {
        makeGroup();
        // One controller is made for the first battle map and reused for the second; map type 0
        // runs before any exists.
        if (mapType == 3 || mapType == 4)
            peers = peers ? peers : script::VREFT<xp2pctr>(peerController(902, windowA.get()));
        // The battle values are sent exactly when the map type counts as a battle map, because a
        // record whose share does not match its map type is refused.
        fromServer("ChatInit", chatrecords::chatInit(mapType, rival(8701 + mapType, 8801 + mapType), 0,
                                                     CGameStatic::IsBattleMap(mapType) != 0));
        // Reset after the init record so that only the three updates below are counted.
        group->lml("shows = 0;");
        for (unsigned long n : {10ul, 20ul, 30ul})
            chat->OnUpdate(n);
        // One call per update in the village, three in all, and none on the other map types.
        EXPECT_EQ(var(group.get(), "shows"), mapType == 2 ? 3 : 0) << int(mapType);
    }
    self->del();
}

// Hidden, the body stops colliding and shown it collides again; its sensor
// switch is not the character's to touch.
TEST_F(KsChatTest, HidingSwitchesTheBodysCollisionOffAndShowingOnAgain)
{
    makeGroup();
    npctest::Body body;
    chat->m_pPhysics = &body;
    chat->Show_Hide(false, 0);
    EXPECT_FALSE(body.active);
    chat->Show_Hide(true, 0);
    EXPECT_TRUE(body.active);
    EXPECT_FALSE(body.sensorOnly);
    // The body is a local variable and the character lives longer, so the pointer must be cleared
    // before the test returns.
    chat->m_pPhysics = nullptr;
}

// P2pPingValue packs two numbers into one: the second argument times 100000 plus the first. Each
// is capped at 10000, and -1 counts as the cap. The cap fits into the five lower digits, so the
// parts never overlap: (35, 40) gives 4000035 and two capped values give 1000010000.
TEST_F(KsChatTest, APeerWithoutTableEntryReportsBothValuesCapped)
{
    EXPECT_EQ(ksChat::P2pPingValue(65535, 0xffff), 10000ll * 100000 + 10000);
    EXPECT_EQ(ksChat::P2pPingValue(-1, 20), 20ll * 100000 + 10000);
    EXPECT_EQ(ksChat::P2pPingValue(35, 40), 40ll * 100000 + 35);
    peers = peerController(903, windowA.get());
    makeGroup();
    fromServer("ChatInit", chatrecords::chatInit(4, rival(8901, 8902), 0, true));
    ASSERT_NE(chat->m_pP2pctr.get(), nullptr);
    // The entry goes: the report is that of a peer the table does not know.
    peers->removePeer(8901);
    // Makes the next report due at once, so the update at time 1 sends it.
    chat->m_NextP2pPing = 0;
    chat->OnUpdate(1);
    EXPECT_EQ(var(selfCharacter.get(), "pingRole"), 8902);
    EXPECT_EQ(var(selfCharacter.get(), "ping"), 10000l * 100000 + 10000);
    // The row gets the raw 65535 for an unknown peer; the cap applies only to the reported value.
    // After an init record this column holds -1.
    EXPECT_EQ(chat->m_ShareDt.usersvp.GetInt(17), 65535);
    // Not again before two seconds have passed.
    selfCharacter->lml("ping = -1;");
    chat->OnUpdate(2);
    EXPECT_EQ(var(selfCharacter.get(), "ping"), -1);
}

TEST_F(KsChatTest, TheServersAreaMessagePlacesTheCharacterAndTheLightFormIgnoresIt)
{
    makeGroup();
    fromServer("ChatInit", chatrecords::chatInit(0, rival(9001, 9002)));
    // The second number is the new area. It has to reach both the character and column 9 of its
    // role row.
    fromServer("SetArea", chatrecords::Writer().i32(3).i32(31).i32(0).bytes);
    EXPECT_EQ(chat->GetAreaId(), 31);
    EXPECT_EQ(chat->m_ShareDt.rolescp.GetInt(9), 31);

    // The group is built anew with the light form in place of the full character, and sim is what
    // the frames reach from here on.
    auto* sim = makeGroup<ksChatSim>();
    Role r = rival(9101, 9102);
    r.area = 33;
    r.facing = 1.25f;
    fromServer("ChatInit", chatrecords::village(r));
    EXPECT_EQ(sim->m_ChatMapType, 2);
    EXPECT_EQ(sim->m_RoleId, 9102);
    EXPECT_EQ(var(group.get(), "body"), 9102);
    EXPECT_DOUBLE_EQ(action->px, 1.5);
    EXPECT_EQ(sim->fun("IsExtInit", script::ARGS()).value()->to_long(), 0);
    const int32_t before = sim->GetAreaId();
    fromServer("SetArea", chatrecords::Writer().i32(3).i32(31).i32(0).bytes);
    EXPECT_EQ(sim->GetAreaId(), before);

    // The extension block reaches it as a handle, as the local player's
    // character hands it on; a number that is no block is refused.
    EXPECT_EQ(sim->fun("SetShareVlgExt", script::ARGS(12345L)).value()->to_long(), 0);
    EXPECT_EQ(sim->fun("IsExtInit", script::ARGS()).value()->to_long(), 0);
    // Four extra bytes follow the block. The call must return the length without them, so that a
    // caller can step from one block to the next.
    const std::string ext = chatrecords::villageExt(r) + "tail";
    ChatInfoBlock block{ext.data(), uint32_t(ext.size())};
    long used = 0;
    {
        // The block is passed to script as a number that stands for this handle. The inner scope
        // ends the handle right after the call, while the block and the string it points into stay
        // alive throughout.
        qfx::NativeCallHandle handle(kChatInfoBlockHandleType, &block);
        used = sim->fun("SetShareVlgExt", script::ARGS(long(handle.handle()))).value()->to_long();
    }
    EXPECT_EQ(used, long(ext.size() - 4));
    EXPECT_EQ(sim->fun("IsExtInit", script::ARGS()).value()->to_long(), 1);
    EXPECT_EQ(sim->GetAreaId(), 33);
    // The light form hands its facing on unchanged, so 1.25 arrives as 1.25, unlike the full
    // character's turn in degrees.
    EXPECT_NEAR(action->yaw, 1.25, 1e-3);
}
