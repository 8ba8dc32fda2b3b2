#pragma once
// k3d::_RenderView and its kinds: the places a frame is drawn into. A view
// holds a viewport, a colour surface (or none), a depth-stencil surface, an
// eye projection and a render pipe. BeginDraw puts them on the device and
// remembers what the device had; EndDraw gives the device back exactly
// that, so scene code draws through the device and never knows where its
// pixels go.
//
// Kinds: the device's own back buffer (_DeviceView), another window's swap
// chain with its own depth buffer (_SwapChain), a texture later draws
// sample (_RenderTexture), an off-screen surface made or wrapped
// (_RenderSurface), a rectangle of the back buffer (_ClipView).
//
// A view is idle or drawing, from a successful BeginDraw to its EndDraw: a
// second BeginDraw answers 0 and changes nothing, and so does an EndDraw
// without a draw. FinalCleanup and destruction end a draw in progress.
//
// Every view is a member of its device's resource chain. Around a reset the
// device invalidates or deletes it; its owner calls RestoreObjects after.
//
// Render thread only; no locks.
#include "d3d9.h"
#include "k3deye.h"
#include "k3dinterface.h"
#include "k3dpipe.h"
#include "k3dsurface.h"
#include "k3dtexture.h"

namespace k3d
{
// The flags that reach OnCreate, also through every Resize.
enum : DWORD
{
    // Leave the eye projection alone: neither create nor rebuild it.
    K3D_VIEW_KEEPEYE = 0x1,
    // Make no render pipe.
    K3D_VIEW_NOPIPE = 0x4,
    // Keep an existing eye projection as it is for the new size.
    K3D_VIEW_KEEPPROJECTION = 0x8,
};

class K3DCORE_API _RenderView : public ResChain
{
public:
    // Throws a k3d::Exception pointer for a null device (ResChain).
    explicit _RenderView(_Device* device, VIUnknown* outer = nullptr);
    ~_RenderView() override;

    // No ids of its own: only through the outer object.
    int QueryInterface(uint64_t iid, void** out) override;
    // Ends a draw in progress, releases every surface, pipe and remembered
    // object, and leaves the chain; 1. The eye projection stays until
    // destruction.
    int FinalCleanup() override;

    // Rebuilds the view for a new size: 1, or 0 when what it draws into
    // cannot be made.
    virtual int Resize(DWORD width, DWORD height, DWORD flags) = 0;
    // 1 when drawing began; 0 while drawing and when the view lacks what it
    // draws into. The base is the step every kind begins with: the pipe and
    // the projection.
    virtual int BeginDraw();
    // Only while drawing: the device's Clear without rectangles, the flags
    // masked with the clear mask; 1 when it succeeded.
    virtual int Clear(DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    // 1 when the device has back what it had at BeginDraw; 0 without a draw
    // in progress. The base gives back the projection and the pipe.
    virtual int EndDraw();
    // Presents what was drawn; the base does not: 0.
    virtual int UpdateScene(HWND window, const RECT* source, const RECT* dest, const RGNDATA* dirty,
                            DWORD flags);

    // The depth-stencil surface; the clear mask follows its format (no
    // stencil bits, or none: no D3DCLEAR_STENCIL). Returns the argument.
    _Surface* set_DSBuffer(_Surface* surface);
    _Surface* get_DSBuffer() const { return m_pDSBuffer.get(); }
    _RenderPipe* set_Pipe(_RenderPipe* pipe);
    _RenderPipe* get_Pipe() const { return m_pRenderPipe.get(); }
    // Views may share one projection (a target drawn with another's eye).
    _EyeProjInfo* set_EyeProject(_EyeProjInfo* projection);
    _EyeProjInfo* get_EyeProject() const { return m_pEyeProj.get(); }
    _Surface* get_RenderTarget() const { return m_pRenderTarget.get(); }
    bool set_UseSelfEye(bool use) { return m_bUseSelfEye = use; }
    bool get_UseSelfEye() const { return m_bUseSelfEye; }
    bool IsDrawing() const { return m_bDrawing; }

    // ---- members, in order ----
    // The surface BeginDraw makes render target 0 (a device view's wraps
    // the back buffer and is not bound by it; a clip view has none).
    REF<_Surface> m_pRenderTarget;
    REF<_Surface> m_pDSBuffer;
    REF<_EyeProjInfo> m_pEyeProj;
    REF<_RenderPipe> m_pRenderPipe;
    D3DVIEWPORT9 m_Viewport{};
    // Size, formats, multisampling, window and depth settings of the view.
    D3DPRESENT_PARAMETERS m_d3dpp{};
    // ANDed into every clear.
    DWORD m_dwClearMask = 0xFFFFFFFF;
    // What the device had bound when drawing began.
    REF<_Surface> m_pSavedRT[4];
    REF<_Surface> m_pSavedDS;
    REF<_EyeProjInfo> m_pSavedEyeProj;
    REF<_RenderPipe> m_pSavedPipe;
    D3DVIEWPORT9 m_SavedViewport{};
    // Set: BeginDraw installs the view's projection and EndDraw gives the
    // device's back.
    bool m_bUseSelfEye = true;

protected:
    // Takes the parameters, the clear mask and the viewport from pp and
    // makes (or rebuilds for the new size) the projection and the pipe as
    // the flags say. Placement false puts the viewport at X = the width,
    // right of a view of the same width. 1.
    int OnCreate(const D3DPRESENT_PARAMETERS& pp, DWORD flags, bool placement);
    // Takes the parameters and resizes: what the kinds with surfaces of
    // their own are made with.
    int CreateWith(const D3DPRESENT_PARAMETERS& pp, DWORD width, DWORD height, DWORD flags);

    // The device and its Direct3D device, or null (unlinked, not built).
    IDirect3DDevice9* D3D() const;
    // The viewport becomes the device's current one (counted in its state
    // machine) and Direct3D's.
    void ApplyViewport(const D3DVIEWPORT9& viewport);
    void RememberTargets();
    void DropRemembered();
    // A view drawing into the back buffer as it is bound (device and clip
    // views): the viewport only.
    int BeginInPlace();
    // A view with targets of its own: render target 0, targets 1 to 3
    // unbound, and its depth buffer (installed even when null with
    // nullDepth, else only when it has one).
    int BeginOnTargets(bool nullDepth);
    // Gives the targets and the depth buffer back, the viewport before them
    // with viewportFirst; false when nothing could be given back.
    bool EndOnTargets(bool viewportFirst);
    // EndDraw when a draw is in progress.
    void EndPending();

    bool m_bDrawing = false;
};

class K3DCORE_API _DeviceView : public _RenderView
{
public:
    using _RenderView::_RenderView;
    ~_DeviceView() override;

    // RestoreObjects, then the device's present parameters with the flags
    // (the application passes 4 and true); 1.
    int Create(DWORD flags, bool placement);
    // Wraps the device's render target 0 and, with an automatic depth
    // buffer, its depth-stencil surface: 1, or 0 when the latter cannot be.
    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    // A size other than the device's rebuilds the device; 0 when that
    // fails, and the view keeps its viewport and parameters.
    int Resize(DWORD width, DWORD height, DWORD flags) override;
    int BeginDraw() override;
    int EndDraw() override;
    // The device's Present: 1 when it succeeded.
    int UpdateScene(HWND window, const RECT* source, const RECT* dest, const RGNDATA* dirty,
                    DWORD flags) override;
};

class K3DCORE_API _SwapChain : public _RenderView
{
public:
    using _RenderView::_RenderView;
    ~_SwapChain() override;

    // The parameters as given, at their back-buffer size.
    int Create(const D3DPRESENT_PARAMETERS& pp, DWORD flags);
    // Windowed in the window: a width or height of 0 takes the window's
    // client size, D3DFMT_UNKNOWN formats the display's and the device's
    // choice.
    int Create(HWND window, DWORD width, DWORD height, D3DFORMAT backBufferFormat, D3DFORMAT depthFormat,
               int depthEnable, DWORD flags);
    // Made again at the viewport's size.
    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int FinalCleanup() override;
    int Resize(DWORD width, DWORD height, DWORD flags) override;
    int BeginDraw() override;
    int EndDraw() override;
    // The swap chain's Present: 1 when it succeeded, 0 without one.
    int UpdateScene(HWND window, const RECT* source, const RECT* dest, const RGNDATA* dirty,
                    DWORD flags) override;

    IDirect3DSwapChain9* GetSwapChain() const { return m_pSwapChain; }

    IDirect3DSwapChain9* m_pSwapChain = nullptr;

private:
    bool Ready() const;
    void ReleaseSwapChain();
};

class K3DCORE_API _RenderTexture : public _RenderView
{
public:
    using _RenderView::_RenderView;
    ~_RenderTexture() override;

    int Create(const D3DPRESENT_PARAMETERS& pp, DWORD flags);
    int Create(DWORD width, DWORD height, D3DFORMAT colorFormat, D3DFORMAT depthFormat, int depthEnable,
               DWORD flags);
    // The texture, the colour surface and the depth buffer made again.
    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int FinalCleanup() override;
    // A new texture (one level, render target, default pool) and, when
    // multisampled, a separate multisampled surface that EndDraw resolves
    // into it.
    int Resize(DWORD width, DWORD height, DWORD flags) override;
    int BeginDraw() override;
    // With the device's viewport-first flag the viewport goes back before
    // the targets.
    int EndDraw() override;
    int UpdateScene(HWND window, const RECT* source, const RECT* dest, const RGNDATA* dirty,
                    DWORD flags) override;

    _Texture* get_Texture() const { return m_pTexture.get(); }
    // A multisampled view's surface resolved into level 0 of its texture
    // (EndDraw does this; so does a caller that bound the surface itself).
    void Resolve();

    REF<_Texture> m_pTexture;
};

class K3DCORE_API _RenderSurface : public _RenderView
{
public:
    using _RenderView::_RenderView;
    ~_RenderSurface() override;

    int Create(const D3DPRESENT_PARAMETERS& pp, DWORD flags);
    int Create(DWORD width, DWORD height, D3DFORMAT colorFormat, D3DFORMAT depthFormat, int depthEnable,
               DWORD flags);
    // Draws into the surface given, at its size; 0 for a null surface or a
    // depth buffer that cannot be made.
    int Create(_Surface* surface, D3DFORMAT depthFormat, int depthEnable, DWORD flags);
    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int Resize(DWORD width, DWORD height, DWORD flags) override;
    int BeginDraw() override;
    int EndDraw() override;
    int UpdateScene(HWND window, const RECT* source, const RECT* dest, const RGNDATA* dirty,
                    DWORD flags) override;
};

class K3DCORE_API _ClipView : public _RenderView
{
public:
    using _RenderView::_RenderView;
    ~_ClipView() override;

    // The rectangle (x, y, width, height) of the device's back buffer; 1.
    int Create(DWORD x, DWORD y, DWORD width, DWORD height, DWORD flags);
    int Relocation(DWORD x, DWORD y);
    // Nothing of its own to make or drop: 1.
    int RestoreObjects() override { return 1; }
    int InvalidateObjects() override { return 1; }
    int DeleteObjects() override { return 1; }
    // Keeps its position.
    int Resize(DWORD width, DWORD height, DWORD flags) override;
    int BeginDraw() override;
    // Only its rectangle, never the colour: depth 1.0 and stencil 0 where
    // the mask allows; the arguments but the flags are not used.
    int Clear(DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    int EndDraw() override;
    int UpdateScene(HWND window, const RECT* source, const RECT* dest, const RGNDATA* dirty,
                    DWORD flags) override;
};

// New views on the device; empty when memory cannot be had.
K3DCORE_API REF<_DeviceView> _HlpCreateDeviceView(_Device* device);
K3DCORE_API REF<_SwapChain> _HlpCreateSwapChain(_Device* device);
K3DCORE_API REF<_RenderTexture> _HlpCreateRenderTexture(_Device* device);
K3DCORE_API REF<_RenderSurface> _HlpCreateRenderSurface(_Device* device);
} // namespace k3d
