#pragma once
// LM3D_SkinModel ("skinmodel"): a skinned, animated model. The engine's
// skin player does the animation and the skinning (skeleton, skin slots,
// actions on the skeleton's parts with blending, bone control); this class
// owns one player and one animation control (a child item that turns the
// item clock into animation time) and glues them to the item tree: the
// time tick of every update, drawing through the render pipe, translucency
// over the slots' materials, saving a skin or the whole model.
//
// The player and the control exist between OnCreat and OnDelete only.
// Outside that span every setter does nothing and the queries answer null,
// 0 or the neutral value they name; so do slot and part indices that the
// player does not have. The bone matrices answer for the time tick of the
// last update, render or current-matrix query. Main thread only.
#include <cstdint>
#include <vector>

#include "lm3drenderable.h"
#include "model/skinplayer.h"

class LM3D_AniCtrl;

class LUMO3D_API LM3D_SkinModel : public LM3D_RenderAble
{
    LM3D_SCRIPT_CLASS(LM3D_SkinModel, LM3D_RenderAble)

public:
    // The render flags a skin model adds to the render-able's.
    static constexpr uint32_t kSkinFlags = 0x21u;
    // Below this alpha byte a model casts no shadow.
    static constexpr uint32_t kShadowAlpha = 0xDFu;
    // More skin slots than a character could use are refused: a script's
    // count must not make the player allocate without bound.
    static constexpr unsigned kMaxSkinSlots = 256;
    // The load flags of skin meshes.
    static constexpr DWORD kSkinLoadFlags = 0xCC0u;

    LM3D_SkinModel();
    LM3D_SkinModel(const LM3D_SkinModel&) = delete;
    LM3D_SkinModel& operator=(const LM3D_SkinModel&) = delete;
    ~LM3D_SkinModel() override;

    // ---- skeleton, skins, actions; each setter returns the file name ----
    const char* set_Skeleton(const char* file);
    // The player's answer; above kMaxSkinSlots nothing changes and the
    // present count is the answer.
    unsigned set_SkinCount(unsigned count);
    unsigned get_SkinCount() const;
    // The model's shader (when it has one) goes into the new skin's
    // materials.
    const char* set_Skin(unsigned slot, const char* file, bool flag);
    // 0 (not hidden) for a slot the player does not have.
    int get_HideSkin(unsigned slot) const;
    // The value stored, or 0 and nothing stored for a missing slot.
    int set_HideSkin(unsigned slot, int value);
    // The part number is not used: the action names the bones it moves.
    // The control's source and clip durations become the action's (1 when
    // it does not load) and the action starts at the model's time.
    const char* set_ActPart(int part, const char* file);
    unsigned get_ActCount() const;
    int get_ActDuration(unsigned index) const;
    float get_ActProgress(int part) const;
    // The identity for a part the player does not have.
    const K3Matrix4& get_ActPartMatrix(unsigned index) const;
    // Refused (nothing copied) for a missing part; the matrix given.
    const K3Matrix4& set_ActPartMatrix(unsigned index, const K3Matrix4& matrix);
    // False when the part is missing: the setter's refusal for scripts.
    bool HasActPart(unsigned index) const;
    float get_BlendDuration() const;
    // Below 1 a fraction of action 0's duration, else milliseconds; the
    // value given.
    float set_BlendDuration(float value);
    void CheckActBlend() {}
    // Actions at a time are not offered here: the list stays as it is.
    void get_ActAtTm(int64_t, std::vector<K3Matrix4>&) {}
    void get_ActAtTm(int64_t, std::vector<K3Matrix4>&, const K3Matrix4&) {}

    // ---- bones ----
    unsigned get_BoneCount() const;
    // -1 without a skeleton or such a bone.
    int FindBoneByName(const char* name) const;
    // -1: the world matrix, brought up to date. Others: the player's
    // model-space matrix at the model's time tick; null without a player or
    // for a bone it does not have.
    const K3Matrix4* get_BoneMatrix(int index);
    const K3Matrix4* get_BoneMatrix(const char* name);
    // The same at an animation time given (the clock time is now).
    const K3Matrix4* get_BoneMatrix(int index, int64_t time);
    const K3Matrix4* get_BoneMatrix(const char* name, int64_t time);
    // The bone's matrix now: the time tick set from the control, the bones
    // updated with the world matrix. Negative: the world matrix. Null
    // without a control or a player.
    const K3Matrix4* get_CurBoneMatrix(int index);
    // The current matrix in the model's own space (times the inverse world
    // matrix); the identity for a negative index, null without a control
    // or a player.
    const K3Matrix4* get_CurBoneMatrixRel(int index);
    int set_BoneCtrl(int bone, int mode, unsigned value);
    int get_BoneCtrl(int bone);
    // x the pitch, y the yaw, z the roll.
    void SetBoneRot(int bone, float x, float y, float z);
    void SetBonePos(int bone, float x, float y, float z);
    void SetBoneMatrix(int bone, const K3Matrix4& matrix);

    // ---- engine links ----
    k3d::model::_SkinPlayer* get_SkinPlayer() const { return m_pPlayer.get(); }
    LM3D_AniCtrl* get_AniCtrl() const { return m_pAniCtrl.get(); }
    const k3d::TimeTick& get_TimeTick() const { return m_RenderArg.Time; }

    // ---- item and render-able behaviour ----
    void OnCreat() override;
    bool OnDelete() override;
    void update() override;
    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
    const K3RadiusBox3& get_BoundBox() const override;
    void _SetAlpha(float alpha) override;
    k3d::_RenderAble* GetRenderAble() override;
    // The save event: wParam the slot (-1 the whole model), the source the
    // file name. 1 when written.
    bool OnEvent(uint32_t message, Event* e) override;

    // The control's loops have ended: runs the script's "OnAniLoopsEnd".
    virtual void OnAniLoopsEnd();

private:
    // The time tick from the item clock and the control, the world matrix
    // and the player's bones brought up to date.
    void UpdateNow();
    // The document of the save event into memory: false for nothing to
    // write (no player, a missing or empty slot).
    bool BuildSave(uint32_t slot, class XbcFileWrite& writer);

    script::VREFT<LM3D_AniCtrl> m_pAniCtrl;
    REF<k3d::model::_SkinPlayer> m_pPlayer;
    K3Matrix4 m_RelBoneMatrix;
};
