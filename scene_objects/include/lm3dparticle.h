#pragma once
// LM3D_Particle ("particle"): a particle effect placed in a scene. It owns
// one engine particle model loaded from a particle file ("KMS PART"), gives
// the particle system its world matrix and advances it every frame (with
// emission unless stopped), draws it as a render-able of the scene, and
// deletes itself once emission has stopped and the last particle has died.
//
// Where particles are born is the system's location control: the object
// itself by default, or one of the controls below (the mouse cursor, a
// vertex or the whole mesh of a part of another render-able, a bone of a
// skin model), each optionally chased by a pursuing point. The controls
// move the birth place, not the object; the object itself follows its
// parent link as every movable does.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "k3dparticle.h"
#include "k3dparticlemodel.h"
#include "lm3drenderable.h"
#include "qfxstring.h"

class Window;
class LM3D_SkinModel;

// What a particle asks for the colour of the ground under it, when its
// file says the particles take the ground's colour. Set by the object that
// embeds the particle; it must outlive the particle.
class LUMO3D_API LM3D_GroundColorSource
{
public:
    virtual D3DCOLOR GetGroundColor(const K3Vector3& at) = 0;

protected:
    ~LM3D_GroundColorSource() = default;
};

class LUMO3D_API LM3D_Particle : public LM3D_RenderAble
{
    LM3D_SCRIPT_CLASS(LM3D_Particle, LM3D_RenderAble)

public:
    // Group mask 8.
    LM3D_Particle();
    LM3D_Particle(const LM3D_Particle&) = delete;
    LM3D_Particle& operator=(const LM3D_Particle&) = delete;
    ~LM3D_Particle() override;

    // The window's device first, then the model, then the movable's step.
    void OnCreat() override;
    // The matrices, then the system advanced (emitting unless stopped), the
    // ground colour when due, and the node marked as moved.
    void update() override;
    // Loads the particle file; a file that is missing or refused stops
    // emission and, with auto delete, deletes the item 50 ms later.
    void setSrc(const char* file) override;
    // The save-file event writes the model as a particle file.
    bool OnEvent(uint32_t message, Event* e) override;
    bool OnDelete() override;
    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
    const K3RadiusBox3& get_BoundBox() const override;
    int get_BoundBoxType() override;
    // The movable's, while a model exists.
    void CheckMatrix() override;
    k3d::_RenderAble* GetRenderAble() override { return m_pModel.get(); }

    // ---- where particles are born: 1 done, 0 refused (nothing changed) ----
    // The two mouse forms need the model.
    int SetMouseLocation();
    int PursueMouseLocation(float acceleration, float damp, float maxSpeed);
    // A named emission point of the part (null or empty: the first one).
    int SetVertexLocation(LM3D_RenderAble* model, const char16_t* name, unsigned part);
    int PursueVertexLocation(LM3D_RenderAble* model, const char16_t* name, unsigned part, float acceleration,
                             float damp, float maxSpeed);
    int SetMeshLocation(LM3D_RenderAble* model, unsigned part);
    // A bone of the skin model's skeleton, by index or by name.
    int SetSkeletonLocation(LM3D_SkinModel* model, unsigned bone);
    int SetSkeletonLocation(LM3D_SkinModel* model, const char* bone);
    int PursueSkeletonLocation(LM3D_SkinModel* model, unsigned bone, float acceleration, float damp,
                               float maxSpeed);
    // The pose is brought up to the model's time first.
    int PursueSkeletonLocation(LM3D_SkinModel* model, const char* bone, float acceleration, float damp,
                               float maxSpeed);

    // The script forms of the skeleton operations (skin model, bone name or
    // index[, acceleration, damping, maximum speed]): 0 when the first
    // argument is no skin model. A text bone is a name, even of digits.
    int SkeletonLocationFromScript(script::MemberArgs& a, bool pursue);

    void StopEmit() { m_bStopEmit = 1; }
    // Handed to the model unchanged; nothing without one.
    void SetVariable(K3Vector2 startSize, K3Vector2 endSize, float radius, const qfx_singlebyte::XString& colorFile);
    // The system's location control, null without a model.
    k3d::_ParticleLocationCtrl* get_Location() const;
    // Installed as the set operations do (reset at the emission clock); the
    // control given.
    k3d::_ParticleLocationCtrl* set_Location(k3d::_ParticleLocationCtrl* ctrl);

    k3d::_ParticleModel* get_Model() const { return m_pModel.get(); }
    int get_AutoDelete() const { return m_bAutoDelete; }
    int set_AutoDelete(int on) { return m_bAutoDelete = on; }
    int get_StopEmit() const { return m_bStopEmit; }
    // No model, or no particle alive.
    bool IsEmpty() const;
    void set_GroundColorSource(LM3D_GroundColorSource* source) { m_pGroundSource = source; }
    const K3Matrix4& get_SampledMatrix() const { return m_SampledMatrix; }

protected:
    // A model on the process's device; false without a device.
    bool EnsureModel();
    // Installs ctrl, or a pursuing point chasing it; the caller keeps its
    // own reference.
    int Install(k3d::_ParticleLocationCtrl* ctrl, bool pursue, float acceleration, float damp, float maxSpeed);
    int PursueMouse(bool pursue, float acceleration, float damp, float maxSpeed);
    int PursueVertex(LM3D_RenderAble* model, const char16_t* name, unsigned part, bool pursue, float acceleration,
                     float damp, float maxSpeed);
    int PursueBone(LM3D_SkinModel* model, unsigned bone, bool pursue, float acceleration, float damp,
                   float maxSpeed);
    // The deletion once nothing is left, unless one is already pending.
    void ScheduleDeletion();
    // A render-able of the test's own or the engine's with a part of that
    // index.
    static bool HasPart(LM3D_RenderAble* model, unsigned part);

    int32_t m_bAutoDelete = 1;
    REF<k3d::_ParticleModel> m_pModel;
    LM3D_GroundColorSource* m_pGroundSource = nullptr;
    K3Matrix4 m_SampledMatrix = K3Matrix4::IDENTITY;
    bool m_bGroundTaken = false;
    int32_t m_bStopEmit = 0;
};

// The mouse cursor in normalised device coordinates of the client area of
// the parent of the item's window (the window itself when it has none): x
// -1 at the left edge, y 1 at the top; an axis of no extent gives 0.
class LUMO3D_API LM3D_ParticleMouseLocationCtrl : public k3d::_ParticleCustomLocationCtrl
{
public:
    explicit LM3D_ParticleMouseLocationCtrl(Window* window) : m_pWindow(window) {}
    ~LM3D_ParticleMouseLocationCtrl() override;
    void Update(float time) override;

    Window* m_pWindow; // not counted
};

// A named vertex of a part of a render-able, posed at its time and moved by
// its local matrix.
class LUMO3D_API LM3D_ParticleVertexLocationCtrl : public k3d::_ParticleCustomLocationCtrl
{
public:
    // The vertex of the named emission point of the part (no name: the
    // first); vertex 0 when the part names none.
    LM3D_ParticleVertexLocationCtrl(LM3D_RenderAble* model, const char16_t* name, unsigned part);
    ~LM3D_ParticleVertexLocationCtrl() override;
    void Update(float time) override;

    script::VREFT<LM3D_RenderAble> m_pRenderAble;
    uint32_t m_nPart = 0;
    uint32_t m_nVertex = 0;
    qfx_singlebyte::XString m_strName;
};

// A random vertex of a part of a render-able, the part posed once per batch
// time. The draw is the 15-bit generator of the engine's effects, so only
// the first 32,768 vertices of a larger part are ever chosen.
class LUMO3D_API LM3D_ParticleMeshLocationCtrl : public k3d::_ParticleLocationCtrl
{
public:
    LM3D_ParticleMeshLocationCtrl(LM3D_RenderAble* model, unsigned part);
    ~LM3D_ParticleMeshLocationCtrl() override;
    // None.
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    void Reset(float time) override;
    void Update(float time) override;
    K3Vector3 Sample() override;

    script::VREFT<LM3D_RenderAble> m_pRenderAble;
    uint32_t m_nPart = 0;
    float m_fLastUpdate = 1.1754944e-38f;
    std::vector<K3Vector3> m_Positions;
};

// A bone of a skin model: its matrix at the model's time, moved by the
// model's world matrix; the zero vector without a skeleton or past its
// bones.
class LUMO3D_API LM3D_ParticleSkeletonLocationCtrl : public k3d::_ParticleCustomLocationCtrl
{
public:
    LM3D_ParticleSkeletonLocationCtrl(LM3D_SkinModel* model, unsigned bone);
    LM3D_ParticleSkeletonLocationCtrl(LM3D_SkinModel* model, const char* bone);
    ~LM3D_ParticleSkeletonLocationCtrl() override;
    void Update(float time) override;

    // The skeleton's bone of that name (0xFFFFFFFF when absent); nothing
    // changes without a skin model, player or skeleton. The name given.
    const char* set_Bone(const char* name);
    // The bone's name; empty past the bones.
    qfx_singlebyte::XString get_Bone() const;

    script::VREFT<LM3D_SkinModel> m_pSkinModel;
    uint32_t m_nBone = 0;
};
