#pragma once
// The partners of the NPC character tests: a physics body, a position
// manager, a sound manager and a brain that record what the character asks
// of them, and a state machine that records its AI switches.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "aicontrolinterface.h"
#include "fsminterface.h"
#include "gamelib/fsm/ksstatebase.h"
#include "iomsg.h"
#include "item.h"
#include "physbody.h"
#include "posmgrinterface.h"
#include "scriptvalue.h"
#include "scrivomembers.h"
#include "soundmanagerinterface.h"
#include "support/recordingfsm.h"

namespace npctest
{
// Keeps both the latest value and, for positions and gravity, the full sequence of calls. The
// strength of gravity and its switch are recorded apart: IPhy_SetG leaves gravityOn alone and
// IPhy_SwitchGrCtrl adds nothing to the gravity vector, so a test must check each.
class Body : public IPhysics4Game
{
public:
    void IPhy_SetStep(const D3DXVECTOR3&) override {}
    void IPhy_SetAngStep(float) override {}
    void IPhy_SetPos(const D3DXVECTOR3& p) override { placed.push_back(p), pos = p; }
    void IPhy_SetDir(float) override {}
    int IPhy_Reserved8() override { return 0; }
    void IPhy_SetVel(const D3DXVECTOR3&) override {}
    void IPhy_SetFallSpeed(float) override {}
    void IPhy_SetG(float g) override { gravity.push_back(g); }
    // Answers 0 until a first IPhy_SetG, because back() on an empty vector is undefined.
    float IPhy_GetG() override { return gravity.empty() ? 0 : gravity.back(); }
    void IPhy_SwitchGrCtrl(bool on) override { gravityOn = on; }
    float IPhy_Reserved14() override { return 0; }
    void IPhy_SetNearGndH(float) override {}
    void IPhy_SetRad(float r) override { radius = r, radiusSet = true; }
    float IPhy_GetRad() override { return radius; }
    // The caller's vector comes back unwritten, so code that reads it must have initialised it
    // beforehand.
    D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return out; }
    const D3DXVECTOR3* IPhy_GetFallVel() override { return &pos; }
    float IPhy_GetModelYaw() override { return 0; }
    float IPhy_GetYawTotal() override { return 0; }
    D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override
    {
        // A null out is accepted and handed back as null; otherwise the caller gets a copy of the
        // position set last.
        if (out)
            *out = pos;
        return out;
    }
    void IPhy_SwitchCollision(bool) override {}
    void IPhy_SetIMass(float) override {}
    void IPhy_SetCollisionFlag(bool on) override { active = on; }
    int IPhy_GetGroupId() override { return 0; }
    void IPhy_SetOffset(const D3DXVECTOR3& o) override { offset = o, offsetSet = true; }
    void IPhy_SetGbPose(const D3DXMATRIX&) override {}
    D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
    void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
    const D3DXMATRIX* IPhy_GetCtrPose() override { return nullptr; }
    D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return out; }
    void IPhy_Scale(const D3DXVECTOR3&) override {}
    void IPhy_UpdateCbvPose(uint32_t, const D3DXMATRIX*) override {}
    void IPhy_RemoveCbv(uint32_t) override {}
    void IPhy_SetMovFlag(bool on) override { sensorOnly = on; }

    D3DXVECTOR3 pos{0, 0, 0};
    std::vector<D3DXVECTOR3> placed;
    std::vector<float> gravity;
    bool gravityOn = false;
    float radius = 2.0f;
    // Tells a call that sets the radius to 2, the starting value, from no call at all.
    bool radiusSet = false;
    D3DXVECTOR3 offset{-1, -1, -1};
    bool offsetSet = false;
    bool active = true;
    bool sensorOnly = false;
};

// Keeps the current place together with the history of immediate placements, so a test can both
// seed pos directly and count the moves made through SetPosImm.
class PosMgr : public PosmgrInterface
{
public:
    // All three pointers are written without a check, so none may be null.
    void GetPos(float* x, float* y, float* z) override
    {
        *x = pos.x;
        *y = pos.y;
        *z = pos.z;
    }
    void SetPosImm(const D3DXVECTOR3* p) override
    {
        placed.push_back(*p);
        pos = *p;
    }
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}

    D3DXVECTOR3 pos{0, 0, 0};
    std::vector<D3DXVECTOR3> placed;
};

// The group's "bodysndmgr".
class Sound : public Item, public SoundManagerInterface
{
public:
    // The cast comes before the conversion to void*, since with two bases the interface part can
    // lie at another address than the Item part. A null out or another id is left to Item.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == SoundManagerInterface::kId)
        {
            *out = static_cast<SoundManagerInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    bool SetBags(const char*) override { return true; }
    bool SetShoe(const char*) override { return true; }
    bool SetSubWeapon(const char*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    void PlaySound(int, const char*, const char*, int, bool, float, float, float) override {}
    void PlayEffSound(const char*, const char*, SubEffectInterface*) override {}
    void DelSound(int, const char*) override {}
    void SetScene(int id) override { scenes.push_back(id); }
    // Follows the recorded scenes: after SetScene(30) and SetScene(31) it answers 31, and 0 once a
    // test has cleared the vector.
    int GetScene() override { return scenes.empty() ? 0 : scenes.back(); }
    int GetTest() override { return 0; }
    void BossFighting(int, bool) override {}
    void PrepareChangeWeapon() override {}
    bool SetEnvironment(unsigned) override { return true; }
    void SetFightSound(int role, bool on) override { fights.push_back({role, on}); }

    std::vector<int> scenes;
    std::vector<std::pair<int, bool>> fights;
};

// The group's "_ai": answers IAIControl, and its script method SelfThink
// records (a, b) and answers `think` (nothing while it is empty).
class Brain : public Item, public IAIControl
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == IAIControl::kId)
        {
            *out = static_cast<IAIControl*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    // Only SelfThink is intercepted; other ids still reach Item, so ordinary script methods keep
    // working on this object.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("SelfThink"))
        {
            // A missing argument is stored as -1, so a call with the single argument 5 is recorded
            // as (5, -1). The call is recorded before the answer is chosen, hence also when there
            // is none.
            thinks.push_back(
                {args.size() > 0 ? args[0]->to_long() : -1, args.size() > 1 ? args[1]->to_long() : -1});
            // An empty think gives a successful result without a value, which differs from
            // returning an empty string.
            if (think.empty())
                return script::CFUN_OK;
            return script::CFUNRESULT(new script::StringObject(think.c_str()));
        }
        return Item::script_callfunc(id, args, extra);
    }
    void SetObjectId(int id) override { objectIds.push_back(id); }
    void SetAIValue(int value) override { sideValues.push_back(value); }
    void EnterArea(int area) override { areas.push_back(area); }
    void CheckTimer() override { ++timers; }
    // Flattens the call into six floats in the order a, b, x, y, z, f. p must point to at least
    // three floats.
    void SetMoveGoal(int a, int b, const float* p, float f) override
    {
        steps.push_back({float(a), float(b), p[0], p[1], p[2], f});
    }

    std::string think;
    std::vector<std::pair<long, long>> thinks;
    std::vector<int> objectIds, areas, sideValues;
    std::vector<std::vector<float>> steps;
    int timers = 0;
};

// The state machine, with its AI switches, synchronised places and glides,
// and the current state it answers (none unless a test sets one).
class Fsm : public RecordingFsm
{
public:
    void OnAIState(uint8_t s) override { aiStates.push_back(s); }
    void SetAIOpen(uint8_t o) override { aiOpen.push_back(o); }
    void SyncPosIp(float x, float y, float z) override { synced.push_back({x, y, z}); }
    // One glide is six floats: the target's x, y and z, then step, snap and speed. A glide to (4,
    // 5, 6) with step 0.5, snap 5 and speed 100 is stored as {4, 5, 6, 0.5, 5, 100}.
    void SyncPosEx(const float* p, float step, float snap, float speed) override
    {
        glides.push_back({p[0], p[1], p[2], step, snap, speed});
    }
    void SendAIEvent(const char* name) override { events.push_back(name); }
    KsStateBase* GetCurState() override { return state; }

    std::vector<int> aiStates, aiOpen;
    std::vector<D3DXVECTOR3> synced;
    std::vector<std::vector<float>> glides;
    std::vector<std::string> events;
    // Not owned: a test that points this at a local state must keep that state alive while the
    // machine may be asked for it, and reset the pointer afterwards.
    KsStateBase* state = nullptr;
};
} // namespace npctest

namespace npctest
{
// A child of the character: counts the messages the character base hands on
// to its children.
class HandedOn : public Item
{
public:
    long netFun(int id, const char*, IOMSG*) override
    {
        ids.push_back(id);
        return 1;
    }
    int count(const char* name) const
    {
        int n = 0;
        // The comparison yields 0 or 1, so each matching id adds one.
        for (int id : ids)
            n += id == script::idOf(name);
        return n;
    }
    std::vector<int> ids;
};

// The room's connection: keeps each call message it is given to send.
class SentLog : public Item
{
public:
    struct Sent
    {
        std::string target;
        int id = 0;
        std::string payload;
    };
    void send(const void* data, int length, IPADDRESS*) override
    {
        // "r", the target, ",", the call's 4-byte id, the payload.
        const std::string m(static_cast<const char*>(data), size_t(length > 0 ? length : 0));
        // The first comma ends the target. Later bytes equal to a comma, in the id or the payload,
        // therefore do no harm.
        const size_t comma = m.find(',');
        // Four id bytes must follow the comma. For the target "ab" the comma is at index 3, so at
        // least 8 bytes are needed; with exactly 8 the payload is empty. Anything shorter is
        // dropped without a record.
        if (m.empty() || m[0] != 'r' || comma == std::string::npos || m.size() < comma + 5)
            return;
        Sent s;
        s.target = m.substr(1, comma - 1);
        // Copied bytewise, as the id can start at an unaligned offset depending on the target's
        // length.
        std::memcpy(&s.id, m.data() + comma + 1, 4);
        s.payload = m.substr(comma + 5);
        sent.push_back(s);
    }
    // Returns copies in sending order, so the result stays valid when further messages are sent.
    std::vector<Sent> named(const char* name) const
    {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.id == script::ScrivoObject::hascord(name, -1))
                out.push_back(s);
        return out;
    }
    std::vector<Sent> sent;
};
} // namespace npctest
