#pragma once
// Frame models: the script objects of animated, non-skinned models (doors,
// props, effect meshes; model files with frame animation).
//
// LM3D_FModel ("fmodel") owns one engine model, a frame model or a tree of
// them loaded through the device's model manager, and plays it under an
// animation controller (LM3D_AniCtrl) that it makes its child at creation
// and publishes as "AniCtrl". Each frame its update steps the controller's
// loop and takes the position to draw; when it draws it queues the model
// in the device's render pipe and, when the controller reports the end of
// the last loop, runs its script function "OnAniLoopsEnd" (only while
// drawn: a hidden or culled object reports nothing). A new model resets
// the controller's "OrigDuration" and clip to the model's length; the
// loop's own state stays. The game derives its character body from it.
//
// LM3D_ScrFModel ("scrfmodel") is the same object drawn by its scene's
// script pass (the movable's ScrObj flag set from construction).
// LM3D_RainCone ("raincone") draws a rain cone (k3d::_RainCone) over the
// mesh of the model it is given and offers the cone's rain parameters.
// LM3D_Grass ("grass") is a render-able with no model: it takes its two
// methods and draws nothing.
//
// After OnDelete the object has neither controller nor model: it draws
// nothing and its members answer neutral values. Main thread only.
#include <cstdint>

#include "k3drain.h"
#include "lm3danictrl.h"
#include "lm3drenderable.h"
#include "model/framemesh.h"
#include "model/framemodel.h"
#include "vref.h"

class LUMO3D_API LM3D_FModel : public LM3D_RenderAble
{
    LM3D_SCRIPT_CLASS(LM3D_FModel, LM3D_RenderAble)

public:
    LM3D_FModel();
    LM3D_FModel(const LM3D_FModel&) = delete;
    LM3D_FModel& operator=(const LM3D_FModel&) = delete;
    ~LM3D_FModel() override;

    // ---- added virtual operations ----
    // Runs the script function "OnAniLoopsEnd"; its answer is not used.
    virtual void OnAniLoopsEnd();
    // The model: null drops it (the controller plays one millisecond); a
    // render-able that is no frame model is refused, and the old model is
    // dropped all the same while the controller keeps its lengths.
    virtual void setModel(k3d::_RenderAble* model);
    // A frame model of this object's own over the mesh, which others may
    // share; null drops the model.
    virtual void setModel(k3d::model::_FrameMesh* mesh);

    // The model file through the device's model manager; one that does
    // not load leaves no model.
    void setSrc(const char* path) override;
    // The save-file event writes the model; see the source.
    bool OnEvent(uint32_t message, Event* e) override;
    void OnCreat() override;
    bool OnDelete() override;
    void update() override;

    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
    // The model's track at the animation time: > 0 and out written, else
    // out left as it was.
    int GetTrackMatrix(D3DXMATRIX& out) override;
    const K3RadiusBox3& get_BoundBox() const override;
    // alpha below 1 fades every material to that share of the file's
    // alpha with blending on; 1 or more gives back the file's alpha and
    // blending switch.
    void _SetAlpha(float alpha) override;
    k3d::_RenderAble* GetRenderAble() override { return m_pModel.get(); }

    LM3D_AniCtrl* get_AniCtrl() const { return m_pAniCtrl.get(); }
    k3d::_RenderAble* get_Model() const { return m_pModel.get(); }
    // The model as a frame model (a tree's root included); null without.
    k3d::model::_FrameModel* get_FrameModel() const;
    // Takes the other object's model: a tree is instanced anew, a frame
    // model's mesh is shared with a frame model of this object's own.
    // Nothing when the other has no model.
    void CopyModelFrom(LM3D_FModel* other);
    // The model written as an XBC file at path: true when written.
    bool SaveModel(const char* path);

protected:
    // The controller set to a model of length d: "OrigDuration" d, clip
    // (0, d).
    void SetDuration(int duration);

    script::VREFT<LM3D_AniCtrl> m_pAniCtrl;
    REF<k3d::_RenderAble> m_pModel;
};

class LUMO3D_API LM3D_ScrFModel : public LM3D_FModel
{
    LM3D_SCRIPT_CLASS(LM3D_ScrFModel, LM3D_FModel)

public:
    LM3D_ScrFModel();
    ~LM3D_ScrFModel() override;
};

class LUMO3D_API LM3D_RainCone : public LM3D_FModel
{
    LM3D_SCRIPT_CLASS(LM3D_RainCone, LM3D_FModel)

public:
    LM3D_RainCone();
    ~LM3D_RainCone() override;

    // The cone is made once, on the process-wide device, and given the
    // model's mesh each time; null drops it.
    void setModel(k3d::_RenderAble* model) override;
    void setModel(k3d::model::_FrameMesh* mesh) override;

    // Zero without a cone; the setters write only to a cone and answer
    // their argument.
    D3DXVECTOR4 get_DropSpeed() const;
    D3DXVECTOR4 get_TextScale() const;
    K3Vector3 get_Wind() const;
    float get_Slope() const;
    const D3DXVECTOR4& set_DropSpeed(const D3DXVECTOR4& v);
    const D3DXVECTOR4& set_TextScale(const D3DXVECTOR4& v);
    const K3Vector3& set_Wind(const K3Vector3& v);
    float set_Slope(float v);
    k3d::_RainCone* get_RainCone() const;

private:
    // The cone over the mesh, made when there is none yet.
    void ConeOver(k3d::model::_FrameMesh* mesh);
};

class LUMO3D_API LM3D_Grass : public LM3D_RenderAble
{
    LM3D_SCRIPT_CLASS(LM3D_Grass, LM3D_RenderAble)

public:
    LM3D_Grass();
    ~LM3D_Grass() override;

    void setSrc(const char*) override {}
};
