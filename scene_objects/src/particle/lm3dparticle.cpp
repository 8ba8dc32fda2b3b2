// The particle object: its model's life, loading and saving, the frame,
// the ground colour and drawing, and the installing of location controls.
#include "lm3dparticle.h"

#include <exception>

#include "d3dx9math.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dresmgr.h"
#include "k3dstate.h"
#include "lm3ddev.h"
#include "qfxfile.h"
#include "qfxtrace.h"
#include "scriptvalue.h"
#include "xbcfile.h"
#include "xevent.h"

namespace
{
constexpr int kDeleteDelay = 50;
constexpr uint32_t kParticleGroup = 8;

// The resource of a file through the RAM cache's factory: counted, null
// when the file cannot be had.
REF<VRes2Memory> OpenResource(k3d::_Device* device, const char* name)
{
    // A missing device, cache, factory or name each ends in an empty reference, which setSrc
    // treats as a failed load.
    k3d::_MgrRAMObj* ram = device ? device->GetMgrRAMObj() : nullptr;
    VResFactory* factory = ram ? ram->get_ResFactory() : nullptr;
    return REF<VRes2Memory>(factory && name ? factory->CreateRes(name, 1) : nullptr);
}
} // namespace

LM3D_Particle::LM3D_Particle()
{
    set_GroupType(kParticleGroup);
}

LM3D_Particle::~LM3D_Particle()
{
    // Released in the body, while the object's other members and its base still exist.
    m_pModel = nullptr;
}

// Creates the model at most once and reports whether there is one. It takes only the device
// object's own device, not the engine's current one; without it m_pModel stays null and a later
// call tries again. The generation is raised even when the model already exists.
bool LM3D_Particle::EnsureModel()
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    if (m_pModel)
        return true;
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device)
        return false;
    m_pModel = REF<k3d::_ParticleModel>(new k3d::_ParticleModel(device));
    return true;
}

void LM3D_Particle::OnCreat()
{
    // The first 3D object of a window makes the device: the model needs it.
    LM3D_Device::INITD3D(this);
    // The result is not needed here: if no device could be had, setSrc and the vertex, mesh and
    // bone operations call EnsureModel again.
    EnsureModel();
    LM3D_RenderAble::OnCreat();
}

// Loads a file into the existing model. Success restarts emission and takes over the file's
// shader; failure leaves an emptied system that no longer emits and, with auto-delete on, is due
// for deletion.
void LM3D_Particle::setSrc(const char* file)
{
    if (!EnsureModel())
        return;
    // Brings the system to the node's current world matrix before the file is read into it.
    m_SampledMatrix = K3Matrix4::IDENTITY;
    update();
    REF<VRes2Memory> res = OpenResource(LM3D_Device::GetDevice(), file);
    REF<XbcFile> doc(new XbcFile());
    bool loaded = false;
    try
    {
        // The order matters: the document needs the resource and the model needs the parsed
        // document, so the first failure skips the rest.
        loaded = res && doc->Load(res.get()) && m_pModel->Load(doc.get());
    }
    catch (const std::exception&)
    {
        // A value of another type or a damaged file: refused like a missing
        // one.
        loaded = false;
    }
    if (loaded)
    {
        if (LM3D_Device::DebugGndColorPS && m_pModel->m_bUseGroundColor)
            _qfxLevelTraceA(10, "0x%x 加载了一个吸色粒子：名字为:%s\n", static_cast<unsigned>(uintptr_t(this)),
                            file ? file : "");
        m_bStopEmit = 0;
        // OnRender copies these two fields back over the model at each draw. Without taking them
        // from the new file here, the previous file's shader would override it.
        m_RenderArg.Shader = m_pModel->m_Model.m_dwShader;
        m_RenderArg.Technique = m_pModel->m_Model.m_dwTechnique;
        // The update() above may have sampled the ground for the former contents; clearing the
        // flag makes the next update sample again even if the object has not moved.
        m_bGroundTaken = false;
        return;
    }
    // A load that broke off midway may have filled part of the system, so it is reset rather than
    // played. Stopping emission also meets one of the conditions OnRender sets for auto-deletion.
    m_pModel->m_Model.Reset();
    m_bStopEmit = 1;
    if (m_bAutoDelete)
        delayDel(kDeleteDelay);
}

// Runs the base update first, then advances the system with the node's world matrix. A stopped
// object still steps, with the emit argument 0, so that live particles can run out.
void LM3D_Particle::update()
{
    LM3D_RenderAble::update();
    k3d::_MovableObject* node = get_Node();
    if (!node || !m_pModel)
        return;
    k3d::_Particle& system = m_pModel->m_Model;
    system.SetMatrix(node->worldMatrix);
    system.Update(m_bStopEmit ? 0 : 1);
    const K3Matrix4& world = node->worldMatrix;
    // The ground is sampled once, then only after the position changes; the comparison is exact
    // and reads just the translation. Turning in place at (10, 0, 5) keeps the colour, while
    // moving to (10.5, 0, 5) asks the source again.
    if (m_pModel->m_bUseGroundColor && m_pGroundSource &&
        (!m_bGroundTaken || world._41 != m_SampledMatrix._41 || world._42 != m_SampledMatrix._42 ||
         world._43 != m_SampledMatrix._43))
    {
        const unsigned self = static_cast<unsigned>(uintptr_t(this));
        if (LM3D_Device::DebugGndColorPS)
            _qfxLevelTraceA(10, "0x%x开始取地面颜色\n", self);
        const D3DCOLOR colour = m_pGroundSource->GetGroundColor(K3Vector3(world._41, world._42, world._43));
        if (LM3D_Device::DebugGndColorPS)
            _qfxLevelTraceA(10, "0x%x取地面颜色结束，得到的颜色是 0x%x\n", self, static_cast<unsigned>(colour));
        m_pModel->set_GroundColor(colour);
        m_bGroundTaken = true;
        m_SampledMatrix = world;
    }
    // Particles move even when the node stands still, so the box is marked changed at every step.
    node->boxChanged = 1;
}

void LM3D_Particle::CheckMatrix()
{
    if (m_pModel)
        LM3D_RenderAble::CheckMatrix();
}

// An object without a model counts as empty, so a script cannot tell from this alone whether a
// file failed or has burnt out.
bool LM3D_Particle::IsEmpty() const
{
    return !m_pModel || !m_pModel->m_Model.HasLive();
}

void LM3D_Particle::ScheduleDeletion()
{
    // Every render of a spent object comes here: a pending deletion is not
    // put off again, or frames closer than the delay would keep it alive.
    if (getDelTime() <= 0)
        delayDel(kDeleteDelay);
}

// Returns 1 only when the system was drawn; a hidden, empty or culled object gives 0.
int LM3D_Particle::OnRender(k3d::_Device* device, unsigned long, int clip, k3d::_LightList&)
{
    k3d::_MovableObject* node = get_Node();
    if (!node || !isActive() || !isVisible() || !ParentIsShow() || !m_pModel)
        return 0;
    if (!m_pModel->m_Model.HasLive())
    {
        // Both flags are needed: a system that still emits may have no live particle for a moment
        // and must survive it. As this sits behind the visibility tests, a hidden object is not
        // scheduled from here.
        if (m_bAutoDelete && m_bStopEmit)
            ScheduleDeletion();
        return 0;
    }
    k3d::_StateMachine* states = device ? device->GetStateMachine() : nullptr;
    const K3RadiusBox3& box = node->worldBox;
    // Without the clip flag or a state machine the frustum test is skipped and the object is
    // drawn.
    if (clip && states && !states->GetEyeFrustum().Eye_VisualType(box.center, box.radius))
        return 0;
    float distance = 0.0f;
    if (k3d::_Camera* eye = states ? states->get_Camera() : nullptr)
    {
        const D3DXVECTOR3 d(eye->m_vEye.x - box.center.x, eye->m_vEye.y - box.center.y,
                            eye->m_vEye.z - box.center.z);
        // Distance from the eye to the near side of the bounding sphere: a centre 10 away with
        // radius 4 gives 6. It is negative when the eye is inside the sphere, and stays 0 without
        // a camera.
        distance = D3DXVec3Length(&d) - box.radius;
    }
    m_RenderArg.Depth = distance;
    // A shader set through the render-able's members wins over the file's.
    m_pModel->m_Model.m_dwShader = m_RenderArg.Shader;
    m_pModel->m_Model.m_dwTechnique = m_RenderArg.Technique;
    m_pModel->PipeRender(device, get_WorldMatrix(), m_RenderArg);
    return 1;
}

const K3RadiusBox3& LM3D_Particle::get_BoundBox() const
{
    return m_pModel ? m_pModel->get_BoundBox() : K3RadiusBox3::EMPTYBOX;
}

int LM3D_Particle::get_BoundBoxType()
{
    return m_pModel ? m_pModel->get_BoundBoxType() : 0;
}

// The save event is answered here and does not reach the base class; its source field carries the
// path as a pointer. No model, no path or a file that will not open gives false.
bool LM3D_Particle::OnEvent(uint32_t message, Event* e)
{
    if (message == Event::EVENT_SAVE_FILE && e)
    {
        const char* path = reinterpret_cast<const char*>(e->source);
        if (!m_pModel || !path)
            return false;
        VFile file;
        if (!file.Open(path, 0x1001))
            return false;
        REF<XbcFileWrite> writer(new XbcFileWrite());
        m_pModel->Save(writer.get());
        writer->Save(file);
        file.Close();
        return true;
    }
    return LM3D_RenderAble::OnEvent(message, e);
}

// Both references go before the base's deletion. Afterwards the methods take their no-model paths,
// so IsEmpty is true and OnRender draws nothing.
bool LM3D_Particle::OnDelete()
{
    m_pModel = nullptr;
    m_pGroundSource = nullptr;
    return LM3D_RenderAble::OnDelete();
}

// Without a model the values are dropped, not kept for a later load.
void LM3D_Particle::SetVariable(K3Vector2 startSize, K3Vector2 endSize, float radius,
                                const qfx_singlebyte::XString& colorFile)
{
    if (m_pModel)
        m_pModel->SetVariable(startSize, endSize, radius, colorFile);
}

// ---- location controls ----

k3d::_ParticleLocationCtrl* LM3D_Particle::get_Location() const
{
    return m_pModel ? m_pModel->m_Model.LocationCtrl.get() : nullptr;
}

// Hands back the argument even when there is no model to take it. Null removes the present
// control. A new one is reset to the system's own clock, so that its first step is measured from
// the present.
k3d::_ParticleLocationCtrl* LM3D_Particle::set_Location(k3d::_ParticleLocationCtrl* ctrl)
{
    if (!m_pModel)
        return ctrl;
    k3d::_Particle& system = m_pModel->m_Model;
    system.LocationCtrl = ctrl;
    if (ctrl)
        ctrl->Reset(system.m_fTimeNow);
    return ctrl;
}

// For a chase the given control becomes the target of a pursuing control, and that one is
// installed instead. The result is always 1, so callers must make sure of the model beforehand.
int LM3D_Particle::Install(k3d::_ParticleLocationCtrl* ctrl, bool pursue, float acceleration, float damp,
                           float maxSpeed)
{
    if (!pursue)
    {
        set_Location(ctrl);
        return 1;
    }
    REF<k3d::_ParticlePursueLocationCtrlEx> chase(new k3d::_ParticlePursueLocationCtrlEx());
    chase->m_fAcceleration = acceleration;
    chase->m_fDamp = damp;
    chase->m_fMaxSpeed = maxSpeed;
    chase->m_pTarget = ctrl;
    set_Location(chase.get());
    return 1;
}

bool LM3D_Particle::HasPart(LM3D_RenderAble* model, unsigned part)
{
    k3d::_RenderAble* engine = model ? model->GetRenderAble() : nullptr;
    // Parts count from 0: a model with three accepts 0 to 2.
    return engine && part < engine->get_PartCount();
}

int LM3D_Particle::SetMouseLocation()
{
    return PursueMouse(false, 0, 0, 0);
}

int LM3D_Particle::PursueMouseLocation(float acceleration, float damp, float maxSpeed)
{
    return PursueMouse(true, acceleration, damp, maxSpeed);
}

int LM3D_Particle::PursueMouse(bool pursue, float acceleration, float damp, float maxSpeed)
{
    // The mouse forms expect the model; without one they do nothing.
    if (!m_pModel)
        return 0;
    REF<LM3D_ParticleMouseLocationCtrl> ctrl(new LM3D_ParticleMouseLocationCtrl(getWindow()));
    return Install(ctrl.get(), pursue, acceleration, damp, maxSpeed);
}

int LM3D_Particle::SetVertexLocation(LM3D_RenderAble* model, const char16_t* name, unsigned part)
{
    return PursueVertex(model, name, part, false, 0, 0, 0);
}

int LM3D_Particle::PursueVertexLocation(LM3D_RenderAble* model, const char16_t* name, unsigned part,
                                        float acceleration, float damp, float maxSpeed)
{
    return PursueVertex(model, name, part, true, acceleration, damp, maxSpeed);
}

int LM3D_Particle::PursueVertex(LM3D_RenderAble* model, const char16_t* name, unsigned part, bool pursue,
                                float acceleration, float damp, float maxSpeed)
{
    // The part is checked first, so a refused call does not create a model. The 1 returned later
    // means the control was installed, not that the name was found.
    if (!HasPart(model, part) || !EnsureModel())
        return 0;
    REF<LM3D_ParticleVertexLocationCtrl> ctrl(new LM3D_ParticleVertexLocationCtrl(model, name, part));
    return Install(ctrl.get(), pursue, acceleration, damp, maxSpeed);
}

int LM3D_Particle::SetMeshLocation(LM3D_RenderAble* model, unsigned part)
{
    if (!HasPart(model, part) || !EnsureModel())
        return 0;
    REF<LM3D_ParticleMeshLocationCtrl> ctrl(new LM3D_ParticleMeshLocationCtrl(model, part));
    return Install(ctrl.get(), false, 0, 0, 0);
}
