// The position manager against a test physics body and a recording
// message sender: key turns relative to the camera, timed turns, the pose
// messages with their exact bytes and throttling, movement descriptions
// with lifts that hold gravity off, root motion that turns, and a body that
// goes away under it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "gamestatic/gamestatic.h"
#include "lumofile.h"
#include "posbody.h"
#include "scripttree.h"

namespace
{
constexpr float kPi = 3.14159265358979323846f;

std::string half(float v)
{
    const uint16_t h = CGameStatic::FloatToHalf(v);
    return std::string{char(h & 0xff), char(h >> 8)};
}
std::string f32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return std::string{char(bits), char(bits >> 8), char(bits >> 16), char(bits >> 24)};
}

script::ARGS numbers(std::initializer_list<double> values)
{
    script::ARGS a;
    for (double v : values)
        a.add(v);
    return a;
}

class PosmgrTest : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        postest::registerClasses();
        character = new postest::PosTestChar();
        character->setName("hero");
        character->setParent(windowA.get(), nullptr);
        body = new postest::PosTestBody();
        body->setName("PhyBody");
        body->setParent(character.get(), nullptr);
        pm = new KsPosmgr();
        pm->setParent(character.get(), nullptr);
        pm->SetPhysics(body.get());
        pm->SetMsgSender(character.get());
    }
    void TearDown() override
    {
        pm = nullptr;
        body = nullptr;
        character = nullptr;
        ScriptTreeTest::TearDown();
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const postest::SentMessage& m : character->sent)
            out.push_back(m.path + ":" + m.name + ":" + std::to_string(m.bytes.size()));
        return out;
    }
    // Frames of dt ms, the offsets applied as a self-driven manager does.
    void frames(int n, int dt)
    {
        for (int i = 0; i < n; ++i)
        {
            pm->UpdateOffset(dt);
            pm->ApplyOffset(1, 1, 1);
        }
    }

    script::VREFT<postest::PosTestChar> character;
    script::VREFT<postest::PosTestBody> body;
    script::VREFT<KsPosmgr> pm;
};
} // namespace

TEST_F(PosmgrTest, AnglesAndTheCameraYaw)
{
    struct Case
    {
        float from, to, diff;
    };
    for (const Case& c : std::vector<Case>{
             {0, 30, 30}, {350, 10, 20}, {10, 350, -20}, {0, 180, -180}, {0, 540, -180}, {-720, 90, 90}})
        EXPECT_NEAR(KsPosmgr::AngleDiff(c.from, c.to), c.diff, 1e-4) << c.from << " to " << c.to;
    // No camera: the identity view looks along +z.
    EXPECT_NEAR(KsPosmgr::CamYawOf(nullptr), 0, 1e-5);
    EXPECT_NEAR(pm->GetCamYaw(), 0, 1e-5);
    // A camera looking along +x, and one looking straight down with its up
    // axis along -x.
    D3DXMATRIX view;
    D3DXVECTOR3 eye(0, 0, 0), at(1, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    EXPECT_NEAR(KsPosmgr::CamYawOf(&view), 90, 1e-3);
    D3DXVECTOR3 below(0, -1, 0), minusX(-1, 0, 0);
    D3DXMatrixLookAtLH(&view, &eye, &below, &minusX);
    EXPECT_NEAR(KsPosmgr::AngleDiff(0, KsPosmgr::CamYawOf(&view)), -90, 1e-3);
}

TEST_F(PosmgrTest, KeyTurnsAreImmediateUnderSixtyDegreesAndTimedAbove)
{
    // The start key direction 361 turns nothing.
    EXPECT_EQ(pm->KeyDir(), 361.0f);
    EXPECT_FALSE(pm->fun("ChgDirByKey", script::ARGS()).isError());
    EXPECT_TRUE(body->calls.empty());
    EXPECT_TRUE(character->sent.empty());

    // 30 degrees: at once, "M1" without a time.
    pm->SetKeyDir(30);
    pm->fun("ChgDirByKey", script::ARGS());
    ASSERT_EQ(body->calls, (std::vector<std::string>{"SetDir 0.5236"}));
    EXPECT_FLOAT_EQ(pm->TargetYaw(), 30);
    ASSERT_EQ(names(), (std::vector<std::string>{"server:M1:8"}));
    EXPECT_EQ(character->sent[0].bytes, half(0) + half(0) + half(0) + half(30));
    EXPECT_TRUE(pm->Offsets().Angle().Empty());

    // The same goal again: nothing.
    pm->fun("ChgDirByKey", script::ARGS());
    EXPECT_EQ(body->calls.size(), 1u);
    EXPECT_EQ(character->sent.size(), 1u);

    // 150 more degrees: a turn of 150 * 20 / 18 ms on the angle timeline,
    // "M1" with that time.
    body->pos = D3DXVECTOR3(1.5f, -2.0f, 100.0f);
    pm->KeyRote(180);
    const float time = 150.0f * 20 / 18;
    EXPECT_FLOAT_EQ(pm->TargetYaw(), 180);
    ASSERT_EQ(pm->Offsets().Angle().Keys().size(), 2u);
    EXPECT_EQ(pm->Offsets().Angle().Keys()[1].start, int(time));
    EXPECT_NEAR(pm->Offsets().AngleSum(), 150 * kPi / 180, 1e-5);
    ASSERT_EQ(names(), (std::vector<std::string>{"server:M1:8", "server:M1:10"}));
    EXPECT_EQ(character->sent[1].bytes, half(1.5f) + half(-2) + half(100) + half(180) + half(time));
    // The turn is the body's as the frames go.
    frames(20, 50);
    EXPECT_NEAR(body->yaw, kPi, 1e-4);

    // A smaller rote gap makes a slower turn.
    pm->fun("SetRoteGap", numbers({9}));
    pm->KeyRote(0);
    EXPECT_EQ(pm->Offsets().Angle().Keys()[1].start, int(180.0f * 20 / 9));
}

TEST_F(PosmgrTest, PoseMessagesAreThrottledByTheSyncThreshold)
{
    struct Step
    {
        float yaw;
        bool sent;
    };
    // The first always goes; then only a change of at least the threshold.
    const std::vector<Step> steps = {{10, true},   {10.5f, false},  {11.2f, true}, {12.1f, false},
                                     {9.0f, true}, {369.5f, false}, {5.0f, true}};
    size_t count = 0;
    for (const Step& s : steps)
    {
        pm->SetRoteAndSync(s.yaw);
        if (s.sent)
            ++count;
        EXPECT_EQ(character->sent.size(), count) << s.yaw;
    }
    EXPECT_FLOAT_EQ(pm->LastSentYaw(), 5.0f);
    // A larger threshold from script.
    EXPECT_FALSE(pm->fun("SetSyncDirTh", numbers({30})).isError());
    pm->SetRoteAndSync(30);
    EXPECT_EQ(character->sent.size(), count);
    pm->SetRoteAndSync(35.5f);
    EXPECT_EQ(character->sent.size(), count + 1);
}

TEST_F(PosmgrTest, PoseGoesToThePeersFirstAndCountsInFlowCounterThree)
{
    CGameStatic::FlowStatStart();
    const uint64_t before = CGameStatic::FlowStatCount(3);
    character->peers = true;
    pm->SetRoteAndSync(45);
    ASSERT_EQ(names(), (std::vector<std::string>{"peers:M1:8"}));
    EXPECT_EQ(CGameStatic::FlowStatCount(3), before + 2 + 8);
    // Refused by the peers: the server.
    character->peers = false;
    pm->RoteTo(100, 90);
    EXPECT_EQ(names(), (std::vector<std::string>{"peers:M1:8", "server:M1:10"}));
    EXPECT_EQ(CGameStatic::FlowStatCount(3), before + 2 + 8 + 2 + 10);
}

TEST_F(PosmgrTest, PositionAndRotationSyncHaveTheirExactBytes)
{
    const D3DXVECTOR3 p(12.25f, -3.5f, 1000.125f);
    pm->SetPosAndSync(&p);
    ASSERT_EQ(names(), (std::vector<std::string>{"server:_tosSyncPos:13"}));
    EXPECT_EQ(character->sent[0].bytes, f32(12.25f) + f32(-3.5f) + f32(1000.125f) + std::string(1, '\0'));
    pm->NetSendPosition(0x1203);
    EXPECT_EQ(character->sent[1].bytes.back(), '\x03');

    body->yaw = 0.5f;
    pm->AiRote(0.25f);
    EXPECT_FLOAT_EQ(body->yaw, 0.75f);
    EXPECT_NEAR(pm->TargetYaw(), 0.25f * 180 / kPi, 1e-4);
    ASSERT_EQ(character->sent.size(), 3u);
    EXPECT_EQ(character->sent[2].name, "_tosSyncRotation");
    EXPECT_EQ(character->sent[2].bytes, half(0.75f * 180 / kPi));
    // The peer path is not offered for these two.
    character->peers = true;
    pm->SetPosAndSync(&p);
    EXPECT_EQ(character->sent.back().path, "server");
}

TEST_F(PosmgrTest, GetRoteIsTheTargetYawUntilNoKeyInput)
{
    pm->SetRote(40, 0);
    body->yaw = kPi / 2;
    EXPECT_FLOAT_EQ(pm->GetRote(), 40);
    pm->fun("NoKeyInput", script::ARGS());
    EXPECT_NEAR(pm->GetRote(), 90, 1e-4);
    // Without a body: the target yaw again.
    pm->SetPhysics(nullptr);
    EXPECT_FLOAT_EQ(pm->GetRote(), 40);
}

TEST_F(PosmgrTest, TimedTurnsGoThroughTheAngleTimeline)
{
    body->yaw = 0;
    pm->SetRote(90, 200);
    EXPECT_FLOAT_EQ(pm->TargetYaw(), 90);
    EXPECT_TRUE(character->sent.empty());
    frames(4, 50);
    EXPECT_NEAR(body->yaw, kPi / 2, 1e-5);
    // Under 0.00001 ms: the body faces the yaw at once.
    pm->SetRote(-45, 0);
    EXPECT_NEAR(body->yaw, -kPi / 4, 1e-5);
    EXPECT_TRUE(pm->Offsets().Angle().Empty());
    // A planned scale: the whole turn becomes the total given.
    pm->SetAngOff(0, 0);
    pm->SetAngOff(100, 0.5f);
    pm->SetOffScale(1.5f);
    EXPECT_NEAR(pm->Offsets().AngleSum(), 1.5f, 1e-6);
}

TEST_F(PosmgrTest, ALiftFromAMovementDescriptionHoldsGravityOffUntilItEnds)
{
    const std::string desc = "[plan]\r\n[up]\r\n0:0.0;\r\n100:2.0;\r\n300:3.0;\r\n[roty]\r\n[matrix]\r\n";
    File file;
    file.createFileByPointBuf("posmgr_up.mov", desc.data(), int(desc.size()));
    // A previous turn and root motion are cleared by the load.
    pm->SetAngOff(0, 0);
    pm->SetAngOff(100, 1.0f);
    ASSERT_TRUE(pm->LoadMovDescFile("posmgr_up.mov"));
    EXPECT_TRUE(pm->Offsets().Angle().Empty());
    EXPECT_TRUE(pm->Offsets().RootMotion().Empty());
    EXPECT_EQ(pm->Offsets().Up().Keys().size(), 2u);
    body->calls.clear();
    frames(1, 50);
    EXPECT_EQ(body->calls, (std::vector<std::string>{"SetG 0.0000", "SetVSpeed 0.0000",
                                                     "SetStep 0.0000,1.0000,0.0000", "SetAngStep 0.0000"}));
    frames(5, 50);
    EXPECT_NEAR(body->moved.y, 3.0f, 1e-5);
    // Gravity back on, the fall going on at the last segment's speed
    // (1 over 200 ms: 5 per second).
    EXPECT_FLOAT_EQ(body->gravity, -9.8f);
    EXPECT_FLOAT_EQ(body->vspeed, 5.0f);
    EXPECT_FALSE(pm->Offsets().Up().Started());

    // Too short, or missing: refused, the timelines keep their keys.
    const std::string tiny = "[up]\n0:1;"; // 9 bytes
    file.createFileByPointBuf("posmgr_tiny.mov", tiny.data(), int(tiny.size()));
    pm->SetPlanOff(0, 100, 1, 0);
    EXPECT_FALSE(pm->LoadMovDescFile("posmgr_tiny.mov"));
    EXPECT_FALSE(pm->LoadMovDescFile("posmgr_none.mov"));
    EXPECT_EQ(pm->Offsets().Up().Keys().size(), 2u);
    EXPECT_TRUE(pm->HasPlanOffset());
}

TEST_F(PosmgrTest, RootMotionThatTurnsMovesAlongTheStartYawsPath)
{
    // 10 along body x in 1000 ms while the body turns a quarter.
    const std::string desc = "[plan]\r\n0:0.0,0.0;\r\n1000:10.0,0.0;\r\n[up]\r\n[roty]\r\n0:0.0;\r\n1000:1."
                             "5707963;\r\n[matrix]\r\n";
    File file;
    file.createFileByPointBuf("posmgr_turn.mov", desc.data(), int(desc.size()));
    body->yaw = kPi / 2; // facing +x: body x is world -z
    ASSERT_TRUE(pm->LoadMovDescFile("posmgr_turn.mov"));
    EXPECT_TRUE(pm->HasPlanOffset());
    EXPECT_FLOAT_EQ(pm->LoadYaw(), kPi / 2);
    frames(25, 40);
    EXPECT_NEAR(body->yaw, kPi, 1e-4);
    EXPECT_NEAR(body->moved.x, 0, 1e-3);
    EXPECT_NEAR(body->moved.z, -10, 1e-3);
    // Frames after the end step nothing more.
    frames(3, 40);
    EXPECT_NEAR(body->moved.z, -10, 1e-3);
}

TEST_F(PosmgrTest, TheOffsetScaleAndTheApplyScalesMultiplyTheSteps)
{
    pm->SetPlanOff(0, 100, 4, 180); // +z in body space
    pm->SetUpOff(0, 100, 2, false);
    pm->SetAngOff(0, 0);
    pm->SetAngOff(100, 1.0f);
    pm->fun("SetModScale", numbers({0.5}));
    pm->UpdateOffset(100);
    pm->ApplyOffset(3, 2, 10);
    EXPECT_NEAR(body->moved.z, 4 * 0.5f * 3, 1e-4);
    EXPECT_NEAR(body->moved.y, 2 * 0.5f * 10, 1e-4);
    EXPECT_NEAR(body->yaw, 2.0f, 1e-5);
    EXPECT_EQ(pm->LastDt(), 100);
}

TEST_F(PosmgrTest, AfterTheBodyIsDeletedNothingIsSteppedOrSent)
{
    pm->SetPlanOff(0, 1000, 10, 0);
    frames(1, 100);
    EXPECT_EQ(body->steps, 1);
    ASSERT_NE(pm->Physics(), nullptr);
    postest::PosTestBody* raw = body.get();
    body->del();
    EXPECT_EQ(pm->Physics(), nullptr);
    frames(3, 100);
    pm->SetRoteAndSync(90);
    pm->AiRote(1);
    const D3DXVECTOR3 p(1, 2, 3);
    pm->SetPosAndSync(&p);
    pm->SetPosImm(&p);
    pm->KeyRote(90);
    EXPECT_EQ(raw->steps, 1);
    EXPECT_TRUE(character->sent.empty());
    EXPECT_FLOAT_EQ(pm->GetKeyTurn(90), 0);
    float x = 7;
    pm->GetPos(&x, nullptr, nullptr);
    EXPECT_EQ(x, 7);
}

TEST_F(PosmgrTest, ScriptMethodsWithTooFewArgumentsAnswerErrorAndChangeNothing)
{
    struct Case
    {
        const char* name;
        int needs;
    };
    const std::vector<Case> cases = {
        {"SetMouseGap", 1}, {"npcnetrot", 1},   {"NetRote", 2},      {"setplanoff", 4},   {"setupoff", 4},
        {"setangoff", 2},   {"setpause", 2},    {"offrestart", 1},   {"offclear", 1},     {"setphysics", 1},
        {"name", 1},        {"SetRoteGap", 1},  {"SetMsgSender", 1}, {"SetPosImm", 3},    {"loadmovoff", 1},
        {"SelfUpdate", 1},  {"SetModScale", 1}, {"SetCamMode", 1},   {"SetSyncDirTh", 1}, {"ChgDirIp", 2},
    };
    for (const Case& c : cases)
    {
        script::ARGS short_;
        for (int i = 0; i + 1 < c.needs; ++i)
            short_.add(100.0);
        EXPECT_TRUE(pm->fun(c.name, short_).isError()) << c.name;
    }
    EXPECT_TRUE(pm->Offsets().Plan().Empty());
    EXPECT_TRUE(pm->Offsets().Up().Empty());
    EXPECT_TRUE(pm->Offsets().Angle().Empty());
    EXPECT_TRUE(pm->Offsets().Pause().Empty());
    EXPECT_FLOAT_EQ(pm->RoteGap(), 18);
    EXPECT_FLOAT_EQ(pm->OffScale(), 1);
    EXPECT_FLOAT_EQ(pm->SyncThreshold(), 1);
    EXPECT_FALSE(pm->SelfUpdate());
    EXPECT_EQ(pm->Physics(), body->Physics());
    EXPECT_EQ(pm->Sender(), static_cast<MsgSendInterface*>(character.get()));
    EXPECT_TRUE(body->calls.empty());
    EXPECT_TRUE(character->sent.empty());

    // With their arguments they work.
    EXPECT_FALSE(pm->fun("setplanoff", numbers({0, 100, 5, 0})).isError());
    EXPECT_FALSE(pm->fun("setpause", numbers({10, 20})).isError());
    EXPECT_FALSE(pm->fun("SetMsgSender", script::ARGS(long(3))).isError());
    EXPECT_EQ(pm->Sender(), nullptr); // a number is no item: no sender
    EXPECT_FALSE(pm->Offsets().Plan().Empty());
    EXPECT_FALSE(pm->Offsets().Pause().Empty());
}

TEST_F(PosmgrTest, NamedItAnswersItsInterfaceAtChildFiveAndAsTheCharactersVariable)
{
    for (int i = 0; i < 6; ++i)
    {
        Item* filler = new Item();
        filler->setParent(character.get(), nullptr);
    }
    EXPECT_FALSE(pm->fun("name", script::ARGS("POSMGR")).isError());
    EXPECT_EQ((*character)[5], pm.get());
    EXPECT_EQ(character->getObjectOfValue("POSMGR"), pm.get());
    void* part = nullptr;
    EXPECT_EQ(pm->QueryInterface2(PosmgrInterface::kId, &part), 1);
    EXPECT_EQ(part, static_cast<PosmgrInterface*>(pm.get()));
    EXPECT_EQ(pm->QueryInterface2(MsgSendInterface::kId, &part), 0);
    EXPECT_EQ(part, nullptr);
}

TEST_F(PosmgrTest, AManagerThatGoesDuringALiftGivesTheBodyItsGravityBack)
{
    pm->SetUpOff(0, 500, 2, false);
    frames(1, 50);
    ASSERT_EQ(body->gravity, 0.0f);
    pm->del();
    EXPECT_FLOAT_EQ(body->gravity, -9.8f);

    // Destroyed without being deleted from the tree first.
    body->gravity = -3.0f;
    {
        script::VREFT<KsPosmgr> other(new KsPosmgr());
        other->SetPhysics(body.get());
        other->SetUpOff(0, 500, 2, false);
        other->UpdateOffset(50);
        ASSERT_EQ(body->gravity, 0.0f);
    }
    EXPECT_FLOAT_EQ(body->gravity, -3.0f);
}
