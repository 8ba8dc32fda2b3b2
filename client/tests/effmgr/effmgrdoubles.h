/*
 * Lets tests run an effect manager against partners that answer from fixed values or public
 * fields. Each class is both an Item and one partner interface, and its QueryInterface2 goes
 * through AnswerFace, which hands out that interface or passes the id on to Item. Tests set fields
 * such as blend or pos before a call and read logs such as played or asked after it. Nothing here
 * empties the logs, so they cover the whole life of the object.
 */
#pragma once
// The partners an effect manager is wired to in its tests: a body's sound
// manager, state machine, position manager and the ground information
// ("TextrueInfo"), each an item that records what it is asked.
#include <string>
#include <vector>

#include "support/fsmnoops.h"
#include "item.h"
#include "posmgrinterface.h"
#include "soundmanagerinterface.h"
#include "textureinfointerface.h"

namespace effmgrtest
{
// The face arrives already converted, because an object with two bases holds each at its own
// address and a void pointer cannot be adjusted afterwards.
template <class Face> int AnswerFace(Item* self, Face* face, uint64_t id, void** out)
{
    if (id == Face::kId)
    {
        // A null out is a plain question whether the interface exists; the answer is still 1.
        if (out)
            *out = face;
        return 1;
    }
    // The qualified call matters: an unqualified one would dispatch back to the override that
    // called here and never end.
    return self->Item::QueryInterface2(id, out);
}

class TestSnd : public Item, public SoundManagerInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        return AnswerFace<SoundManagerInterface>(this, this, id, out);
    }
    bool SetBags(const char*) override { return true; }
    bool SetShoe(const char*) override { return true; }
    bool SetSubWeapon(const char*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    void PlaySound(int, const char*, const char*, int, bool, float, float, float) override {}
    void PlayEffSound(const char* kind, const char* file, SubEffectInterface*) override
    {
        // Null becomes an empty string, since std::string must not be built from null: a null kind
        // with "a.wav" is kept as "|a.wav".
        played.push_back(std::string(kind ? kind : "") + "|" + (file ? file : ""));
    }
    void DelSound(int, const char*) override {}
    void SetScene(int) override {}
    int GetScene() override { return 0; }
    int GetTest() override { return 0; }
    void BossFighting(int, bool) override {}
    void PrepareChangeWeapon() override {}
    bool SetEnvironment(unsigned code) override
    {
        // Refused codes are kept too: 8 returns false but still appears in the list.
        environments.push_back(code);
        return code < 8;
    }
    std::vector<unsigned> environments;
    std::vector<std::string> played;
};

class TestFsm : public Item, public FsmInterfaceNoOps
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        return AnswerFace<FsmInterface>(this, this, id, out);
    }
    float GetActBlend() override { return blend; }
    float blend = 2.0f;
};

class TestPosmgr : public Item, public PosmgrInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        return AnswerFace<PosmgrInterface>(this, this, id, out);
    }
    void GetPos(float* x, float* y, float* z) override
    {
        ++asked;
        *x = pos.x;
        *y = pos.y;
        *z = pos.z;
    }
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}
    K3Vector3 pos{0.0f, 1000.0f, 0.0f};
    int asked = 0;
};

// The ground: environment code x / 100 (clamped to 0-9) at a position.
class TestGround : public Item, public TextureInfoInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        return AnswerFace<TextureInfoInterface>(this, this, id, out);
    }
    TextureInfo* GetTextureInfo(const K3Vector3& position) override
    {
        asked.push_back(position);
        const int code = position.x < 0 ? 0 : position.x > 900 ? 9 : int(position.x / 100);
        record = TextureInfo{0xffffffffu, 0xffu, uint32_t(code), 0, 0};
        // Points into this object, so the next call overwrites what an earlier caller still holds.
        return &record;
    }
    TextureInfo record{};
    std::vector<K3Vector3> asked;
};
} // namespace effmgrtest
