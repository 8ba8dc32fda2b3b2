#pragma once
// Bone particles for scripts.
//
// LM3D_BoneParticle ("BoneParticle"): an effect of bones that an animation
// set moves, with particles and frame models hung on them. "src" loads a
// bone particle file and attaches one child per render-able record; every
// frame the bones advance by the item clock, under the object's own link,
// and the children placed on bones are updated and drawn by this object.
// In edit mode scripts add bones, relations and render-ables and save the
// result with "SaveBoneParticle".
//
// LM3D_ParticleLink_Bone: the link of a movable that follows one bone of a
// bone particle (by id; a name is resolved once, when the link is made).
//
// LM3D_BoneAnimationScript ("BoneAnimation") holds an animation set, loaded
// from a file or built in edit mode from LM3D_BoneControllerScript
// ("BoneController") items, each one bone's controller.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "k3dboneparticle.h"
#include "lm3drenderable.h"
#include "qfxstring.h"

class LUMO3D_API LM3D_BoneParticle : public LM3D_RenderAble
{
    LM3D_SCRIPT_CLASS(LM3D_BoneParticle, LM3D_RenderAble)

public:
    LM3D_BoneParticle();
    LM3D_BoneParticle(const LM3D_BoneParticle&) = delete;
    LM3D_BoneParticle& operator=(const LM3D_BoneParticle&) = delete;
    ~LM3D_BoneParticle() override;

    // The movable's, then the effect on the current engine device (once).
    void OnCreat() override;
    // The bones by the item clock under the link's matrix, then every
    // placed render-able; the base update is not run.
    void update() override;
    // Every placed render-able, in order; 1.
    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
    const K3RadiusBox3& get_BoundBox() const override;
    int get_BoundBoxType() override { return 0; }
    k3d::_RenderAble* GetRenderAble() override { return nullptr; }
    // Loads the file into the effect and attaches its render-ables (those
    // present stay). Nothing before OnCreat.
    void setSrc(const char* file) override;

    // Placed on the bone (a link made here); listed once per call. False
    // for null.
    bool AddRenderAble(LM3D_RenderAble* renderable, int boneId);
    bool AddRenderAble(LM3D_RenderAble* renderable, const char* boneName);
    // A new "particle" or "fmodel" child of path + file on the bone,
    // recorded in the effect; false for another kind.
    bool AttachRenderAble(const char* kind, const char* file, const char* boneName, const D3DXVECTOR3& pos,
                          const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale);
    bool SetAnimation(k3d::PSBoneAnimationManager* set);
    // From the engine device's RAM cache; false without a device or effect.
    bool SetAnimationSrc(const char* file);
    // The effect's description as a bone particle file; false when the
    // file cannot be opened.
    bool Save(const char* file);
    void SetEditMode(bool on);

    k3d::BoneParticle* get_Effect() const { return m_pEffect.get(); }
    const std::vector<script::VREFT<LM3D_RenderAble>>& get_RenderAbles() const { return m_RenderAbles; }
    int32_t get_Elapsed() const { return m_nElapsed; }
    const qfx_singlebyte::XString& get_Path() const { return m_strPath; }
    void set_Path(const char* path) { m_strPath = path ? path : ""; }

private:
    // Steps 2 to 5 of attaching: the child made, loaded, placed.
    LM3D_RenderAble* MakeChild(const char* kind, const char* file, const char* boneName, const D3DXVECTOR3& pos,
                               const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale);
    bool Place(LM3D_RenderAble* renderable, class LM3D_ParticleLink_Bone* link);

    REF<k3d::BoneParticle> m_pEffect;
    std::vector<script::VREFT<LM3D_RenderAble>> m_RenderAbles;
    int32_t m_nLastUpdate;
    int32_t m_nElapsed = 0;
    qfx_singlebyte::XString m_strPath;
};

class LUMO3D_API LM3D_ParticleLink_Bone : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ParticleLink_Bone, LM3D_ModelLink)

    LM3D_ParticleLink_Bone() = default;
    LM3D_ParticleLink_Bone(LM3D_BoneParticle* owner, int boneId);
    // The id of the owner's bone of that name now, or -1.
    LM3D_ParticleLink_Bone(LM3D_BoneParticle* owner, const char* boneName);
    LM3D_ParticleLink_Bone(const LM3D_ParticleLink_Bone& other);
    LM3D_ParticleLink_Bone& operator=(const LM3D_ParticleLink_Bone& other);
    ~LM3D_ParticleLink_Bone() override;

    // The bone's world matrix; identity without an owner or that bone.
    const K3Matrix4& GetMatrix() override;
    LM3D_BoneParticle* get_Owner() const { return m_pOwner.get(); }
    int get_BoneID() const { return m_nBoneID; }

private:
    script::VREFT<LM3D_BoneParticle> m_pOwner;
    int32_t m_nBoneID = -1;
};

class LUMO3D_API LM3D_BoneAnimationScript : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_BoneAnimationScript, Item)

public:
    LM3D_BoneAnimationScript() = default;
    LM3D_BoneAnimationScript(const LM3D_BoneAnimationScript&) = delete;
    LM3D_BoneAnimationScript& operator=(const LM3D_BoneAnimationScript&) = delete;
    ~LM3D_BoneAnimationScript() override;

    // The set of the file from the engine device's RAM cache (none when it
    // does not load).
    void Load(const char* file);
    // An XBC file created or emptied; false when it cannot be opened.
    bool SaveAnimation(const char* file);
    // On: a new empty set in edit mode; off: the set leaves edit mode.
    void SetEditMode(bool on);
    k3d::PSBoneAnimationManager* get_Set() const { return m_pSet.get(); }

private:
    REF<k3d::PSBoneAnimationManager> m_pSet;
};

class LUMO3D_API LM3D_BoneControllerScript : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_BoneControllerScript, Item)

public:
    LM3D_BoneControllerScript() = default;
    LM3D_BoneControllerScript(const LM3D_BoneControllerScript&) = delete;
    LM3D_BoneControllerScript& operator=(const LM3D_BoneControllerScript&) = delete;
    ~LM3D_BoneControllerScript() override;

    k3d::PSBoneController* get_Controller() const { return m_pController.get(); }
    void set_Controller(k3d::PSBoneController* c) { m_pController = c; }

private:
    REF<k3d::PSBoneController> m_pController;
};
