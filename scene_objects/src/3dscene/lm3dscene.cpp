/*
 * Draws a 3D scene: engine nodes sit in an octree, script-drawn movables in a separate list, and
 * both render through the main pipe. Creation readies the device, a camera and the pipes. Painting
 * puts the scene's pipe and blur values on the device, runs the passes in a fixed order, then
 * restores what was there before the 2D part is painted. Movable events decide which of the two
 * stores an object joins or leaves. Picking turns a screen point into a ray, queries the octree
 * and maps the nodes found back to their owner movables.
 */
#include "lm3dscene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "d3dx9math.h"
#include "ixprobe.h"
#include "k3dpick.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dsoftparticle.h"
#include "k3dstate.h"
#include "lm3dcamera.h"
#include "lm3dcolor.h"
#include "lm3ddev.h"
#include "lm3dlight.h"
#include "lm3dmovable.h"
#include "lm3drenderable.h"
#include "lm3drenderview.h"
#include "qfxhelper.h"
#include "qfxtrace.h"
#include "scriptvalue.h"
#include "webpage.h"
#include "window.h"
#include "xevent.h"

namespace
{
k3d::_Device* Engine()
{
    return LM3D_Device::GetDevice();
}

// The five depth-blur values of the engine device.
struct BlurValues
{
    // The order is max blur, blur near, blur far, clear near, clear far. Of, Into and the
    // initializer in paint must agree on it.
    float v[5];
    static BlurValues Of(const k3d::_Device& d)
    {
        return {{d.m_fMaxBlur, d.m_fBlurNear, d.m_fBlurFar, d.m_fClearNear, d.m_fClearFar}};
    }
    void Into(k3d::_Device& d) const
    {
        d.m_fMaxBlur = v[0];
        d.m_fBlurNear = v[1];
        d.m_fBlurFar = v[2];
        d.m_fClearNear = v[3];
        d.m_fClearFar = v[4];
    }
};

bool Contains(const char* text, const char* part)
{
    return std::strstr(text, part) != nullptr;
}

// The owner movable of a node, null for a node no movable owns.
LM3D_Movable* OwnerOf(k3d::_MovableObject* node)
{
    // The cast from void* is unchecked, so userData must have been stored as an LM3D_Movable
    // pointer.
    return node ? static_cast<LM3D_Movable*>(node->userData) : nullptr;
}

// Replaces the contents of out with one entry per node in the same order. A node without an owner
// leaves a null entry, so callers must test each one.
void Owners(const k3d::_ObjectList& nodes, std::vector<LM3D_Movable*>& out)
{
    out.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        out[i] = OwnerOf(nodes[i]);
}
} // namespace

// The engine's passes name their techniques; the pipe's entries draw by
// technique number.
DWORD LM3D_TechniqueIndex(k3d::_Device* device, uint32_t effect, const char* name)
{
    k3d::_ShaderMgr* shaders = device && name ? device->GetShaderMgr() : nullptr;
    k3d::_Shader* shader =
        shaders ? shaders->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, effect, 1) : nullptr;
    k3d::_Technique* wanted = shader ? shader->get_Technique(name) : nullptr;
    // A missing technique gives 0, the same number as the first technique, so a caller cannot tell
    // the two apart.
    if (!wanted)
        return 0;
    // The lookup by name yields only a pointer, so the number is found by comparing it with each
    // technique in turn: a match on the third gives 2.
    for (size_t i = 0; i < shader->GetTechniqueCount(); ++i)
        if (shader->get_Technique(i) == wanted)
            return static_cast<DWORD>(i);
    return 0;
}

LM3D_Scene::LM3D_Scene()
{
    // Gives the octree a small starting size so that it is set up before Initiliaze is called with
    // the real one.
    m_Octree.Initiliaze(K3Vector3(2, 2, 2), 10, 0.05f);
}

LM3D_Scene::~LM3D_Scene()
{
    // OnDelete leaves the post effect alone, so the scene's reference to it is dropped here.
    m_pPostREff = nullptr;
    m_Octree.FinalCleanup();
}

// ---- the octree ----

void LM3D_Scene::Initiliaze(const K3Vector3& size, unsigned depth, float factor)
{
    m_Octree.Initiliaze(size, depth, factor);
}

void LM3D_Scene::AddNode(LM3D_Movable* movable)
{
    // The octree stores engine nodes, not movables, so a movable that has no node yet is skipped.
    if (movable && movable->get_Node())
        m_Octree.AddNode(movable->get_Node());
}

void LM3D_Scene::DelNode(LM3D_Movable* movable)
{
    if (movable && movable->get_Node())
        m_Octree.DelNode(movable->get_Node());
}

// Each movable is listed once, so a single DelScrObj removes it fully. The list holds plain
// pointers: a movable must be taken out before it is destroyed.
void LM3D_Scene::AddScrObj(LM3D_Movable* movable)
{
    if (movable && std::find(m_ScrObjs.begin(), m_ScrObjs.end(), movable) == m_ScrObjs.end())
        m_ScrObjs.push_back(movable);
}

void LM3D_Scene::DelScrObj(LM3D_Movable* movable)
{
    // The last entry fills the gap, which changes the drawing order: removing B from A, B, C, D
    // leaves A, D, C.
    const auto it = std::find(m_ScrObjs.begin(), m_ScrObjs.end(), movable);
    if (it == m_ScrObjs.end())
        return;
    *it = m_ScrObjs.back();
    m_ScrObjs.pop_back();
}

void LM3D_Scene::set_Camera(LM3D_Camera* camera)
{
    if (!camera)
        return;
    m_pCamera = camera;
    m_Octree.set_Camera(camera->get_Eye());
    // Every call puts the eye at the origin looking along +Z with +Y up, even for the camera
    // already in use, so position a camera after setting it.
    if (k3d::_Camera* eye = camera->get_Eye())
        eye->SetPosFrontUp(K3Vector3::ZERO, K3Vector3::UNIT_Z, K3Vector3::UNIT_Y, 1.0f, 1);
    if (camera->getParent() != this)
        camera->setParent(this, nullptr);
    setVar("camera", camera);
}

// ---- the item ----

void LM3D_Scene::OnCreat()
{
    // Must come first, because Engine() is read below for the pipes and the adapter.
    LM3D_Device::INITD3D(this);
    // A camera set before creation is kept; the local reference holds a new one until set_Camera
    // has stored it.
    if (!m_pCamera)
    {
        script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
        set_Camera(camera.get());
    }
    k3d::_Device* device = Engine();
    if (device)
    {
        m_pMainPipe = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(device));
        m_pReceiverPipe = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(device));
        m_nFixAtiBug = 0;
        D3DADAPTER_IDENTIFIER9 id{};
        if (IDirect3D9* d3d = device->GetD3D();
            d3d && SUCCEEDED(d3d->GetAdapterIdentifier(device->GetOptions().m_nAdapter, 0, &id)))
        {
            // Ends both texts inside their buffers, so the substring searches cannot run past
            // them.
            id.Description[sizeof id.Description - 1] = 0;
            id.Driver[sizeof id.Driver - 1] = 0;
            // The search is case-sensitive and matches parts of words, which is why lower-case
            // "ati" is looked for in the driver name but not in the description.
            if (Contains(id.Description, "ATI") || Contains(id.Description, "Radeon") ||
                Contains(id.Description, "radeon") || Contains(id.Driver, "ati") || Contains(id.Driver, "Ati"))
                m_nFixAtiBug = 1;
        }
    }
    ItemSystem::OnCreat();
    // Null when there is no surround configuration; paint then takes mode 0.
    m_pSurround = LM3D_FindSurroundConfig(this);
    if (device && device->m_bSoftParticle && device->GetSoftParticleHandle())
        device->GetSoftParticleHandle()->Init();
}

bool LM3D_Scene::OnDelete()
{
    m_Octree.FinalCleanup();
    m_ScrObjs.clear();
    m_pCamera = nullptr;
    m_pMainPipe = nullptr;
    m_pReceiverPipe = nullptr;
    m_pShadowLight = nullptr;
    if (m_pShadowProj)
        m_pShadowProj->FinalCleanup();
    m_pShadowProj = nullptr;
    m_pSurround = nullptr;
    return ItemActive::OnDelete();
}

void LM3D_Scene::update()
{
    Item::update();
    // A hidden scene skips the octree update, though the item itself still updates.
    if (isVisible())
        m_Octree.Update();
}

bool LM3D_Scene::OnEvent(uint32_t message, Event* e)
{
    if ((message == LM3D_EVENT_MOVABLE_ADDED || message == LM3D_EVENT_MOVABLE_REMOVED) && e)
    {
        // An event whose source is not a movable still counts as handled.
        auto* movable = dynamic_cast<LM3D_Movable*>(e->source);
        if (!movable)
            return true;
        const bool added = message == LM3D_EVENT_MOVABLE_ADDED;
        // get_ScrObj is read at both adding and removal, so it must give the same answer both
        // times or the removal searches the wrong store.
        if (movable->get_ScrObj())
            added ? AddScrObj(movable) : DelScrObj(movable);
        else
            added ? AddNode(movable) : DelNode(movable);
        return true;
    }
    return Item::OnEvent(message, e);
}

Item* LM3D_Scene::outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam)
{
    // Answered here, so the question does not travel further up; the answer is null while no
    // camera is set.
    if (message == LM3D_MSG_GETCAMERA)
        return m_pCamera.get();
    return ItemEvent::outMsgToParent(from, message, wParam, lParam);
}

bool LM3D_Scene::OnSize(int& width, int& height)
{
    if (m_pPostREff && !(width == 0 && height == 0))
        m_pPostREff->Resize(width, height);
    return true;
}

// ---- painting ----

void LM3D_Scene::paint(Graphics* g)
{
    if (!isVisible())
        return;
    k3d::_Device* device = Engine();
    if (!device || !m_pCamera || !m_pCamera->get_Eye() || !m_pMainPipe)
    {
        Item2D::paint(g);
        return;
    }
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(__FILE__, __LINE__, "LM3D_Scene::paint");
    k3d::_StateMachine* state = device->GetStateMachine();
    // Counted references keep the earlier camera and pipe alive while this scene's own are on the
    // device.
    REF<k3d::_Camera> savedCamera;
    REF<k3d::_RenderPipe> savedPipe;
    if (state)
    {
        savedCamera = state->get_Camera();
        savedPipe = state->get_RenderPipe();
    }

    k3d::_Camera* eye = m_pCamera->get_Eye();
    // A copy, because PaintEye moves the eye while the offset and focus must be measured from the
    // centre view.
    const K3Matrix4 eyeMatrix = eye->m_matInvView;
    float separation = 0, focusDistance = 0;
    if (m_pSurround)
    {
        // EyeDistance is scaled by a hundredth: 6 gives a separation of 0.06.
        if (m_pSurround->EyeDistance > 0)
            separation = m_pSurround->EyeDistance * 0.01f;
        if (m_pSurround->FocusDistance > 0)
            focusDistance = m_pSurround->FocusDistance;
    }
    D3DXVECTOR4 focus4;
    const D3DXVECTOR3 focusLocal(0, 0, focusDistance);
    // Finds the world point focusDistance ahead of the eye. An eye at (0, 1, 0) looking along +Z
    // with distance 5 gives (0, 1, 5).
    D3DXVec3Transform(&focus4, &focusLocal, &eyeMatrix);
    const D3DXVECTOR3 focus(focus4.x, focus4.y, focus4.z);
    const K3Vector3 keptPos = eye->m_vEye;
    const K3Vector3 keptFront = eye->m_vFront;

    device->set_RenderPipe(m_pMainPipe.get());
    const BlurValues savedBlur = BlurValues::Of(*device);
    BlurValues{{m_fMaxBlur, m_fBlurNear, m_fBlurFar, m_fClearNear, m_fClearFar}}.Into(*device);

    const int mode = m_pSurround ? m_pSurround->Type : 0;
    if (mode == 0)
    {
        device->set_TmpFloat(0, 0.0f);
        _paint(g);
    }
    else if (mode == 1 || mode == 2)
    {
        // One paint draws one eye, chosen by the device's script word: 1 takes the second eye, any
        // other value the first.
        const int which = device->m_dwScriptWord == 1 ? 1 : 0;
        if (mode == 2)
        {
            const uint32_t mask = static_cast<uint32_t>(m_pSurround->LeftEyeColor);
            const uint8_t bytes[3] = {uint8_t(mask >> 16), uint8_t(mask >> 8), uint8_t(mask)};
            for (int c = 0; c < 3; ++c)
            {
                // The two eyes get complementary channels. A mask of 0xFF0000 sends 1, 0, 0 for
                // eye 0 and 0, 1, 1 for eye 1.
                const bool on = bytes[c] > 0;
                device->set_TmpFloat(c, (which == 0 ? on : !on) ? 1.0f : 0.0f);
            }
        }
        PaintEye(g, which, eyeMatrix, focus, separation);
        // Puts the shared eye back at the centre, so the sideways offset does not add up from
        // paint to paint.
        eye->SetPosFrontUp(keptPos, keptFront, D3DXVECTOR3(0, 1, 0), 1.0f, 1);
    }

    // Restored before Item2D::paint, so the 2D part runs with the device state the caller had.
    savedBlur.Into(*device);
    device->set_Camera(savedCamera.get());
    device->set_RenderPipe(savedPipe.get());
    Item2D::paint(g);
    probe->markEnd(__FILE__, __LINE__, "LM3D_Scene::paint");
}

void LM3D_Scene::PaintEye(Graphics* g, int eye, const K3Matrix4& eyeMatrix, const D3DXVECTOR3& focus,
                          float separation)
{
    k3d::_Device* device = Engine();
    k3d::_Camera* camera = m_pCamera->get_Eye();
    // Each eye moves half the separation: 0.06 gives -0.03 for eye 0 and +0.03 for eye 1. Both
    // look at the same focus, where their views meet.
    const D3DXVECTOR3 offset(eye == 0 ? -separation * 0.5f : separation * 0.5f, 0, 0);
    D3DXVECTOR4 at4;
    D3DXVec3Transform(&at4, &offset, &eyeMatrix);
    camera->SetPosLookAtUp(D3DXVECTOR3(at4.x, at4.y, at4.z), focus, D3DXVECTOR3(0, 1, 0), 1);
    device->set_Camera(camera);
    _paint(g);
}

// Rendering the octree only fills the device's current pipe, so that must be the main pipe here.
// The reset keeps this group's atoms from being drawn again with the next.
void LM3D_Scene::RenderGroup(k3d::_Device* device, unsigned long mask)
{
    m_Octree.Render(device, mask);
    m_pMainPipe->SortPipe(0);
    m_pMainPipe->SubmitPipe();
    m_pMainPipe->Reset();
}

void LM3D_Scene::_paint(Graphics* g)
{
    (void)g;
    k3d::_Device* device = Engine();
    if (!device || !m_pMainPipe)
        return;
    if (m_pPostREff)
        m_pPostREff->BeginDraw();
    m_Octree.RenderBegin(device);
    // The soft particle map is sampled before the visible groups are drawn.
    if (device->m_bSoftParticle)
        RenderSoftParticleMap(0);
    // Group 2 is drawn before the shadows, groups 1 and 8 after them, so the shadow pass works
    // over group 2 alone.
    RenderGroup(device, 2);
    device->m_bShadowPass = 1;
    // The mask picks the casters. RenderShadow returns with the main pipe on the device, which the
    // groups below rely on.
    RenderShadow(m_pShadowProj.get(), 0x30);
    device->m_bShadowPass = 0;
    RenderGroup(device, 1);
    RenderGroup(device, 8);
    RenderScrObj();
    m_Octree.RenderEnd(device);
    if (m_pPostREff)
        m_pPostREff->EndDraw();
}

bool LM3D_Scene::RenderSoftParticleMap(unsigned long)
{
    k3d::_Device* device = Engine();
    k3d::SoftParticleHandle* handle = device ? device->GetSoftParticleHandle() : nullptr;
    if (!handle || !m_pMainPipe)
        return false;
    uint32_t effect = 0;
    const char* technique = nullptr;
    if (!handle->BeginSample(device, &effect, &technique))
        return false;
    // Mask 7 covers bits 1, 2 and 4, so group 8 is left out of the map.
    m_Octree.Render(device, 7);
    m_pMainPipe->SubmitPipe(effect, LM3D_TechniqueIndex(device, effect, technique));
    m_pMainPipe->Reset();
    handle->EndSample(device);
    return true;
}

void LM3D_Scene::RenderScrObj()
{
    k3d::_Device* device = Engine();
    if (!isVisible() || !device || !m_pMainPipe)
        return;
    k3d::_LightList lights;
    // A copy: drawing may add or remove script-drawn objects.
    const std::vector<LM3D_Movable*> objects = m_ScrObjs;
    for (LM3D_Movable* movable : objects)
    {
        // The reference keeps the node alive through its own OnRender, even if a script drops it
        // meanwhile.
        REF<k3d::_MovableObject> node;
        node = movable->get_Node();
        if (!node)
            continue;
        if (node->visible)
            node->OnRender(device, 1, 0, lights);
    }
    m_pMainPipe->SubmitPipe();
    m_pMainPipe->Reset();
}

void LM3D_Scene::EnablePosrREffect(bool on)
{
    m_bPostREff = on ? 1 : 0;
    if (!on)
    {
        // Dropping the effect loses its settings; switching on again makes a new one that must be
        // set up afresh.
        m_pPostREff = nullptr;
        return;
    }
    k3d::_Device* device = Engine();
    // Switching on twice keeps the existing effect and what was set on it.
    if (m_pPostREff || !device)
        return;
    m_pPostREff = k3d::_HlpCreatePostRenderEff(device);
    if (!m_pPostREff)
        return;
    const D3DPRESENT_PARAMETERS pp = device->GetOptions().m_d3dpp;
    if (!m_pPostREff->Create(pp))
        _qfxLevelTraceA(10, "致命错误: LM3D_PostRenderEff::OnCreat m_PostREff->Create(pp) 失败\n");
}

// ---- screen factors ----

float LM3D_Scene::get_ScrExp()
{
    return Engine() ? Engine()->m_fScreenExp : 0.0f;
}

// The factor lives in the device, not in the scene. Without a device nothing is stored, yet v is
// still returned, as in the other two setters.
float LM3D_Scene::set_ScrExp(float v)
{
    if (Engine())
        Engine()->m_fScreenExp = v;
    return v;
}

float LM3D_Scene::get_ScrGray()
{
    return Engine() ? Engine()->m_fScreenGray : 0.0f;
}

float LM3D_Scene::set_ScrGray(float v)
{
    if (Engine())
        Engine()->m_fScreenGray = v;
    return v;
}

float LM3D_Scene::get_ScrNegative()
{
    return Engine() ? Engine()->m_fScreenNegative : 0.0f;
}

float LM3D_Scene::set_ScrNegative(float v)
{
    if (Engine())
        Engine()->m_fScreenNegative = v;
    return v;
}

// ---- picking ----

K3Line3 LM3D_GetPickupRay(const k3d::_EyeProjInfo& projection, const D3DVIEWPORT9& viewport,
                          const k3d::_Camera& camera, float x, float y)
{
    const K3Matrix4& p = projection.m_matProj;
    // Maps the pixel to -1..1, then undoes the projection scale. With width 800 and _11 of 2, x =
    // 600 gives 0.5 and then 0.25. x and y count from the viewport's own corner.
    const float px = (2.0f * x / static_cast<float>(viewport.Width) - 1.0f) / p._11;
    // Negated because pixel rows grow downward while view space y grows upward.
    const float py = -(2.0f * y / static_cast<float>(viewport.Height) - 1.0f) / p._22;
    const K3Matrix4& m = camera.m_matInvView;
    K3Line3 line;
    // Rotates the view direction (px, py, 1) into the world. It is not normalised, so its length
    // exceeds 1 away from the screen centre.
    line.direction = K3Vector3(px * m._11 + py * m._21 + m._31, px * m._12 + py * m._22 + m._32,
                               px * m._13 + py * m._23 + m._33);
    line.origin = K3Vector3(m._41, m._42, m._43);
    return line;
}

LM3D_Movable* LM3D_Scene::PickupObject(const K3Line3& line, unsigned long groupMask, uint32_t typeMask,
                                       int coarse)
{
    // A coarse pick trusts the octree's own hit; otherwise each candidate is tested exactly and
    // the nearest wins.
    if (coarse)
        return OwnerOf(m_Octree.PickupObject(line, groupMask, typeMask));
    k3d::_ObjectList nodes;
    m_Octree.PickupObjectes(line, nodes, groupMask, typeMask);
    LM3D_Movable* best = nullptr;
    float nearest = FLT_MAX;
    for (k3d::_MovableObject* node : nodes)
    {
        // Owners that are not renderable are skipped, so the exact pick never returns them.
        auto* renderable = dynamic_cast<LM3D_RenderAble*>(OwnerOf(node));
        k3d::_RenderAble* engine = renderable ? renderable->GetRenderAble() : nullptr;
        if (!engine)
            continue;
        renderable->CheckMatrix();
        float distance = FLT_MAX;
        const k3d::_RenderArgument& arg = renderable->get_RenderArgument();
        if (!k3d::K3_PickRenderAble(line, engine, node->worldMatrix, nullptr, nullptr, nullptr, nullptr,
                                    &distance, nullptr, nullptr, nullptr, arg.Time, arg.Flags))
            continue;
        // The strict comparison keeps the first of two equally distant hits.
        if (distance < nearest)
        {
            nearest = distance;
            best = renderable;
        }
    }
    return best;
}

// Returns what the octree reports, in its order and without the exact test of PickupObject;
// entries may be null.
void LM3D_Scene::PickupObjectes(const K3Line3& line, std::vector<LM3D_Movable*>& out, unsigned long groupMask,
                                uint32_t typeMask)
{
    k3d::_ObjectList nodes;
    m_Octree.PickupObjectes(line, nodes, groupMask, typeMask);
    Owners(nodes, out);
}

void LM3D_Scene::SelectObjectes(const K3Box3& box, std::vector<LM3D_Movable*>& out, unsigned long groupMask,
                                uint32_t typeMask)
{
    k3d::_ObjectList nodes;
    m_Octree.SelectObjectes(box, nodes, groupMask, typeMask);
    Owners(nodes, out);
}
