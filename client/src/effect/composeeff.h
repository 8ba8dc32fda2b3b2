#pragma once
// ComposeEff: the timed elements of one composed-effect definition file,
// each an element (SubComposeEff) that after its own delay shows a fading
// model, a particle system or a positional sound at its own offset (drawn
// at random between two values when the element asks), for its own
// duration or, with a duration of 0, until the composed effect goes. The
// composed effect lives until its owner deletes it; deleting it deletes its
// elements, which give their items back to the pools. A listener (the
// sub-effect that made it) hears of every item an element makes.
//
// Random draws use the game library's generator. Main thread only.
#include <cstdint>
#include <string>

#include "effect/efftools.h"
#include "effect/effitems.h"
#include "effect/effuser.h"
#include "k3matrix.h"
#include "lm3dskinmodel.h"

class Item;
class LM3D_Movable;
class SubEffectInterface;

// The custom colour of composed-effect elements marked as blood: read by
// the run's first effect manager from the game configuration, 0 until then.
uint32_t& EffectColor();

// The file an element shows: with the random flag and n extra sources a
// draw k of 0 … n picks extra source k, n the source file.
const std::string& PickComposeFile(const ComposeEffItemDef& def);
// draw(a, b): a when they (nearly) agree, else a + (rand() mod 20) (b - a) / 20.
float DrawBetween(float a, float b);
// The element's offset: its placement matrix, or with the random flag a
// fresh draw of scale × rotation × translation.
K3Matrix4 ComposeOffset(const ComposeEffItemDef& def);

class ComposeEff : public EffUserInterface, public EffUserMgr
{
public:
    ComposeEff(EffUserMgr* owner, Item* groupItem);
    // Deletes every element, then leaves the owner.
    ~ComposeEff() override;

    void SetTimeScale(float scale) { m_fTimeScale = scale; }
    // Starts the elements of folder + file. Nothing for a null file or
    // folder or a file without elements; false then.
    bool Init(const char* file, const char* folder, SubEffectInterface* listener, const SubEffBindInfo* bind,
              LM3D_SkinModel* target, const K3Matrix4* parentMatrix, int ownerKey);
    void SetVisible(bool visible);
    // Places every element's items again under the new parent matrix.
    void SetParentMatrix(const K3Matrix4& matrix);

    void Update(int tick, unsigned now) override { UpdateUsers(tick, now); }
    void SetAlpha(float alpha) override { SetUsersAlpha(alpha); }
    void OnEffEvent(int, int) override {}
    void Stop() override {}

    const K3Matrix4& GetParentMatrix() const { return m_ParentMatrix; }

    // The item the elements take their pooled items on behalf of; null once
    // a held item has been deleted.
    Item* GroupItem() const;
    // Holds the group item counted: for an item the effect does not belong
    // to (a script's), which may be deleted while elements wait to start.
    void HoldGroupItem() { m_pHeldGroupItem = m_pGroupItem; }

private:
    SubEffBindInfo m_Bind;
    script::VREFT<LM3D_SkinModel> m_pTarget;
    K3Matrix4 m_ParentMatrix = K3Matrix4::IDENTITY;
    float m_fTimeScale = 1.0f;
    Item* m_pGroupItem = nullptr;
    script::VREFT<Item> m_pHeldGroupItem;
};

class SubComposeEff : public EffUserInterface, public EffUserMgr
{
public:
    explicit SubComposeEff(ComposeEff* owner);
    // Gives back its model, particle and the sounds it still holds, then
    // leaves its composed effect.
    ~SubComposeEff() override;

    void Start(const ComposeEffItemDef& def, SubEffectInterface* listener, const SubEffBindInfo* bind,
               LM3D_SkinModel* target, const K3Matrix4* parentMatrix, float timeScale);
    void Update(int tick, unsigned now) override;
    void SetAlpha(float alpha) override;
    void OnEffEvent(int, int) override {}
    void Stop() override {}

    void SetVisible(bool visible);
    // Places the model and the held sounds (particle false) and the
    // particle (particle true) again.
    void PlaceAgain();

    const ComposeEffItemDef& GetDef() const { return m_Def; }
    AlphaModel* GetModel() const { return m_pModel.get(); }
    KSParticle* GetParticle() const { return m_pParticle.get(); }
    int IsStarted() const { return m_bStarted; }

private:
    void CreateItem(const std::string& file);
    int Place(LM3D_Movable* item, bool particle);

    ComposeEffItemDef m_Def;
    unsigned m_nStartTime = 0;
    uint8_t m_bStarted = 0;
    script::VREFT<AlphaModel> m_pModel;
    script::VREFT<KSParticle> m_pParticle;
    const SubEffBindInfo* m_pBind = nullptr;
    LM3D_SkinModel* m_pTarget = nullptr;
    const K3Matrix4* m_pParentMatrix = nullptr;
    SubEffectInterface* m_pListener = nullptr;
    int32_t m_bVisible = 1;
    float m_fTimeScale = 1.0f;
    ComposeEff* m_pCompose = nullptr; // its owner, which outlives it
};
