/*
 * Answers the manager's questions about pose, hit boxes and scene offset from plain public fields
 * that a test sets or reads. The body and the pose are found through QueryInterface2, while the
 * room is asked by a script call whose result is written through a native object handle. What a
 * test puts into world, names, places or offset is used at the next question, with no update step
 * between. Requests worth checking are kept in order in removed and asked. The other interface
 * methods do nothing or return a fixed value, and getters that merely hand back their out pointer
 * leave its contents as they were.
 */
#pragma once
// Stand-ins for the character's neighbours that the break exchange asks:
// a physics body with a world matrix and hit boxes that keeps the boxes it
// is told to remove ("PhyBody"), a model pose with bones at fixed places
// ("ModelPose"), and a map group that fills the scene offset it is handed
// by handle ("GetSceneOffset") and refuses a number that does not resolve.
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "ihitbody.h"
#include "iobjposemgr.h"
#include "item.h"
#include "physbody.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "sceneoffsethandle.h"

namespace partsdoubles
{
class PartsTestBody : public Item
{
    LUMO_SCRIPT_CLASS(PartsTestBody, "PartsTestBody", Item, Item)

public:
    // Starts at the identity, so a test that sets no matrix still compares against defined values.
    PartsTestBody() : m_physics(*this) { D3DXMatrixIdentity(&world); }
    // The cast to the interface comes before the pointer turns into void*, because the caller
    // casts it straight back to that interface. Other ids go to Item, which keeps the usual
    // queries working.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == IID_IPhysics4Game)
        {
            *out = static_cast<IPhysics4Game*>(&m_physics);
            return 1;
        }
        if (id == IID_IHitBody)
        {
            *out = static_cast<IHitBody*>(&m_hits);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    D3DXMATRIX world;
    // Returns a copy, so a list taken earlier does not grow with later removals.
    std::vector<int32_t> removedBoxes() const { return m_hits.removed; }

private:
    // Held as a member rather than inherited, so the interface's many methods stay out of the
    // body's own class.
    class Physics : public IPhysics4Game
    {
    public:
        explicit Physics(PartsTestBody& b) : body(b) {}
        void IPhy_SetStep(const D3DXVECTOR3&) override {}
        void IPhy_SetAngStep(float) override {}
        void IPhy_SetPos(const D3DXVECTOR3&) override {}
        void IPhy_SetDir(float) override {}
        int IPhy_Reserved8() override { return 0; }
        void IPhy_SetVel(const D3DXVECTOR3&) override {}
        void IPhy_SetFallSpeed(float) override {}
        void IPhy_SetG(float) override {}
        float IPhy_GetG() override { return 0; }
        void IPhy_SwitchGrCtrl(bool) override {}
        float IPhy_Reserved14() override { return 0; }
        void IPhy_SetNearGndH(float) override {}
        void IPhy_SetRad(float) override {}
        float IPhy_GetRad() override { return 0; }
        D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return out; }
        // Points at a member because the caller gets an address that must stay valid after the
        // return.
        const D3DXVECTOR3* IPhy_GetFallVel() override { return &zero; }
        float IPhy_GetModelYaw() override { return 0; }
        float IPhy_GetYawTotal() override { return 0; }
        D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override { return out; }
        void IPhy_SwitchCollision(bool) override {}
        void IPhy_SetIMass(float) override {}
        void IPhy_SetCollisionFlag(bool) override {}
        int IPhy_GetGroupId() override { return 0; }
        void IPhy_SetOffset(const D3DXVECTOR3&) override {}
        void IPhy_SetGbPose(const D3DXMATRIX&) override {}
        D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
        void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
        // Hands out the address of the body's public matrix, so a test that assigns world changes
        // what the next caller reads.
        const D3DXMATRIX* IPhy_GetCtrPose() override { return &body.world; }
        D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return out; }
        void IPhy_Scale(const D3DXVECTOR3&) override {}
        void IPhy_UpdateCbvPose(uint32_t, const D3DXMATRIX*) override {}
        void IPhy_RemoveCbv(uint32_t) override {}
        void IPhy_SetMovFlag(bool) override {}

    private:
        // A reference is enough, since this object is a member of the body and lives exactly as
        // long.
        PartsTestBody& body;
        D3DXVECTOR3 zero{0, 0, 0};
    };
    class Hits : public IHitBody
    {
    public:
        void SetGroup(int32_t) override {}
        void Reserved1(int32_t) override {}
        bool LoadHitBoxTable(const char*) override { return false; }
        int32_t AddModelBox(float, float, const D3DXMATRIX*, int32_t) override { return 0; }
        void Reserved4(int32_t) override {}
        // Records the id without checking that such a box exists; repeats are kept, which lets a
        // test count how often a removal was asked for.
        void RemoveBox(int32_t id) override { removed.push_back(id); }
        void Reserved6(int32_t) override {}
        void EnableBody(bool, int32_t) override {}
        void EnableBox(int32_t, bool) override {}
        void EnableGroup(int32_t, bool) override {}
        void EnableBoxes(bool, int32_t) override {}
        void ArmBox(const HitData*) override {}
        HitData* GetHitData(int32_t) override { return nullptr; }
        // Writes a defined centre, unlike the getters that leave out alone.
        void GetBoxCenter(int32_t, D3DXVECTOR3* out) override { *out = D3DXVECTOR3(0, 0, 0); }
        const D3DXMATRIX* GetBoxMatrix(int32_t, bool) override { return nullptr; }
        void SetBodyId(int32_t) override {}
        std::vector<int32_t> removed;
    };
    Physics m_physics;
    Hits m_hits;
};

// Bone i (FindBone answers its index in `names`) stands at places[i].
class PartsTestPose : public Item, public IObjPoseMgr
{
    LUMO_SCRIPT_CLASS(PartsTestPose, "PartsTestPose", Item, Item)

public:
    // The class has two bases, so the cast picks the IObjPoseMgr part of the object; a plain this
    // turned into void* could point at the Item part instead.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == IID_IObjPoseMgr)
        {
            *out = static_cast<IObjPoseMgr*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    uint8_t SetUserFlag(uint8_t) override { return 0; }
    bool IsLocalStale() override { return false; }
    void SetYPR(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetYPR(D3DXVECTOR3* out) override { return out; }
    bool SetQuat(const D3DXQUATERNION&) override { return false; }
    D3DXQUATERNION* GetQuat(D3DXQUATERNION* out) override { return out; }
    void SetPos(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetPos(D3DXVECTOR3* out) override { return out; }
    void SetScale(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetScale(D3DXVECTOR3* out) override { return out; }
    void SetReservedA(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedA(D3DXVECTOR3* out) override { return out; }
    void SetReservedB(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedB(D3DXVECTOR3* out) override { return out; }
    bool SetLocalMatrix(const D3DXMATRIX&) override { return false; }
    D3DXMATRIX* GetLocalMatrix(D3DXMATRIX* out) override { return out; }
    void SetWorldMatrix(const D3DXMATRIX&) override {}
    D3DXMATRIX* GetWorldMatrix(D3DXMATRIX* out) override { return out; }
    void Attach(IObjPoseMgr*, IBeRefObject*, const char*, const D3DXMATRIX&) override {}
    IObjPoseMgr* GetParent(uint32_t, uint32_t) override { return nullptr; }
    // Compares the whole name with case and returns the first match, or -1 for an unknown bone.
    // The name must not be null, since it is compared with a std::string.
    int FindBone(const char* name) override
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return int(i);
        return -1;
    }
    int SetBoneCtrl(int, int, int) override { return 0; }
    int GetBoneCtrl(int) override { return 0; }
    void SetBonePos(int, float, float, float) override {}
    void SetBoneRot(int, float, float, float) override {}
    // Gives a pure translation without rotation or scale: with the fixture's bones, index 1 stands
    // at (0, 1, -3). An index outside places, such as the -1 of FindBone, gives the identity.
    D3DXMATRIX* GetBoneWorldMatrix(D3DXMATRIX* out, int bone, int) override
    {
        // The sign is tested first, because -1 cast to size_t would become a huge number.
        if (bone >= 0 && size_t(bone) < places.size())
            D3DXMatrixTranslation(out, places[size_t(bone)].x, places[size_t(bone)].y, places[size_t(bone)].z);
        else
            D3DXMatrixIdentity(out);
        return out;
    }
    void ReservedC(uint32_t, uint32_t) override {}
    bool GetBoneMatrixAt(int, int, D3DXMATRIX*) override { return false; }
    void GetActionMatrices(uint32_t, std::vector<K3Matrix4>&) override {}
    void GetActionMatricesFrom(uint32_t, std::vector<K3Matrix4>&, const K3Matrix4&) override {}
    int GetAnimPosition() override { return 0; }
    float GetTimeScale() override { return 1.0f; }
    void ReservedD(uint32_t, uint32_t) override {}
    void ApplyToModel(uint32_t) override {}

    // Runs parallel to places: a name without a place at the same index is found but stands at the
    // identity.
    std::vector<std::string> names;
    std::vector<D3DXVECTOR3> places;
};

// A map group whose "GetSceneOffset"(area, handle) fills the vector behind
// the handle with `offset` and answers 1; a number that does not resolve is
// refused (an error, no value).
class PartsTestRoom : public Item
{
    LUMO_SCRIPT_CLASS(PartsTestRoom, "PartsTestRoom", Item, Item)

public:
    // Handles one function by its id and passes the others to Item, so that functions a test adds
    // by script can still be called.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("GetSceneOffset"))
        {
            // Refused calls return before the area is noted, so asked stays unchanged while
            // answerOffset is off.
            if (args.size() < 2 || !answerOffset)
                return script::CFUN_ERR;
            // Noted before the handle is resolved, so a call with a bad handle still appears in
            // the list.
            asked.push_back(args[0]->to_long());
            // The script passes the vector as a number; the table turns it back into a pointer for
            // this handle type, and the caller reads the result from its own vector.
            auto* v = static_cast<D3DXVECTOR3*>(
                qfx::NativeObjectTable::instance().find(args[1]->to_long(), kSceneOffsetHandleType));
            if (!v)
                return script::CFUN_ERR;
            *v = offset;
            return script::CFUNRESULT(VREF(new script::LongObject(1)));
        }
        return Item::script_callfunc(id, args, extra);
    }
    D3DXVECTOR3 offset{0, 0, 0};
    // Switched off by a test to play a room that cannot tell its offset.
    bool answerOffset = true;
    std::vector<long> asked;
};
} // namespace partsdoubles
