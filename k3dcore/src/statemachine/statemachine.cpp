// The device's record of bindings and transforms, and its light slots.
#include <cmath>

#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dstate.h"
#include "k3dsurface.h"

namespace k3d
{
namespace
{
void Identity(K3Matrix4& m)
{
    D3DXMatrixIdentity(&m);
}
} // namespace

_StateMachine::_StateMachine()
{
    Identity(m_World);
    Identity(m_View);
    Identity(m_Projection);
    for (K3Matrix4& m : m_TextureTransforms)
        Identity(m);
    // No frustum until a view or projection is set, as before any draw.
    m_EyeFrustum.valid = true;
}

// A lent camera or eye must be detached before the members are destroyed, or they would give up a
// reference the machine doesn't own.
_StateMachine::~_StateMachine()
{
    EndLend();
}

int _StateMachine::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    // An iid of 0 asks for the object itself, whatever its interface; an unknown iid clears the
    // output.
    if (iid == 0 || iid == IID_StateMachine)
        return AnswerSelf(out);
    *out = nullptr;
    return 0;
}

int _StateMachine::BuildStateMachine(_Device* device)
{
    m_vLightIntensity = D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f);
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    d3d->GetMaterial(&m_Material);
    D3DVIEWPORT9 viewport{};
    // Goes through the setter so that the viewport counter moves and GetScreen recomputes.
    if (SUCCEEDED(d3d->GetViewport(&viewport)))
        set_Viewport(viewport);

    REF<_DeviceSurface> target(K3_NEW _DeviceSurface(device));
    // The wrapper takes slot 0 even if the query below fails; it then has no surface behind it.
    m_pRenderTargets[0] = target;
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(d3d->GetRenderTarget(0, &surface)) && surface)
    {
        target->CreateFromSurface(surface);
        // GetRenderTarget adds a reference for the caller, and this gives it back.
        surface->Release();
    }

    if (device->GetOptions().m_d3dpp.EnableAutoDepthStencil)
    {
        REF<_DeviceSurface> depth(K3_NEW _DeviceSurface(device));
        m_pDepthStencil = depth;
        surface = nullptr;
        if (SUCCEEDED(d3d->GetDepthStencilSurface(&surface)) && surface)
        {
            depth->CreateFromSurface(surface);
            surface->Release();
        }
    }
    else
        m_pDepthStencil = nullptr;
    return 0;
}

void _StateMachine::set_Camera(_Camera* camera)
{
    // Assigning over a lent pointer would release a reference that was only borrowed, so it is
    // detached first. From here on the camera is held in the normal way.
    if (m_bCameraLent)
    {
        m_pCamera.Detach();
        m_bCameraLent = false;
    }
    m_pCamera = camera;
}

void _StateMachine::set_EyeProject(_EyeProjInfo* eye)
{
    if (m_bEyeLent)
    {
        m_pEyeProj.Detach();
        m_bEyeLent = false;
    }
    m_pEyeProj = eye;
}

// Lets go of what is lent and leaves an owned camera or eye in place, so it can be called with
// nothing lent.
void _StateMachine::EndLend()
{
    if (m_bCameraLent)
        m_pCamera.Detach();
    if (m_bEyeLent)
        m_pEyeProj.Detach();
    m_bCameraLent = m_bEyeLent = false;
}

void _StateMachine::set_RenderPipe(_RenderPipe* pipe)
{
    m_pRenderPipe = pipe;
}

// The counter moves even if the matrix is unchanged. The return value refers to the argument, not
// to the stored copy, so don't keep it when passing a temporary.
const K3Matrix4& _StateMachine::set_MatrixView(const K3Matrix4& view)
{
    m_View = view;
    ++m_dwViewProjCounter;
    return view;
}

const K3Matrix4& _StateMachine::set_MatrixProjection(const K3Matrix4& projection)
{
    m_Projection = projection;
    // View and projection share this counter, so a new projection also makes the inverse view be
    // computed again.
    ++m_dwViewProjCounter;
    return projection;
}

void _StateMachine::set_MatrixWorld(const K3Matrix4& world)
{
    m_World = world;
    ++m_dwWorldCounter;
}

void _StateMachine::set_Viewport(const D3DVIEWPORT9& viewport)
{
    m_Viewport = viewport;
    ++m_dwViewportCounter;
}

_Surface* _StateMachine::get_RenderTarget(UINT index) const
{
    return index < 8 ? m_pRenderTargets[index].get() : nullptr;
}

// Only records the binding, without a call to Direct3D; an index of 8 or more is ignored.
void _StateMachine::set_RenderTarget(UINT index, _Surface* target)
{
    if (index < 8)
        m_pRenderTargets[index] = target;
}

void _StateMachine::set_DepthStencil(_Surface* surface)
{
    m_pDepthStencil = surface;
}

void _StateMachine::set_Texture(UINT stage, VIUnknown* texture)
{
    if (stage < 16)
        m_pTextures[stage] = texture;
}

void _StateMachine::set_VertexTexture(UINT stage, VIUnknown* texture)
{
    // Stages count from 0 here, not from D3DVERTEXTEXTURESAMPLER0.
    if (stage < 8)
        m_pVertexTextures[stage] = texture;
}

// Drops the recorded textures and surfaces, which matters before a device reset: Direct3D 9
// refuses one while default-pool resources are still referenced. Camera, eye and pipe stay.
int _StateMachine::DeleteObjects()
{
    for (auto& t : m_pTextures)
        t = nullptr;
    for (auto& t : m_pVertexTextures)
        t = nullptr;
    for (auto& t : m_pRenderTargets)
        t = nullptr;
    m_pDepthStencil = nullptr;
    return 1;
}

int _StateMachine::FinalCleanup()
{
    DeleteObjects();
    // Uses the setter so that a lent camera is detached, not released.
    set_Camera(nullptr);
    m_pRenderPipe = nullptr;
    return 1;
}

// ---- derived matrices ----

bool _StateMachine::Stale(Stamp& c, bool world, bool viewProj, bool viewport)
{
    // Compares just the counters the caller names, then stamps them all. Asking marks the entry as
    // fresh, so a caller that gets true must recompute at once, and a given stamp must be asked
    // with the same flags each time. If the world counter goes from 4 to 5, m_WorldView with its
    // stamp of 4 is stale, while m_ViewProj, which doesn't name the world, is kept.
    const bool stale = !c.valid || (world && c.world != m_dwWorldCounter) ||
                       (viewProj && c.viewProj != m_dwViewProjCounter) ||
                       (viewport && c.viewport != m_dwViewportCounter);
    c.valid = true;
    c.world = m_dwWorldCounter;
    c.viewProj = m_dwViewProjCounter;
    c.viewport = m_dwViewportCounter;
    return stale;
}

const K3Matrix4& _StateMachine::GetInverseWorld()
{
    if (Stale(m_InvWorld, true, false, false))
    {
        D3DXMatrixInverse(&m_InvWorld.matrix, nullptr, &m_World);
        // Counts real computations, not requests; the other counters of this kind work alike.
        ++m_nInverseWorldComputed;
    }
    return m_InvWorld.matrix;
}

const K3Matrix4& _StateMachine::GetInverseView()
{
    if (Stale(m_InvView, false, true, false))
    {
        D3DXMatrixInverse(&m_InvView.matrix, nullptr, &m_View);
        ++m_nInverseViewComputed;
    }
    return m_InvView.matrix;
}

const K3Matrix4& _StateMachine::GetInverseProjection()
{
    if (Stale(m_InvProj, false, true, false))
    {
        D3DXMatrixInverse(&m_InvProj.matrix, nullptr, &m_Projection);
        ++m_nInverseProjectionComputed;
    }
    return m_InvProj.matrix;
}

const K3Matrix4& _StateMachine::GetWorldView()
{
    if (Stale(m_WorldView, true, true, false))
    {
        // Vectors are rows, so the transform applied first stands on the left.
        D3DXMatrixMultiply(&m_WorldView.matrix, &m_World, &m_View);
        ++m_nWorldViewComputed;
    }
    return m_WorldView.matrix;
}

const K3Matrix4& _StateMachine::GetInverseWorldView()
{
    if (Stale(m_InvWorldView, true, true, false))
    {
        // The nested getter has its own stamp and refreshes itself before the inverse is taken, so
        // the order in which callers ask for matrices doesn't matter.
        D3DXMatrixInverse(&m_InvWorldView.matrix, nullptr, &GetWorldView());
        ++m_nInverseWorldViewComputed;
    }
    return m_InvWorldView.matrix;
}

// The cached world-view times projection.
const K3Matrix4& _StateMachine::GetWorldViewProjection()
{
    if (Stale(m_WorldViewProj, true, true, false))
    {
        D3DXMatrixMultiply(&m_WorldViewProj.matrix, &GetWorldView(), &m_Projection);
        ++m_nWorldViewProjectionComputed;
    }
    return m_WorldViewProj.matrix;
}

const K3Matrix4& _StateMachine::GetInverseWorldViewProjection()
{
    if (Stale(m_InvWorldViewProj, true, true, false))
    {
        D3DXMatrixInverse(&m_InvWorldViewProj.matrix, nullptr, &GetWorldViewProjection());
        ++m_nInverseWorldViewProjectionComputed;
    }
    return m_InvWorldViewProj.matrix;
}

const K3Matrix4& _StateMachine::GetScreen()
{
    if (Stale(m_Screen, false, false, true))
    {
        // For an 800 by 600 viewport w is 400 and h is 300: x = -1, y = 1 maps to (0, 0) and x =
        // 1, y = -1 to (800, 600). The viewport's X and Y are not added, so positions are relative
        // to its corner, and depth is unchanged.
        const float w = float(m_Viewport.Width) * 0.5f, h = float(m_Viewport.Height) * 0.5f;
        D3DXMATRIX scale, move;
        D3DXMatrixScaling(&scale, w, -h, 1.0f);
        D3DXMatrixTranslation(&move, w, h, 0.0f);
        D3DXMatrixMultiply(&m_Screen.matrix, &scale, &move);
    }
    return m_Screen.matrix;
}

const K3Matrix4& _StateMachine::GetViewProjectionScreen()
{
    // Depends on the viewport as well as on view and projection, so a change of either counter
    // rebuilds it. Transformed points still need the divide by w.
    if (Stale(m_ViewProjScreen, false, true, true))
        D3DXMatrixMultiply(&m_ViewProjScreen.matrix, &GetViewProjection(), &GetScreen());
    return m_ViewProjScreen.matrix;
}

const K3Matrix4& _StateMachine::GetViewProjection()
{
    if (Stale(m_ViewProj, false, true, false))
    {
        D3DXMatrixMultiply(&m_ViewProj.matrix, &m_View, &m_Projection);
        ++m_nViewProjectionComputed;
    }
    return m_ViewProj.matrix;
}

const K3Matrix4& _StateMachine::GetInverseViewProjection()
{
    if (Stale(m_InvViewProj, false, true, false))
    {
        D3DXMatrixInverse(&m_InvViewProj.matrix, nullptr, &GetViewProjection());
        ++m_nInverseViewProjectionComputed;
    }
    return m_InvViewProj.matrix;
}

_EyeCulling& _StateMachine::GetEyeCulling()
{
    if (Stale(m_EyeFrustum, false, true, false))
    {
        // The frustum is derived from the inverse view-projection and so lies in world space. The
        // returned object is rebuilt in place, so a reference kept by a caller changes with the
        // next rebuild.
        m_EyeCulling.UpdateFrustum(GetInverseViewProjection());
        ++m_nEyeFrustumBuilt;
    }
    return m_EyeCulling;
}

// ---- lights ----

_LightMgr::_LightMgr()
{
    for (Slot& s : m_Slots)
        s = Slot{};
}

void _LightMgr::Reset()
{
    // Clears the counts but not the slots or their enabled flags: a later Update finds the same
    // lights again, while AddLight starts overwriting from slot 0.
    m_nUsed = m_nPointLights = m_nDirectionalLights = m_nSpotLights = 0;
}

// Appends the slot's index to the list of its type. Joining a slot twice without a Reset would
// list it twice.
void _LightMgr::Join(UINT slot)
{
    switch (m_Slots[slot].light.Type)
    {
    case D3DLIGHT_POINT:
        m_PointLights[m_nPointLights++] = slot;
        break;
    case D3DLIGHT_SPOT:
        m_SpotLights[m_nSpotLights++] = slot;
        break;
    case D3DLIGHT_DIRECTIONAL:
        m_DirectionalLights[m_nDirectionalLights++] = slot;
        break;
    // A light of another type keeps its slot but appears in no list.
    default:
        break;
    }
}

int _LightMgr::AddLight(const D3DLIGHT9& light)
{
    if (m_nUsed >= kSlots)
        return 0;
    // The count is also the index of the next slot, which presumes that the used slots lie without
    // gaps from 0. When all are taken, the check above returns 0 and nothing changes.
    const UINT slot = m_nUsed++;
    m_Slots[slot].light = light;
    m_Slots[slot].enabled = 1;
    Join(slot);
    return 1;
}

// Rebuilds counts and lists from the enabled flags, so call it after a slot has been changed
// directly. The lists come out in slot order.
void _LightMgr::Update()
{
    Reset();
    for (UINT i = 0; i < kSlots; ++i)
    {
        Slot& s = m_Slots[i];
        if (!s.enabled)
            continue;
        ++m_nUsed;
        Join(i);
        if (s.light.Type == D3DLIGHT_DIRECTIONAL)
        {
            D3DXVECTOR3 d(s.light.Direction.x, s.light.Direction.y, s.light.Direction.z);
            // The unit direction is written back into the slot, so (0, -2, 0) becomes (0, -1, 0).
            // AddLight stores a direction as given; it is normalised here.
            D3DXVec3Normalize(&d, &d);
            s.light.Direction = {d.x, d.y, d.z};
        }
    }
}
} // namespace k3d
