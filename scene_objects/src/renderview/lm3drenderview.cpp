/*
 * Draws a window's scene into a Direct3D view through an eye projection and lays the window's 2D
 * layer on top. Initialize picks the target by kind, Build makes it, and Reset makes it again for
 * the same kind. A frame runs from paint into RealPaint: clear, window paint, render pipe,
 * input-method and system output, 2D layer, end of drawing. The stereo settings that Build looks
 * up for a nonzero kind are kept, and they steer the view width, the clear for the second eye and
 * the 2D layer's shift.
 */
#include "lm3drenderview.h"

#include "graphics.h"
#include "ixgraphics.h"
#include "ixprobe.h"
#include "k3ddevice.h"
#include "lm3ddevice.h"
#include "screen.h"
#include "webpage.h"
#include "window.h"

namespace
{
constexpr float kFov = 0.5235988f; // 30°
// The depth range is only a starting value: Initialize passes it in, while Reset passes back
// whatever range the projection holds by then.
constexpr float kNear = 1.0f;
constexpr float kFar = 600.0f;
// The stereo kinds of the window's settings.
constexpr int kSideBySide = 1;
constexpr int kFrameSequential = 2;
} // namespace

SurroundConfig* LM3D_FindSurroundConfig(Item* item)
{
    Window* window = item ? item->getWindow() : nullptr;
    if (!window)
        return nullptr;
    VREF var = window->getVar("SurroundConfig");
    // A variable that holds some other type gives null here, just like a missing window. The
    // returned pointer carries no reference of its own.
    return dynamic_cast<SurroundConfig*>(var.get());
}

LM3D_RenderView::~LM3D_RenderView()
{
    m_pEyeProj = nullptr;
    m_pView = nullptr;
}

bool LM3D_RenderView::OnDelete()
{
    m_pView = nullptr;
    m_pEyeProj = nullptr;
    return Item::OnDelete();
}

void LM3D_RenderView::set_EyeProject(k3d::_EyeProjInfo* projection)
{
    // Kept even when there is no view yet: Build gives it to the view it makes, and Initialize
    // creates a projection only when none is set.
    m_pEyeProj = projection;
    if (m_pView)
        m_pView->set_EyeProject(projection);
}

SurroundConfig* LM3D_RenderView::FindSurround()
{
    // RealPaint reads this stored pointer and does no lookup itself, so a settings object put on
    // the window later counts only after the next call here.
    m_pSurround = LM3D_FindSurroundConfig(this);
    return m_pSurround;
}

// Stores the view only after its Create has succeeded. On failure it returns 0 and m_pView stays
// as the caller left it, which is null for both Initialize and Reset.
int LM3D_RenderView::Build(k3d::_Device* device, int flag)
{
    Window* window = getWindow();
    HWND hwnd = window ? window->getHWnd() : nullptr;
    if (m_nKind)
    {
        // The device's own picture: sized from the top-level window, as the
        // device sizes its back buffer. The page's window may be bigger or
        // smaller than the frame holding it, and a view of its size would
        // place projected points on a picture of another size.
        HWND top = hwnd ? getRootWindow(hwnd) : nullptr;
        RECT client{};
        if (top)
            GetClientRect(top, &client);
        const SurroundConfig* surround = FindSurround();
        LONG width = client.right - client.left;
        // Side by side, each eye gets half the picture: a client area 1920 wide gives a view 960
        // wide. Without a window the rectangle stays zero and so do both sizes.
        if (surround && surround->Type == kSideBySide)
            width /= 2;
        // A reference, so the new size is written into the device's own options before the view is
        // created. The swap chain branch below changes a copy instead.
        D3DPRESENT_PARAMETERS& pp = device->GetOptions().m_d3dpp;
        pp.BackBufferWidth = static_cast<UINT>(width);
        pp.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
        REF<k3d::_DeviceView> view = k3d::_HlpCreateDeviceView(device);
        if (!view || !view->Create(k3d::K3D_VIEW_KEEPEYE, flag != 0))
            return 0;
        m_pView = view.get();
    }
    else
    {
        D3DPRESENT_PARAMETERS pp = device->GetOptions().m_d3dpp;
        // With zero sizes Direct3D takes the client area of hDeviceWindow for a windowed swap
        // chain, so no size is worked out here.
        pp.BackBufferWidth = 0;
        pp.BackBufferHeight = 0;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd;
        REF<k3d::_SwapChain> chain = k3d::_HlpCreateSwapChain(device);
        if (!chain || !chain->Create(pp, k3d::K3D_VIEW_KEEPEYE))
            return 0;
        m_pView = chain.get();
    }
    m_pView->set_EyeProject(m_pEyeProj.get());
    return 1;
}

int LM3D_RenderView::Initialize(k3d::_Device* device, int kind, int flag)
{
    m_pView = nullptr;
    if (!device)
        return 0;
    if (!m_pEyeProj)
        m_pEyeProj =
            REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(LM3D_EngineDevice() ? LM3D_EngineDevice() : device));
    // Must be set before Build, which branches on it, and it is kept so that Reset rebuilds the
    // same kind of view.
    m_nKind = kind;
    if (!Build(device, flag))
        return 0;
    // Follows Build because it needs the new view's viewport. The constants are passed even for a
    // projection set beforehand, whereas Reset passes the projection's own angle and range.
    m_pEyeProj->MakePerspective(kFov, static_cast<float>(m_pView->m_Viewport.Width),
                                static_cast<float>(m_pView->m_Viewport.Height), kNear, kFar);
    return 1;
}

int LM3D_RenderView::Reset(int flag)
{
    if (!m_pView)
        return 0;
    k3d::_Device* device = m_pView->GetDevice(); // held by the device object
    // The device had to be fetched first, since the view is the way to it. If Build then fails
    // there is no view left, and further Resets return 0 until Initialize succeeds.
    m_pView = nullptr;
    if (!device || !Build(device, flag))
        return 0;
    if (m_pEyeProj)
        m_pEyeProj->MakePerspective(m_pEyeProj->m_fFov, static_cast<float>(m_pView->m_Viewport.Width),
                                    static_cast<float>(m_pView->m_Viewport.Height), m_pEyeProj->m_fNear,
                                    m_pEyeProj->m_fFar);
    return 1;
}

void LM3D_RenderView::paint(Graphics* g)
{
    // A call that arrives while RealPaint is running, for instance out of the window's own
    // painting, returns at once, so BeginDraw is not entered a second time within a frame.
    if (m_bPainting)
        return;
    m_bPainting = true;
    RealPaint(g);
    m_bPainting = false;
}

// Tells whether this eye gets the 2D layer, and its shift in pixels. Without stereo only the first
// eye does; frame sequential gives it to both, unshifted. Otherwise the first eye is shifted by
// half the eye distance, and the second gets it only side by side. With a distance of 20 and a
// window width of 1920 the offsets are -10 and 1930.
bool LM3D_RenderView::UiOffset(const SurroundConfig* config, int secondEye, int windowWidth, int* offset)
{
    *offset = 0;
    const int type = config ? config->Type : 0;
    if (type == 0)
        return !secondEye;
    if (type == kFrameSequential)
        return true;
    const float distance = config->UiEyeDistance;
    if (!secondEye)
    {
        *offset = static_cast<int>(-distance * 0.5f);
        return true;
    }
    if (type != kSideBySide)
        return false;
    *offset = windowWidth - static_cast<int>(distance * -0.5f);
    return true;
}

void LM3D_RenderView::RealPaint(Graphics* g)
{
    if (!m_pView || !m_pView->BeginDraw())
        return;
    k3d::_Device* device = m_pView->GetDevice();
    Window* window = getWindow();
    // The device's script word names the eye being drawn, 1 being the second. Without a device the
    // frame counts as the first eye's.
    const int secondEye = device && device->m_dwScriptWord == 1;
    // The Direct3D layer keeps no scissor rectangle; the scissor test is
    // off, so the whole view is drawn as the viewport gives it.
    if (!(m_pSurround && m_pSurround->Type == kFrameSequential && secondEye))
    {
        // A background of -1 means none: depth and stencil are cleared but the target keeps its
        // picture. The second frame-sequential eye skips the clear altogether.
        const int colour = window ? window->getBgColor() : -1;
        DWORD flags = D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
        if (colour != -1)
            flags |= D3DCLEAR_TARGET;
        m_pView->Clear(flags, static_cast<D3DCOLOR>(colour), 1.0f, 0);
    }

    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(__FILE__, __LINE__, "paint all child");
    // Painted before the pipe below is sorted and submitted, so that whatever the children put
    // into the pipe is drawn in this same frame.
    if (window)
        window->paint(g);
    probe->markEnd(__FILE__, __LINE__, "paint all child");
    probe->markBegin(__FILE__, __LINE__, "LM3D_RenderView::RealPaint");

    if (k3d::_RenderPipe* pipe = m_pView->get_Pipe())
    {
        pipe->SortPipe(0);
        pipe->SubmitPipe();
        pipe->Reset();
    }
    if (Screen::screen && g)
    {
        Screen::screen->Ime_RenderComposition(g);
        Screen::screen->Ime_RenderCandidateReadingWindow(g);
    }
    if (window)
        window->outsysmsg(g);

    // The view was cleared: the 2D layer goes on again even when it shows
    // what the last frame showed.
    int offset = 0;
    if (g && g->getEng() && UiOffset(m_pSurround, secondEye, window ? window->getWidth() : 0, &offset))
    {
        g->getEng()->redrawNext();
        g->getEng()->renderToScreen(offset);
    }

    // Matches the BeginDraw that succeeded at the top; nothing in between returns early, so a
    // begun frame is ended.
    m_pView->EndDraw();
    probe->markEnd(__FILE__, __LINE__, "LM3D_RenderView::RealPaint");
}
