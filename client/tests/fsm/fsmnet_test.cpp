// The state machine's network side: the server's eight orders (missing,
// cut short and whole), the "M0" state report byte for byte, the position
// corrections, the lock camera and facing, on a character whose position
// manager moves a test body and whose sender, AI and emitter are test
// doubles that record what they are asked.
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "attackboxdata.h"
#include "fsmfixture.h"
#include "game/map/logicmap.h"
#include "gamebodyshare.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "posbody.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "testgameserver.h"
#include "util/runtables.h"
#include "viewrig.h"
#include "xmem.h"

namespace
{
using fsmfixture::FsmTree;
namespace order = testserver::fsm;

// A null or empty buffer gives the empty string. Otherwise the length is passed along with the
// pointer, so zero bytes inside a record are kept and a report can be compared whole.
std::string bytesOf(xmem* b)
{
    return b && b->getSize() ? std::string(b->getBuf(), b->getSize()) : std::string();
}

// Stands in for the network sender. A refused report leaves no trace in the list, so an empty list
// means that nothing reached the peers, whichever of the two switches stopped it.
struct TestSender : MsgSendInterface
{
    std::vector<std::pair<std::string, std::string>> peers;
    // The two switches act at different points: this one is the answer to CanSend, while peerPath
    // lets SendToPeers be called and makes it fail before anything is recorded.
    bool ready = true;
    bool peerPath = true;
    // The serial is handed out and then raised by one, so the first report of a fresh sender
    // carries 0x10 and the second 0x11. The expected bytes below rest on this start value.
    uint16_t serial = 0x10;
    void SendToServer(const char*, xmem*) override {}
    bool SendToPeers(const char* name, xmem* buffer) override
    {
        if (!peerPath)
            return false;
        // The bytes are copied during the call, so the records stay readable whatever becomes of
        // the buffer afterwards.
        peers.emplace_back(name, bytesOf(buffer));
        return true;
    }
    bool CanSend() override { return ready; }
    uint16_t NextSerial() override { return serial++; }
};

// One object implements both interfaces and writes both into one string, so a test sees the order
// of the calls as well as their content.
struct TestAI : IFSMEvent, IAIControl
{
    std::string log;
    void FSMEnter(int index) override { log += "enter " + std::to_string(index) + ";"; }
    void EnableAI(bool s) override { log += "state " + std::to_string(int(s)) + ";"; }
    void OnBeHitBy(int a, int value) override
    {
        log += "server " + std::to_string(a) + "," + std::to_string(value) + ";";
    }
    // An event reads "event name,id,target,sender;", for example "event Flee,0,-1,fsm;". A null
    // sender is written as "-" instead of being dereferenced.
    void PostEvent(const AIEventInfo* info, Item* sender) override
    {
        log += "event " + info->name + "," + std::to_string(info->id) + "," + std::to_string(info->target) + "," +
               (sender ? sender->getName() : std::string("-")) + ";";
    }
};

// The hit item: records the two emitter calls and reads the attack record
// through its handle while the call lasts.
class TestEmitter : public Item
{
public:
    std::string log;
    int64_t lastHandle = 0;
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        // The argument count is part of the match: a call with another number of values goes on to
        // Item and leaves no entry in the log.
        if (id == script::idOf("SetAttackInfo") && args.size() == 2)
        {
            // The handle is kept after the call so that a test can look it up again and see that
            // it no longer resolves.
            lastHandle = args[1]->to_long();
            auto* rec = static_cast<AttackBoxData*>(
                qfx::NativeObjectTable::instance().find(lastHandle, AttackBoxData::kHandleType));
            log += std::string("info ") + std::string(args[0]->to_string().str()) + " ";
            log += rec ? "act " + std::to_string(rec->act) + " part " + std::to_string(rec->partId) + " kind " +
                             std::to_string(rec->kind) + " dur " + std::to_string(rec->duration) + " mode " +
                             std::to_string(rec->mode) + ";"
                       : "unresolved;";
            return script::CFUN_OK;
        }
        if (id == script::idOf("StartEmitter") && args.size() == 4)
        {
            log += "start " + std::to_string(args[0]->to_long()) + "," + std::to_string(args[1]->to_long()) + "," +
                   std::to_string(args[2]->to_long()) + "," + std::to_string(args[3]->to_long()) + ";";
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
};

// The free camera mode: distance, pitch and yaw as set.
struct TestCcFree : VViewRig::ICcFree
{
    // These start values matter to the boss camera test, which expects to find 20, -0.3 and 0.25
    // again as the values kept from before the change.
    float dist = 20, yaw = 0.25f, pitch = -0.3f;
    void SetBody(Item*) override {}
    Item* Character() override { return nullptr; }
    void SetDist(float d) override { dist = d; }
    float GetDist() override { return dist; }
    void SetYaw(float a) override { yaw = a; }
    float GetYaw() override { return yaw; }
    void SetPitch(float p) override { pitch = p; }
    float GetPitch() override { return pitch; }
    void FixVp(bool, const float*) override {}
    float GetHgtFocus() override { return 0; }
    void SetHgtFocus(float) override {}
    float GetDistMax() override { return 0; }
    void SetDistMax(float) override {}
};

// The camera manager "__cam": hands out its free mode's handle while the
// mode is current (after the character's "SetCam" made it so when it was
// not) and records the characters it is set to look at.
class TestCamMgr : public Item
{
public:
    TestCcFree mode;
    int64_t handle = 0;
    bool current = false;
    std::vector<Item*> looked;
    // The table holds the address of the member "mode", which is declared before "handle" and so
    // exists when it is registered. The destructor takes the entry out again before the member
    // goes away.
    TestCamMgr() : handle(qfx::NativeObjectTable::instance().add(VViewRig::kCcFreeType, &mode)) {}
    ~TestCamMgr() override { qfx::NativeObjectTable::instance().remove(handle); }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        // A zero handle stands for "no current mode". The flag is read anew at each call, so a
        // test can switch the mode on between two calls of the machine.
        if (id == script::idOf("GetModeIf"))
            return script::CFUNRESULT(VREF(new script::LongObject(current ? long(handle) : 0L)));
        if (id == script::idOf("SetChar"))
        {
            // The value is asked for its item side before the cast. A null argument is recorded as
            // a null pointer, so the call still counts in the list.
            VREF asItem = args[0] ? args[0]->QueryInterface("Item") : VREF();
            looked.push_back(dynamic_cast<Item*>(asItem.get()));
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
};

class FsmNet : public FsmTree
{
protected:
    // This static function hides the one of the base class, so the base must be called by name,
    // and it goes first. The test body's classes are registered once for the whole suite.
    static void SetUpTestSuite()
    {
        FsmTree::SetUpTestSuite();
        postest::registerClasses();
    }
    // The own body and the lock cycle are static state that would carry over into the next test.
    // Both are reset before the base teardown, while the character still exists.
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        KsFsm::ResetLockCycle();
        FsmTree::TearDown();
    }

    // The parts of one character under test. The position manager and the test body are plain
    // pointers: both are hung below the character's body by setParent, and this struct does not
    // delete them.
    struct Bound
    {
        Character c;
        KsPosmgr* pm = nullptr;
        postest::PosTestBody* phy = nullptr;
    };
    // A character of the role whose machine has a position manager over a
    // test body, a test sender and a test AI.
    Bound bound(int32_t roleId, int objectType, const char* bodyScript = nullptr)
    {
        // The sender and the AI are members of the fixture, so all characters bound within one
        // test share them. Tests that loop over cases therefore clear the AI log, and the sender
        // where it counts, for each case.
        Bound b;
        b.c = character(roleId, objectType, bodyScript);
        b.phy = new postest::PosTestBody();
        b.phy->setName("PhyBody");
        b.phy->setParent(b.c.body, nullptr);
        b.pm = new KsPosmgr();
        b.pm->setParent(b.c.body, nullptr);
        b.pm->SetPhysics(b.phy);
        // The manager is handed over twice, as its interface and as an item. The cast picks the
        // interface base of the object.
        b.c.fsm->SetPosmgr(static_cast<PosmgrInterface*>(b.pm), b.pm);
        b.c.fsm->SetMsgSender(&sender);
        b.c.fsm->SetAI(&ai, &ai);
        return b;
    }
    // The order as the network hands it: a block of exactly its bytes.
    static long deliver(KsFsm* fsm, const char* name, const std::string& payload, bool missing = false)
    {
        // The copy has no terminating zero, which the buffer of a std::string would have. An order
        // that reads beyond its length thus leaves the block instead of finding a harmless zero.
        std::vector<char> block(payload.begin(), payload.end());
        IOMSG msg;
        msg.data = block.empty() ? nullptr : block.data();
        msg.length = int32_t(block.size());
        // With "missing" only the argument pointer is null; the message beside it still names the
        // block and its full length. The machine must cope with the two disagreeing.
        return fsm->netFun(script::idOf(name), missing ? nullptr : msg.data, &msg);
    }

    TestSender sender;
    TestAI ai;
};

// The 16-bit float as it stands in a report, low byte first: 1.0 is 0x3C00 and gives the bytes 00
// 3C.
std::string half(float v)
{
    uint16_t h = D3DXFloat32To16(v).value;
    // The braces build a string of two characters, also when one of them is zero. Round brackets
    // would choose the constructor that takes a count and a character.
    return std::string{char(h & 0xff), char(h >> 8)};
}
// Low byte first, like the half floats: 0x10 gives the bytes 10 00.
std::string u16(uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; }
} // namespace

// Each order runs in three steps on a fresh character: without payload, with every length below
// its fixed part, and whole. The same text is taken before and after each delivery, so a partly
// applied order shows up as a difference.
TEST_F(FsmNet, OrdersCutShortOrMissingChangeNothingAndWholeOnesTakeEffect)
{
    // The clock stands at 50000, which is the start time expected first in the text of the trigger
    // order.
    fsmfixture::FakeClock clock(50000);
    struct Case
    {
        const char* name;
        std::string payload;
        size_t fields; // the bytes before which the order is cut short (a text after them is whole at any length)
        // What the order may change, as text.
        std::function<std::string(Bound&, TestEmitter&)> observe;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"_stocAIEvent", order::AIEvent(7, "Attack"), 4, [this](Bound&, TestEmitter&) { return ai.log; },
         "server -1,7;event Attack,0,-1,fsm;"},
        {"_StartEmiiterAtk", order::StartEmitterAtk(42, 9), 8, [](Bound&, TestEmitter& e) { return e.log; },
         "info 42 act 0 part -1 kind -1 dur 1 mode 2;start 42,1,9,0;"},
        {"_SetTriggerTmP", order::TriggerTime(1500, 2, 5, 1), 16,
         [](Bound& b, TestEmitter&)
         {
             // The whole order sets the start to the clock and the remaining gap to the interval,
             // so 1500 appears twice in "50000 1500 1500 2 5".
             const KsFsm::TriggerRecord& t = b.c.fsm->Trigger();
             return std::to_string(t.start) + " " + std::to_string(t.interval) + " " + std::to_string(t.remaining) +
                    " " + std::to_string(t.step) + " " + std::to_string(t.limit);
         },
         "50000 1500 1500 2 5"},
        {"tocFaceToSO", order::FaceTo(20), 1,
         [](Bound& b, TestEmitter&) { return std::to_string(int(std::lround(b.pm->TargetYaw()))); }, "-90"},
        {"_stocCreateEff", order::CreateEff(12, 3), 8,
         [](Bound& b, TestEmitter&) { return std::to_string(b.c.body->lml("created;")->to_long()); },
         "1203"},
        {"_stocAwaitState", order::AwaitState(5), 4,
         [](Bound& b, TestEmitter&) { return std::to_string(b.c.fsm->AwaitState()); }, "5"},
    };
    for (const Case& c : cases)
    {
        // The script makes the body its own effect manager. CreateEff folds both arguments into
        // one number, so 12 and 3 read 1203 and swapped arguments would read 312.
        Bound b = bound(1, 1, "var created = 0;\nvar EffMgr = this;\nvoid CreateEff(a, b) { created = a * 100 + b; }\n");
        auto* emitter = new TestEmitter();
        emitter->setName("BodyMs");
        emitter->setParent(b.c.body, nullptr);
        b.c.fsm->SetHitItem(emitter);
        // Binding a new character does not clear the shared log, so text from the case before
        // would otherwise end up in the comparison.
        ai.log.clear();
        // Taken after the setup and not written out in the table, since the state before differs
        // from order to order.
        const std::string before = c.observe(b, *emitter);
        // An order that cannot be read is still answered with 1, the same as a whole one. The
        // answer alone does not tell whether anything changed.
        EXPECT_EQ(deliver(b.c.fsm, c.name, c.payload, true), 1) << c.name;
        EXPECT_EQ(c.observe(b, *emitter), before) << c.name << " without payload";
        // Lengths run from 0 to one less than the fixed part: 0 to 7 for the two numbers of the
        // emitter order. The face order is a text, of which one character is already whole, so
        // only the empty payload is tried.
        for (size_t n = 0; n < c.fields; ++n)
        {
            EXPECT_EQ(deliver(b.c.fsm, c.name, c.payload.substr(0, n)), 1) << c.name;
            EXPECT_EQ(c.observe(b, *emitter), before) << c.name << " with " << n << " bytes";
        }
        EXPECT_EQ(deliver(b.c.fsm, c.name, c.payload), 1) << c.name;
        EXPECT_EQ(c.observe(b, *emitter), c.after) << c.name;
        if (std::string(c.name) == "_StartEmiiterAtk")
        {
            EXPECT_EQ(qfx::NativeObjectTable::instance().find(emitter->lastHandle, AttackBoxData::kHandleType),
                      nullptr)
                << "the record's handle lives for the call only";
        }
    }
}

// Gathers the orders that leave the state as it is, and the way out for a name that the machine
// does not know.
TEST_F(FsmNet, TheKeyListOrderEmptiesTheSkillKeysAndOtherOrdersGoToTheItem)
{
    Bound b = bound(1, 1);
    // The list is filled directly, so the emptiness afterwards can only come from the order.
    b.c.fsm->SkillKeys() = {3, 4};
    EXPECT_EQ(deliver(b.c.fsm, "_stocClearKeyList", ""), 1);
    EXPECT_TRUE(b.c.fsm->SkillKeys().empty());
    // The machine's own set group changes nothing, with or without a row.
    b.c.fsm->SetGroup() = "G1";
    // The group named by the order equals the one set above. The order is answered, but no switch
    // may be queued.
    EXPECT_EQ(deliver(b.c.fsm, "_stocSetSkillState", order::SkillState("G1")), 1);
    EXPECT_EQ(b.c.fsm->Queue().size(), 0u);
    // "tocFaceToSO" with a text that is no number faces nobody.
    b.pm->SetTargetYaw(33);
    EXPECT_EQ(deliver(b.c.fsm, "tocFaceToSO", "abc"), 1);
    EXPECT_EQ(b.pm->TargetYaw(), 33.0f);
    // The machine must give back exactly what the body answers to the same name and text, so the
    // expected value is asked from the body itself instead of being written as a number.
    EXPECT_EQ(deliver(b.c.fsm, "_stocNoSuchOrder", "x"), b.c.body->netFun(script::idOf("_stocNoSuchOrder"), "x", nullptr));
}

// The value is stored as sent for 93 and 1. -1 is no value to store but a request to switch, which
// needs the owner's row; without one the 1 stays in place.
TEST_F(FsmNet, AnAwaitOrderOfOneAfterAnotherValueReturnsToStandBy)
{
    Bound b = bound(1, 1);
    deliver(b.c.fsm, "_stocAwaitState", order::AwaitState(93));
    EXPECT_EQ(b.c.fsm->AwaitState(), 93);
    deliver(b.c.fsm, "_stocAwaitState", order::AwaitState(1));
    EXPECT_EQ(b.c.fsm->AwaitState(), 1);
    // -1 without a user data row: nothing.
    deliver(b.c.fsm, "_stocAwaitState", order::AwaitState(-1));
    EXPECT_EQ(b.c.fsm->AwaitState(), 1);
}

// A report is made of 16-bit fields: serial, index, three coordinates and yaw, 12 bytes in all. An
// NPC adds two factors and comes to 16. The table also shows which conditions stop only the report
// and which silence the AI as well.
TEST_F(FsmNet, TheStateReportCarriesSequenceIndexPositionYawAndTheNpcFactors)
{
    struct Case
    {
        const char* what;
        int objectType;
        bool npc;
        // Preset as the state entered before. Only 1 followed by 1 is silent to both the AI and
        // the peers; 1 after 5 is reported like any other state.
        int lastEntered;
        int index;
        bool ready, peers, sync;
        std::string m0; // empty: none sent
        std::string ai;
    };
    // All four values are exact in a 16-bit float, so bytes can be compared without a tolerance.
    // Between 256 and 512 such a float has steps of 0.25, which 300.25 just meets.
    const std::string pos = half(1.5f) + half(-2.0f) + half(300.25f) + half(90.0f);
    const std::vector<Case> cases = {
        {"player", 1, false, 5, 7, true, true, true, u16(0x10) + u16(7) + pos, "enter 7;"},
        {"npc", 2, true, 5, 7, true, true, true, u16(0x10) + u16(7) + pos + half(1.0f) + half(1.0f), "enter 7;"},
        {"stand-by after 5", 1, false, 5, 1, true, true, true, u16(0x10) + u16(1) + pos, "enter 1;"},
        {"stand-by repeated", 1, false, 1, 1, true, true, true, "", ""},
        {"sender not ready", 1, false, 5, 7, false, true, true, "", "enter 7;"},
        {"sync off", 1, false, 5, 7, true, true, false, "", "enter 7;"},
        {"no peer path", 1, false, 5, 7, true, false, true, "", "enter 7;"},
    };
    for (const Case& c : cases)
    {
        Bound b = bound(1, c.objectType);
        if (c.npc)
            item(b.c.body, "npccharacter");
        b.phy->pos = D3DXVECTOR3(1.5f, -2.0f, 300.25f);
        b.pm->SetTargetYaw(90);
        b.c.fsm->SetLastEntered(c.lastEntered);
        // A value of 0 turns the report off, but the AI is still told of the state.
        b.c.fsm->SetStateValueD(c.sync ? 1 : 0);
        // A new sender empties the list and sets the serial back to 0x10, which every expected
        // report starts with.
        sender = TestSender();
        sender.ready = c.ready;
        sender.peerPath = c.peers;
        ai.log.clear();
        // The counter runs on across cases and tests, so only its growth is compared. It grows by
        // 2 more than the record's length: 14 for a player and 18 for an NPC.
        const uint64_t counted = CGameStatic::FlowStatCount(4);
        b.c.fsm->SendSserverState(c.index);
        if (c.m0.empty())
            EXPECT_TRUE(sender.peers.empty()) << c.what;
        else
        {
            ASSERT_EQ(sender.peers.size(), 1u) << c.what;
            EXPECT_EQ(sender.peers[0].first, "M0") << c.what;
            EXPECT_EQ(sender.peers[0].second, c.m0) << c.what;
            EXPECT_EQ(CGameStatic::FlowStatCount(4) - counted, 2 + c.m0.size()) << c.what;
        }
        // Checked in every case, also where nothing was sent: a sender that refuses must not keep
        // the state from the AI.
        EXPECT_EQ(ai.log, c.ai) << c.what;
    }
}

// A correction either places the body at once or leaves it and hands the difference to the
// interpolation. The cases check both parts, so a correction applied twice would show as well.
TEST_F(FsmNet, PositionCorrectionsSnapOrMoveOverTheWindow)
{
    struct Case
    {
        // The number in a case's name is the distance from the start. The cases lie on both sides
        // of the limits: 0.01 snaps, 1 is moved, and 6 exceeds the range of 5 and snaps again.
        const char* what;
        std::function<void(KsFsm*)> correct;
        D3DXVECTOR3 placed; // where the body is at once
        D3DXVECTOR3 pushed; // what the position interpolation moves afterwards
    };
    const D3DXVECTOR3 start(10, 0, 10);
    const std::vector<Case> cases = {
        {"SyncPosEx 0.01 snaps",
         [](KsFsm* f) { const float t[3] = {10.01f, 0, 10}; f->SyncPosEx(t, 10, 5, 300); },
         D3DXVECTOR3(10.01f, 0, 10), D3DXVECTOR3(0, 0, 0)},
        {"SyncPosEx 1 moves over the window",
         [](KsFsm* f) { const float t[3] = {11, 0, 10}; f->SyncPosEx(t, 10, 5, 300); }, start,
         D3DXVECTOR3(1, 0, 0)},
        {"SyncPosEx 1.5 at rate 5 moves the limit of 1",
         [](KsFsm* f) { const float t[3] = {10, 0, 11.5f}; f->SyncPosEx(t, 5, 5, 300); }, start,
         D3DXVECTOR3(0, 0, 1)},
        {"SyncPosEx 6 beyond range 5 snaps",
         [](KsFsm* f) { const float t[3] = {16, 0, 10}; f->SyncPosEx(t, 10, 5, 300); }, D3DXVECTOR3(16, 0, 10),
         D3DXVECTOR3(0, 0, 0)},
        {"SyncPosEx over a window beyond 32 bits of ms spreads it out",
         [](KsFsm* f) { const float t[3] = {11, 0, 10}; f->SyncPosEx(t, 10, 5, 1e30f); }, start,
         D3DXVECTOR3(0, 0, 0)},
        {"SyncPosEx without a window or state does nothing",
         [](KsFsm* f) { const float t[3] = {11, 0, 10}; f->SyncPosEx(t, 10, 5, 0); }, start, D3DXVECTOR3(0, 0, 0)},
        {"SyncPosIp 2 at rest stays", [](KsFsm* f) { f->SyncPosIp(12, 0, 10); }, start, D3DXVECTOR3(0, 0, 0)},
        {"SyncPosIp 4 snaps", [](KsFsm* f) { f->SyncPosIp(14, 0, 10); }, D3DXVECTOR3(14, 0, 10),
         D3DXVECTOR3(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Bound b = bound(1, 1);
        b.phy->pos = start;
        c.correct(b.c.fsm);
        // Read before the first update, so only an immediate placement can show here. A correction
        // spread over time must still find the body at its start.
        EXPECT_NEAR(b.phy->pos.x, c.placed.x, 1e-4) << c.what;
        EXPECT_NEAR(b.phy->pos.z, c.placed.z, 1e-4) << c.what;
        // Play the interpolation out: 20 frames of 20 ms.
        MyVec3 pushed;
        // 400 ms in all, longer than the 300 ms window, so a finite correction is complete at the
        // end. Of a window of 1e30 ms hardly anything may have passed by then.
        for (int i = 0; i < 20; ++i)
        {
            b.pm->Offsets().Update(20);
            // FramePush gives the movement of the frame just updated, so it is read once after
            // each Update, and the sum is the whole way.
            pushed += b.pm->Offsets().FramePush();
        }
        EXPECT_NEAR(pushed.x, c.pushed.x, 1e-3) << c.what;
        EXPECT_NEAR(pushed.z, c.pushed.z, 1e-3) << c.what;
    }
}

// The angle reaches two places in different units: the manager keeps degrees, the test body
// radians. -90 must therefore arrive there as about -1.5708.
TEST_F(FsmNet, FacingTurnsTowardTheRolesRow)
{
    struct Case
    {
        int role;
        float yaw;
    };
    for (const Case& c : {Case{20, -90.0f}, Case{21, -180.0f}})
    {
        Bound b = bound(1, 1);
        b.c.fsm->FaceToSomeOne(c.role);
        EXPECT_NEAR(b.pm->TargetYaw(), c.yaw, 1e-3) << c.role;
        EXPECT_NEAR(b.phy->yaw, c.yaw * 3.14159265f / 180.0f, 1e-4) << c.role;
    }
    // A role without a row turns nobody.
    Bound b = bound(1, 1);
    // A yaw that neither role above would give, so an unwanted turn is seen.
    b.pm->SetTargetYaw(12);
    b.c.fsm->FaceToSomeOne(999);
    EXPECT_EQ(b.pm->TargetYaw(), 12.0f);
}

// Called with 1, the method uses the NPC set by SetLockedNpc and works as a switch: the first call
// takes the target, the second gives it up.
TEST_F(FsmNet, ALockedNpcLocksTheCameraThenFreesIt)
{
    // The body plays the camera manager itself, because "__cam" refers to it. SetCam keeps only
    // its first value, so lock and release read "1;0;".
    Bound b = bound(1, 1, "var camLog = \"\";\nvar __cam = this;\nvoid SetCam(a, b) { camLog = camLog + a + \";\"; }\n");
    auto* map = new LogicMap();
    map->setParent(windowA.get(), nullptr);
    Item* npc = item(windowA.get(), "npc20");
    map->AddUser(20, npc);
    b.c.fsm->SetLogicMap(map);
    b.c.fsm->SetLockedNpc(20);
    b.c.fsm->LockNPCCamra(1);
    EXPECT_EQ(b.c.fsm->CameraTarget(), npc);
    b.c.fsm->LockNPCCamra(1);
    EXPECT_EQ(b.c.fsm->CameraTarget(), nullptr);
    EXPECT_EQ(std::string(b.c.body->lml("camLog;")->to_string().str()), "1;0;");
    // Without the camera manager variable nothing happens.
    Bound other = bound(1, 1);
    // Map and NPC are the same as before, so the lacking "__cam" is the only difference from the
    // case that locked.
    other.c.fsm->SetLogicMap(map);
    other.c.fsm->SetLockedNpc(20);
    other.c.fsm->LockNPCCamra(1);
    EXPECT_EQ(other.c.fsm->CameraTarget(), nullptr);
}

// The name of the last event stays readable in the machine's record. With both AI pointers null,
// events, AI states and state reports must still run through without writing to the log.
TEST_F(FsmNet, AIEventsAndStatesGoToTheAIControlOnly)
{
    Bound b = bound(1, 2);
    b.c.fsm->SendAIEvent("Flee");
    b.c.fsm->OnAIState(1);
    EXPECT_EQ(ai.log, "event Flee,0,-1,fsm;state 1;");
    EXPECT_EQ(b.c.fsm->AiEventRecord().name, "Flee");
    b.c.fsm->SetAI(nullptr, nullptr);
    ai.log.clear();
    b.c.fsm->SendAIEvent("Flee");
    b.c.fsm->OnAIState(0);
    b.c.fsm->SendSserverState(3);
    EXPECT_EQ(ai.log, "");
}

// The run goes through both answers of the camera manager: first no mode even after SetCam, then a
// current one. The old values are saved before the scripts' new ones are written into the mode.
TEST_F(FsmNet, TheBossCameraLooksAtTheFirstBossFromItsFacing)
{
    // The machine's scripts give the boss camera's yaw, distance and pitch;
    // the character's "SetCam" is logged.
    Bound b = bound(1, 1, "var camLog = \"\";\nvoid SetCam(a, b) { camLog = camLog + a + \",\" + b + \";\"; }\n");
    auto* cam = new TestCamMgr();
    cam->setName("cam");
    cam->setParent(b.c.body, nullptr);
    // The script looks the item up by name, so it must already be named and hung below the body
    // when this line runs. The next check stops the test if the lookup failed.
    b.c.body->lml("var __cam = find(\"cam\");\n");
    ASSERT_EQ(b.c.body->getObjectOfValue("__cam"), cam);
    b.c.fsm->lml("function SetBossYaw() { return 0.25; }\nfunction SetBossDis() { return 12; }\n"
                 "function SetBossPitch() { return -0.5; }\n");
    auto* map = new LogicMap();
    map->setParent(windowA.get(), nullptr);
    Item* boss = item(windowA.get(), "boss30", nullptr, 4);
    // The NPC is entered before the boss, so taking simply the first user of the map would give
    // the wrong target.
    map->AddUser(20, item(windowA.get(), "npc20"));
    map->AddUser(30, boss);
    b.c.fsm->SetLogicMap(map);

    cam->current = false;
    b.c.fsm->SetBossCam();
    // Without a current mode after SetCam: nothing set.
    EXPECT_TRUE(cam->looked.empty());
    // The machine did ask for the camera by calling SetCam(0, 1). It stopped only when the mode
    // was still not there afterwards.
    EXPECT_EQ(std::string(b.c.body->lml("camLog;")->to_string().str()), "0,1;");

    cam->current = true;
    b.c.fsm->SetBossCam();
    ASSERT_EQ(cam->looked.size(), 1u);
    EXPECT_EQ(cam->looked[0], boss);
    // The mode's values before are kept; the boss's facing 0.5 with the yaw
    // 0.25 gives 4.71238911151886 - 0.75 + 3.14.
    EXPECT_FLOAT_EQ(b.c.fsm->BossCam()[0], 20.0f);
    // The values are kept in the order distance, pitch, yaw, which is not the order in which the
    // mode declares them.
    EXPECT_FLOAT_EQ(b.c.fsm->BossCam()[1], -0.3f);
    EXPECT_FLOAT_EQ(b.c.fsm->BossCam()[2], 0.25f);
    EXPECT_FLOAT_EQ(cam->mode.dist, 12.0f);
    EXPECT_FLOAT_EQ(cam->mode.pitch, -0.5f);
    // The sum is about 7.1024, more than a full turn of 6.2832. The mode receives it as it is,
    // without being brought back into one turn.
    EXPECT_NEAR(cam->mode.yaw, 4.71238911151886f - 0.75f + 3.14f, 1e-5);

    // Looking at a role by id goes to the same camera; an unknown role or a
    // map without the camera does nothing.
    b.c.fsm->LookAtRoleById(20);
    ASSERT_EQ(cam->looked.size(), 2u);
    EXPECT_EQ(cam->looked[1], map->FindUserByID(20));
    b.c.fsm->LookAtRoleById(777);
    EXPECT_EQ(cam->looked.size(), 2u);
}

// The steps run on one character, so the counts and the log add up. The last step switches from 1
// to 1: the switch itself succeeds, but neither a report nor an AI entry is added.
TEST_F(FsmNet, EnteringAStateReportsItUnlessTheStandByRepeats)
{
    Bound b = bound(1, 1);
    // The character is registered as the player's own body. That setting is static and is taken
    // back in TearDown.
    ownbody::Set(1, b.c.body);
    struct Step
    {
        int index;
        size_t reports; // M0 records sent so far
        std::string ai;
    };
    for (const Step& s : {Step{5, 1, "enter 5;"}, Step{1, 2, "enter 5;enter 1;"}, Step{1, 2, "enter 5;enter 1;"}})
    {
        ASSERT_TRUE(b.c.fsm->SwitchState(s.index)) << s.index;
        EXPECT_EQ(b.c.fsm->CurIndex(), s.index);
        EXPECT_EQ(sender.peers.size(), s.reports) << s.index;
        EXPECT_EQ(ai.log, s.ai) << s.index;
    }
    ASSERT_EQ(sender.peers.size(), 2u);
    // The first four bytes are serial and index. 0x11 shows that the second report took the next
    // serial.
    EXPECT_EQ(sender.peers[1].second.substr(0, 4), u16(0x11) + u16(1));
}

// The owner's row decides where an order leads. With 1 in column 16 both orders go to state 202;
// with 2 the skill order goes to state 1 and the await order to the stored await state 7.
TEST_F(FsmNet, OrdersThatSwitchReadTheOwnersColumnSixteen)
{
    struct Case
    {
        const char* what;
        int32_t user; // the owner's usersvp row, 0 none
        const char* name;
        std::string payload;
        int entered; // the state afterwards (5 when nothing switched)
    };
    const std::vector<Case> cases = {
        {"skill state, own group", 41, "_stocSetSkillState", order::SkillState("G1"), 5},
        {"skill state, no owner", 0, "_stocSetSkillState", order::SkillState("G2"), 5},
        {"skill state, column 16 = 2", 41, "_stocSetSkillState", order::SkillState("G2"), 1},
        {"skill state, column 16 = 1", 40, "_stocSetSkillState", order::SkillState("G2"), 202},
        {"await -1, column 16 = 1", 40, "_stocAwaitState", order::AwaitState(-1), 202},
        {"await -1, column 16 = 2", 41, "_stocAwaitState", order::AwaitState(-1), 7},
        {"await -1, no owner", 0, "_stocAwaitState", order::AwaitState(-1), 5},
    };
    for (const Case& c : cases)
    {
        Bound b = bound(2, 2);
        ShareDt dt;
        if (c.user)
        {
            // The row is looked up through a pointer to its key, so the number needs a variable of
            // the right width.
            int32_t id = c.user;
            dt.usersvp = TBDATA::CDBRow(fsmfixture::kServerDb, "usersvp", 0, &id, 0);
            ASSERT_TRUE(dt.usersvp.IsReady()) << c.what;
            // The machine is given the address of a local of this pass. It is set back to null at
            // the end of the pass, before the local goes away.
            b.c.fsm->SetUserOwner(&dt);
        }
        b.c.fsm->SetGroup() = "G1";
        b.c.fsm->SetAwaitState(7);
        // Every case starts from state 5, with group "G1" and await state 7. A final index of 5
        // thus means that no switch took place.
        ASSERT_TRUE(b.c.fsm->SwitchState(5));
        EXPECT_EQ(deliver(b.c.fsm, c.name, c.payload), 1) << c.what;
        EXPECT_EQ(b.c.fsm->CurIndex(), c.entered) << c.what;
        b.c.fsm->SetUserOwner(nullptr);
    }
}

// The parts build on one another: each one starts from the state and the position that the one
// before left behind.
TEST_F(FsmNet, SwitchesThatPlaceOrScaleTheBody)
{
    Bound b = bound(1, 1);
    b.phy->pos = D3DXVECTOR3(1, 0, 1);
    // Without a running state nothing happens.
    b.c.fsm->SwitchStateToPos(5, 20, 0, 20);
    EXPECT_EQ(b.c.fsm->CurIndex(), 0);
    EXPECT_EQ(b.phy->pos.x, 1.0f);
    // A state without a movement window (end 10 or less) places at once.
    ASSERT_TRUE(b.c.fsm->SwitchState(5));
    b.c.fsm->SwitchStateToPos(7, 20, 0, 20);
    EXPECT_EQ(b.c.fsm->CurIndex(), 7);
    EXPECT_EQ(b.phy->pos, D3DXVECTOR3(20, 0, 20));

    // Keeping the place: the turn goes, the movement is scaled over the
    // new state's 1000 ms.
    b.pm->SetAngOff(0, 0);
    // The turn is there only to be removed: an angle track that is empty after the switch proves
    // that the switch dropped it.
    b.pm->SetAngOff(500, 1.0f);
    b.c.fsm->SwitchStateKeepPos(0.0f, 8);
    EXPECT_EQ(b.c.fsm->CurIndex(), 8);
    EXPECT_TRUE(b.pm->Offsets().Angle().Empty());
    EXPECT_TRUE(b.pm->Offsets().ScaleSegmentActive());

    // A small error while the body moves is worked off over the rest of
    // the state.
    b.pm->SetPlanOff(0, 1000, 10, 0);
    b.phy->pos = D3DXVECTOR3(0, 0, 0);
    b.c.fsm->SyncPosIp(2, 0, 0);
    // The body must not jump. The difference goes into the interpolation and is read from its
    // pushes below.
    EXPECT_EQ(b.phy->pos, D3DXVECTOR3(0, 0, 0));
    MyVec3 pushed;
    // 60 frames of 20 ms are 1200 ms, more than the state's 1000 ms, so the correction has ended
    // and its whole length of 2 is in the sum.
    for (int i = 0; i < 60; ++i)
    {
        b.pm->Offsets().Update(20);
        pushed += b.pm->Offsets().FramePush();
    }
    EXPECT_NEAR(pushed.x, 2.0f, 1e-3);
}

// Called with 0, the method picks the target by itself from the NPCs nearby. A cursor goes through
// the list sorted by distance, and it lives outside the character.
TEST_F(FsmNet, TheLockCameraCyclesThroughNearNpcsNearestFirst)
{
    Bound b = bound(1, 1, "var camLog = \"\";\nvar __cam = this;\nvoid SetCam(a, b) { camLog = camLog + a + \";\"; }\n");
    auto* map = new LogicMap();
    map->setParent(windowA.get(), nullptr);
    std::map<int, Item*> npcs;
    for (int id : {20, 21, 22})
    {
        npcs[id] = item(windowA.get(), ("npc" + std::to_string(id)).c_str());
        item(npcs[id], "npccharacter");
        map->AddUser(id, npcs[id]);
    }
    map->chgArea(11);
    std::vector<int> ids;
    // Checked first, since the rest of the test means nothing if the map does not list all three
    // NPCs.
    map->GetNpcId(ids);
    ASSERT_EQ(ids, (std::vector<int>{20, 21, 22}));
    b.c.fsm->SetLogicMap(map);
    // 20 at 3 and 21 at 5 are near; 22 at 12 is not. Each call locks the
    // next, wrapping after the last.
    std::vector<Item*> locked;
    for (int i = 0; i < 3; ++i)
    {
        b.c.fsm->LockNPCCamra(0);
        locked.push_back(b.c.fsm->CameraTarget());
    }
    EXPECT_EQ(locked, (std::vector<Item*>{npcs[20], npcs[21], npcs[20]}));

    // 22 comes to 4: the list changed at the cursor, so the cycle goes on
    // from the new entry there.
    const int32_t key = 22;
    TBDATA::CDBRow row(fsmfixture::kServerDb, "role_pos_rote", 0, &key, 0);
    // The row changes the table that the machine reads, and with it the sorted list from 20, 21 to
    // 20, 22, 21. The last lock was 20 in first place, so the cursor stands on the second place:
    // once 21, now 22.
    ASSERT_TRUE(row.SetFloat(1, 4.0f));
    b.c.fsm->LockNPCCamra(0);
    EXPECT_EQ(b.c.fsm->CameraTarget(), npcs[22]);
    b.c.fsm->LockNPCCamra(0);
    EXPECT_EQ(b.c.fsm->CameraTarget(), npcs[21]);
    // The distance is put back, so 22 is far away again and the list is 20 and 21 as before.
    row.SetFloat(1, 12.0f);
    // Five locks so far, and each one called SetCam with 1; passing on to another NPC does not
    // release the camera in between.
    EXPECT_EQ(std::string(b.c.body->lml("camLog;")->to_string().str()), "1;1;1;1;1;");

    // The cycle is the run's: after the runtime's teardown the first lock is
    // the nearest again, not the place the cycle had reached.
    b.c.fsm->LockNPCCamra(0);
    ASSERT_EQ(b.c.fsm->CameraTarget(), npcs[20]);
    // Without this reset the next lock would go on to 21, since the call before it had just locked
    // 20.
    ksc::EndRun();
    b.c.fsm->LockNPCCamra(0);
    EXPECT_EQ(b.c.fsm->CameraTarget(), npcs[20]);
}

// The body's script names the role to face, and only a number counts. Null and even the text "20"
// are refused and leave the yaw at 12.
TEST_F(FsmNet, FacingAFoeNeedsANumberFromTheBody)
{
    Bound b = bound(1, 1, "var answer = null;\nfunction IsHaveRole(a, b) { return answer; }\n");
    VREF one(new script::LongObject(1L));
    b.pm->SetTargetYaw(12);
    EXPECT_FALSE(b.c.fsm->FaceRoleIfFoe(one.get(), 0.5f));
    EXPECT_EQ(b.pm->TargetYaw(), 12.0f);
    b.c.body->lml("answer = \"20\";");
    EXPECT_FALSE(b.c.fsm->FaceRoleIfFoe(one.get(), 0.5f));
    b.c.body->lml("answer = 20;");
    // The number 20 leads to the same row as facing role 20 directly, hence the same -90 degrees.
    EXPECT_TRUE(b.c.fsm->FaceRoleIfFoe(one.get(), 0.5f));
    EXPECT_NEAR(b.pm->TargetYaw(), -90.0f, 1e-3);
}

// The switch takes three factors, and the first two, 0.5 and 2.0, close the report. They differ
// from each other and from 1, so a swap or a default would be seen.
TEST_F(FsmNet, AnNpcReportCarriesTheFactorsItsStateWasEnteredWith)
{
    Bound b = bound(2, 2);
    item(b.c.body, "npccharacter");
    b.phy->pos = D3DXVECTOR3(0, 0, 0);
    b.pm->SetTargetYaw(0);
    ASSERT_TRUE(b.c.fsm->RequestSwitch(5, 0.5f, 2.0f, 1.0f));
    ASSERT_EQ(sender.peers.size(), 1u);
    EXPECT_EQ(sender.peers[0].second,
              u16(0x10) + u16(5) + half(0) + half(0) + half(0) + half(0) + half(0.5f) + half(2.0f));
}
