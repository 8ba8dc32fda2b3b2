// Render views: the common part (parameters, projection and pipe, the
// begin and end steps every kind shares) and the two kinds that draw into
// the back buffer as it is bound, the device view and the clip view.
#include "k3ddevice.h"
#include "k3drenderview.h"
#include "k3dsetting.h"

namespace k3d
{
namespace
{
// A third of a half turn: the field of view a new view's projection gets.
constexpr float kDefaultFov = 1.0471976f;

// Direct3D 9 fails a Clear that asks for stencil on a depth buffer without it, so a format with no
// stencil bits gets a mask lacking that one bit.
DWORD ClearMaskOf(D3DFORMAT depthFormat)
{
    return _Enumerate::StencilBits(depthFormat) ? 0xFFFFFFFFu : ~DWORD(D3DCLEAR_STENCIL);
}
} // namespace

// ---- the common part ----

_RenderView::_RenderView(_Device* device, VIUnknown* outer) : ResChain(device, outer) {}

_RenderView::~_RenderView() = default;

int _RenderView::QueryInterface(uint64_t iid, void** out)
{
    return AskOuter(iid, out);
}

IDirect3DDevice9* _RenderView::D3D() const
{
    _Device* device = GetDevice();
    return device ? device->GetD3DDevice() : nullptr;
}

_Surface* _RenderView::set_DSBuffer(_Surface* surface)
{
    m_pDSBuffer = surface;
    // The mask follows the buffer now in use, so later clears ask for stencil only where its
    // format has some.
    m_dwClearMask = surface ? ClearMaskOf(surface->GetDesc().Format) : ~DWORD(D3DCLEAR_STENCIL);
    return surface;
}

_RenderPipe* _RenderView::set_Pipe(_RenderPipe* pipe)
{
    m_pRenderPipe = pipe;
    return pipe;
}

_EyeProjInfo* _RenderView::set_EyeProject(_EyeProjInfo* projection)
{
    m_pEyeProj = projection;
    return projection;
}

// K3D_VIEW_KEEPEYE leaves the projection alone, even a missing one; K3D_VIEW_KEEPPROJECTION keeps
// an existing one but still lets a missing one be made. Callers may pass m_d3dpp itself as pp, so
// it must already hold the new size.
int _RenderView::OnCreate(const D3DPRESENT_PARAMETERS& pp, DWORD flags, bool placement)
{
    m_d3dpp = pp;
    m_dwClearMask = ClearMaskOf(pp.AutoDepthStencilFormat);
    m_Viewport = {
        placement ? 0u : pp.BackBufferWidth, 0, pp.BackBufferWidth, pp.BackBufferHeight, 0.0f, 1.0f};
    const float width = float(pp.BackBufferWidth), height = float(pp.BackBufferHeight);
    if (!(flags & K3D_VIEW_KEEPEYE))
    {
        if (!m_pEyeProj)
        {
            m_pEyeProj = REF<_EyeProjInfo>(K3_NEW _EyeProjInfo(GetDevice()));
            if (m_pEyeProj)
                m_pEyeProj->MakePerspective(kDefaultFov, width, height, 1.0f, 100.0f);
        }
        else if (!(flags & K3D_VIEW_KEEPPROJECTION))
        {
            _EyeProjInfo& eye = *m_pEyeProj;
            if (eye.IsOrthogonal())
            {
                // The volume lives in the matrix only, as 2 / width and
                // 2 / height: the view keeps its size in world units.
                const K3Matrix4& m = eye.m_matProj;
                // A matrix with _11 of 0.01 gives back a width of 200 units, whatever the new size
                // in pixels. A zero scale gives 0 instead of a division by zero.
                eye.MakeOrthogonal(m._11 != 0.0f ? 2.0f / m._11 : 0.0f, m._22 != 0.0f ? 2.0f / m._22 : 0.0f,
                                   width, height, eye.m_fNear, eye.m_fFar);
            }
            else
                eye.MakePerspective(eye.m_fFov, width, height, eye.m_fNear, eye.m_fFar);
        }
    }
    // A pipe set or made earlier survives every later resize; only a view without one gets a new
    // one here.
    if (!(flags & K3D_VIEW_NOPIPE) && !m_pRenderPipe && GetDevice())
        m_pRenderPipe = REF<_RenderPipe>(K3_NEW _RenderPipe(GetDevice()));
    return 1;
}

int _RenderView::CreateWith(const D3DPRESENT_PARAMETERS& pp, DWORD width, DWORD height, DWORD flags)
{
    // Stored before the call because Resize takes only the size as arguments and reads formats and
    // multisampling from m_d3dpp.
    m_d3dpp = pp;
    return Resize(width, height, flags);
}

// The state machine and Direct3D are set together, because the begin steps save the previous
// viewport from the state machine and not from Direct3D.
void _RenderView::ApplyViewport(const D3DVIEWPORT9& viewport)
{
    _Device* device = GetDevice();
    if (!device)
        return;
    device->GetStateMachine()->set_Viewport(viewport);
    if (IDirect3DDevice9* d3d = device->GetD3DDevice())
        d3d->SetViewport(&viewport);
}

void _RenderView::RememberTargets()
{
    _Device* device = GetDevice();
    for (UINT i = 0; i < 4; ++i)
        m_pSavedRT[i] = device->GetRenderTarget(i);
}

// Direct3D 9 refuses a Reset while a back buffer is still referenced, so the views also call this
// when they invalidate their objects.
void _RenderView::DropRemembered()
{
    for (REF<_Surface>& target : m_pSavedRT)
        target = nullptr;
    m_pSavedDS = nullptr;
}

int _RenderView::BeginDraw()
{
    _Device* device = GetDevice();
    // A second begin would save the view's own pipe over the caller's, and EndDraw could then not
    // put the caller's back.
    if (m_bDrawing || !device || !device->GetD3DDevice())
        return 0;
    _StateMachine* states = device->GetStateMachine();
    m_pSavedPipe = states->get_RenderPipe();
    if (m_pRenderPipe)
        device->set_RenderPipe(m_pRenderPipe);
    // EndDraw tests this flag again, so it must not change during a draw: switched on in between,
    // it would make EndDraw set a projection that was never saved.
    if (m_bUseSelfEye)
    {
        m_pSavedEyeProj = states->get_EyeProject();
        device->set_EyeProject(m_pEyeProj);
    }
    m_bDrawing = true;
    return 1;
}

int _RenderView::EndDraw()
{
    if (!m_bDrawing)
        return 0;
    // Cleared before anything can fail, so the view can begin again even when this draw is given
    // up.
    m_bDrawing = false;
    _Device* device = GetDevice();
    // Without a Direct3D device (torn down meanwhile) nothing can be sent:
    // the draw is given up.
    if (!device || !device->GetD3DDevice())
    {
        DropRemembered();
        m_pSavedEyeProj = nullptr;
        m_pSavedPipe = nullptr;
        return 0;
    }
    if (m_bUseSelfEye)
    {
        device->set_EyeProject(m_pSavedEyeProj);
        m_pSavedEyeProj = nullptr;
    }
    device->set_RenderPipe(m_pSavedPipe);
    m_pSavedPipe = nullptr;
    return 1;
}

// Harmless to repeat, since EndDraw clears the flag: a kind may end its draw in its own
// FinalCleanup and the base then finds nothing pending.
void _RenderView::EndPending()
{
    if (m_bDrawing)
        EndDraw();
}

int _RenderView::Clear(DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    IDirect3DDevice9* d3d = D3D();
    if (!m_bDrawing || !d3d)
        return 0;
    // With no rectangles Direct3D clears the whole viewport. Flags of 7 (target, depth and
    // stencil) become 3 when the mask lacks the stencil bit, 4.
    return SUCCEEDED(d3d->Clear(0, nullptr, flags & m_dwClearMask, color, z, stencil)) ? 1 : 0;
}

int _RenderView::UpdateScene(HWND, const RECT*, const RECT*, const RGNDATA*, DWORD)
{
    return 0;
}

int _RenderView::FinalCleanup()
{
    // Must come first: ending the draw needs the saved pipe, projection and targets that the next
    // lines release.
    EndPending();
    m_pRenderTarget = nullptr;
    m_pDSBuffer = nullptr;
    DropRemembered();
    m_pRenderPipe = nullptr;
    m_pSavedEyeProj = nullptr;
    m_pSavedPipe = nullptr;
    return ResChain::FinalCleanup();
}

int _RenderView::BeginInPlace()
{
    // The qualified name matters: the kinds' own BeginDraw calls this method, so an unqualified
    // virtual call would come back here without end.
    if (!_RenderView::BeginDraw())
        return 0;
    m_SavedViewport = GetDevice()->GetStateMachine()->m_Viewport;
    ApplyViewport(m_Viewport);
    RememberTargets();
    return 1;
}

int _RenderView::BeginOnTargets(bool nullDepth)
{
    if (!_RenderView::BeginDraw())
        return 0;
    _Device* device = GetDevice();
    m_SavedViewport = device->GetStateMachine()->m_Viewport;
    ApplyViewport(m_Viewport);
    RememberTargets();
    device->SetRenderTarget(m_pRenderTarget, 0);
    // Targets the caller had in slots 1 to 3 are unbound, so the draw writes to the view's target
    // alone.
    for (UINT i = 1; i < 4; ++i)
        device->SetRenderTarget(nullptr, i);
    m_pSavedDS = device->GetStateMachine()->get_DepthStencil();
    // With nullDepth a view without a depth buffer draws with none bound; otherwise it keeps the
    // one the device has now.
    if (nullDepth || m_pDSBuffer)
        device->set_DSBuffer(m_pDSBuffer);
    return 1;
}

bool _RenderView::EndOnTargets(bool viewportFirst)
{
    // Success here also means the device exists. When the base step gives up for want of a
    // Direct3D device, it has already dropped the saved targets.
    if (!_RenderView::EndDraw())
        return false;
    _Device* device = GetDevice();
    // Direct3D resets its viewport to the full target when target 0 is set. A viewport sent after
    // the loop therefore stays, while one sent before it can be replaced.
    if (viewportFirst)
        ApplyViewport(m_SavedViewport);
    for (UINT i = 0; i < 4; ++i)
    {
        device->SetRenderTarget(m_pSavedRT[i], i);
        m_pSavedRT[i] = nullptr;
    }
    device->set_DSBuffer(m_pSavedDS);
    m_pSavedDS = nullptr;
    if (!viewportFirst)
        ApplyViewport(m_SavedViewport);
    return true;
}

// ---- the device view ----

_DeviceView::~_DeviceView()
{
    // Called from this destructor because in the base's a virtual call would no longer reach this
    // class's EndDraw.
    _DeviceView::FinalCleanup();
}

int _DeviceView::Create(DWORD flags, bool placement)
{
    _Device* device = GetDevice();
    if (!device)
        return 0;
    RestoreObjects();
    OnCreate(device->GetOptions().m_d3dpp, flags, placement);
    return 1;
}

int _DeviceView::RestoreObjects()
{
    m_pRenderTarget = nullptr;
    m_pDSBuffer = nullptr;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = D3D();
    if (!d3d)
        return 0;
    // Wraps what Direct3D hands out now; the reference of the Get is the
    // caller's and goes once the wrapper holds its own.
    auto wrap = [device](IDirect3DSurface9* surface)
    {
        REF<_Surface> made;
        if (surface)
        {
            REF<_DeviceSurface> wrapper(K3_NEW _DeviceSurface(device));
            if (wrapper)
                wrapper->CreateFromSurface(surface);
            made = wrapper.get();
            surface->Release();
        }
        return made;
    };
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(d3d->GetRenderTarget(0, &surface)))
        surface = nullptr;
    m_pRenderTarget = wrap(surface);
    // Without an automatic depth buffer in the options there is none to expect, so a missing one
    // counts as failure only here.
    if (device->GetOptions().m_d3dpp.EnableAutoDepthStencil)
    {
        surface = nullptr;
        if (FAILED(d3d->GetDepthStencilSurface(&surface)))
            surface = nullptr;
        m_pDSBuffer = wrap(surface);
        if (!m_pDSBuffer)
            return 0;
    }
    return m_pRenderTarget ? 1 : 0;
}

int _DeviceView::InvalidateObjects()
{
    // The view owns only wrappers around the device's surfaces, so letting go of them is all that
    // loss and deletion need; RestoreObjects wraps the new ones.
    m_pRenderTarget = nullptr;
    m_pDSBuffer = nullptr;
    DropRemembered();
    return 1;
}

int _DeviceView::DeleteObjects()
{
    return _DeviceView::InvalidateObjects();
}

int _DeviceView::Resize(DWORD width, DWORD height, DWORD flags)
{
    _Device* device = GetDevice();
    if (!device)
        return 0;
    // A reference, so the new size goes into the device's own options before the rebuild.
    D3DPRESENT_PARAMETERS& pp = device->GetOptions().m_d3dpp;
    if (width == pp.BackBufferWidth && height == pp.BackBufferHeight)
        return 1;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    // A rebuild that cannot be made is this call's failure: the window
    // procedure that resizes has no one above it to catch it.
    try
    {
        if (!device->BuildDevice())
            return 0;
    }
    catch (Exception* e)
    {
        e->ReportError();
        // The exception is thrown as a pointer, so the handler that ends it also frees it.
        delete e;
        return 0;
    }
    m_Viewport.Width = width;
    m_Viewport.Height = height;
    // OnCreate takes the viewport and the projection's proportions from these parameters, so they
    // need the new size first.
    m_d3dpp.BackBufferWidth = width;
    m_d3dpp.BackBufferHeight = height;
    OnCreate(m_d3dpp, flags, true);
    return 1;
}

int _DeviceView::BeginDraw()
{
    return BeginInPlace();
}

int _DeviceView::EndDraw()
{
    if (!m_bDrawing)
        return 0;
    // BeginInPlace changed no targets, so the remembered ones are dropped and not set back.
    DropRemembered();
    if (!_RenderView::EndDraw())
        return 0;
    ApplyViewport(m_SavedViewport);
    return 1;
}

int _DeviceView::UpdateScene(HWND window, const RECT* source, const RECT* dest, const RGNDATA* dirty, DWORD)
{
    _Device* device = GetDevice();
    return device && SUCCEEDED(device->Present(source, dest, window, dirty)) ? 1 : 0;
}

REF<_DeviceView> _HlpCreateDeviceView(_Device* device)
{
    return REF<_DeviceView>(K3_NEW _DeviceView(device));
}

// ---- the clip view ----

_ClipView::~_ClipView()
{
    _ClipView::FinalCleanup();
}

int _ClipView::Create(DWORD x, DWORD y, DWORD width, DWORD height, DWORD flags)
{
    _Device* device = GetDevice();
    if (!device)
        return 0;
    // A copy, unlike in the device view's Resize: the clip view's size must not reach the device's
    // options.
    D3DPRESENT_PARAMETERS pp = device->GetOptions().m_d3dpp;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    OnCreate(pp, flags, true);
    // Set after OnCreate, which builds the viewport anew with its corner at 0, 0.
    m_Viewport.X = x;
    m_Viewport.Y = y;
    return 1;
}

int _ClipView::Relocation(DWORD x, DWORD y)
{
    // Takes effect at the next BeginDraw, which applies the stored viewport.
    m_Viewport.X = x;
    m_Viewport.Y = y;
    return 1;
}

int _ClipView::Resize(DWORD width, DWORD height, DWORD flags)
{
    if (width == m_Viewport.Width && height == m_Viewport.Height)
        return 1;
    const DWORD x = m_Viewport.X, y = m_Viewport.Y;
    if (!Create(x, y, width, height, flags))
        return 0;
    return 1;
}

int _ClipView::BeginDraw()
{
    return BeginInPlace();
}

int _ClipView::Clear(DWORD flags, D3DCOLOR, float, DWORD)
{
    IDirect3DDevice9* d3d = D3D();
    if (!d3d)
        return 0;
    // A view at 100, 50 of size 200 by 100 clears the rectangle from 100, 50 to 300, 150.
    const D3DRECT rect{LONG(m_Viewport.X), LONG(m_Viewport.Y), LONG(m_Viewport.X + m_Viewport.Width),
                       LONG(m_Viewport.Y + m_Viewport.Height)};
    // The colour bit is always removed, so what the back buffer already shows stays. Depth goes to
    // 1 and stencil to 0, whatever values the caller passes.
    return SUCCEEDED(d3d->Clear(1, &rect, flags & m_dwClearMask & ~DWORD(D3DCLEAR_TARGET), 0, 1.0f, 0)) ? 1
                                                                                                        : 0;
}

int _ClipView::EndDraw()
{
    if (!m_bDrawing)
        return 0;
    DropRemembered();
    ApplyViewport(m_SavedViewport);
    return _RenderView::EndDraw();
}

int _ClipView::UpdateScene(HWND, const RECT*, const RECT*, const RGNDATA*, DWORD)
{
    // Nothing to present: the view drew into the bound back buffer, which is shown when the device
    // presents it.
    return 1;
}
} // namespace k3d
