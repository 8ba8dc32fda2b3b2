/*
 * Runs a window's Direct3D 9 device as an item in the window's tree. INITD3D makes the item where
 * there is none, and its creation builds the engine device, two render views and the projection
 * they share. Each paint presents the previous frame and draws the next one. Option setters store
 * values that ApplySet turns into present parameters for a reset, which paint also triggers when
 * the window's size changes. Paint and update hold the device's resource lock. Static members
 * carry tuning values shared by all device items, and the member table opens them to scripts.
 */
#include "lm3ddev.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "file_2_memory.h"
#include "graphics.h"
#include "ixgraphics.h"
#include "ixprobe.h"
#include "k3dconfig.h"
#include "k3dresmgr.h"
#include "k3dshadermgr.h"
#include "k3dsoftparticle.h"
#include "k3dtexturemgr.h"
#include "lm3dcamera.h"
#include "lm3ddevtext.h"
#include "lm3drenderview.h"
#include "lm3dresfile.h"
#include "lm3dshadervar.h"
#include "lm3dstart.h"
#include "lm3dtexture.h"
#include "lm3duirender.h"
#include "lmlscript.h"
#include "qfxhelper.h"
#include "qfxtrace.h"
#include "screen.h"
#include "webpage.h"
#include "window.h"
#include "wininput.h"
#include "winmsgbox.h"
#include "wintime.h"
#include "xevent.h"

// A plain pointer without a reference, read by paint and update. It is set only after the device
// was built and cleared before m_pDevice lets the device go, and that order must be kept.
k3d::_Device* LM3D_Device::sm_pDevice = nullptr;
LM3D_Device* LM3D_Device::sm_pLM3DDevice = nullptr;
// 0 means linear filtering; a level n asks for an anisotropy of 2n, so 4 gives 8. ApplyFilters
// reads it.
uint32_t LM3D_Device::AnisotropicLevel = 0;
// 0 presents at once without waiting for the vertical blank; any other value takes Direct3D's
// default interval. ChooseParameters reads it, so a change waits for the next reset.
int32_t LM3D_Device::PresentInterval = 0;
float LM3D_Device::LodBegin = 30.0f;
float LM3D_Device::LodRange = 40.0f;
float LM3D_Device::LightEnd = 30.0f;
float LM3D_Device::SpecularEnd = 10.0f;
float LM3D_Device::LightTransition = 5.0f;
float LM3D_Device::ShadowEnd = 50.0f;
uint32_t LM3D_Device::LightMethod = 1;
uint8_t LM3D_Device::dbgShowUI = 1;
uint8_t LM3D_Device::dbgUpdateUITex = 1;
uint8_t LM3D_Device::SaveUITex = 0;
uint8_t LM3D_Device::DebugGndColorPS = 0;
int32_t LM3D_Device::UITexNum = 0;
int32_t LM3D_Device::UpdateUITexNum = 0;
// Starts at 1, so the first paint does not present a back buffer that nothing has been drawn to.
uint8_t LM3D_Device::sm_bSkipPresent = 1;

namespace
{
constexpr int kTimeMarks = 100;
// Atomic, so marks can be set and read from different threads without a lock.
std::atomic<uint32_t> g_timeMarks[kTimeMarks];

// The dictionary's texts of a failed start.
constexpr int kTextInitFailed = 6;
constexpr int kTextCaption = 7;
constexpr int kTextBuildFailed = 8;
// The two surround types for which paint draws the second view; with any other value only the
// first view is drawn.
constexpr int kSideBySide = 1;
constexpr int kFrameSequential = 2;

// The folder of the module this code is in: the plug-in, or a program that
// links its objects.
qfx_singlebyte::XString ModuleFolder()
{
    // This function's own address tells dladdr which loaded module to report. The fallback applies
    // when the lookup fails or gives no file name.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) && info.dli_fname)
        return _qfxFileGetRoot(info.dli_fname);
    return _qfxFileGetModulePath(nullptr);
}

// The message box holds up the caller until the user closes it.
void ShowFailure(int text)
{
    StringResMgr& strings = Lumo3DStrings();
    MessageBoxA(nullptr, strings.GetStringRes(text), strings.GetStringRes(kTextCaption), MB_OK);
}

// Runs an engine call that reports hard failures by throwing; false when
// it threw (the error is traced).
template <class F> bool Guarded(F call)
{
    // The call's own result is passed through, so false can mean an ordinary failure as well as an
    // exception.
    try
    {
        return call();
    }
    catch (k3d::Exception* e)
    {
        // The exception is thrown as a pointer, so it has to be deleted here once it has been
        // reported.
        e->ReportError();
        delete e;
        return false;
    }
}
} // namespace

// An index outside 0 to 99 is ignored, and LM3D_GetTimeMark answers 0 for it, the same as for a
// mark that was never set.
void LM3D_SetTimeMark(int index)
{
    if (index < 0 || index >= kTimeMarks)
        return;
    g_timeMarks[index] = 0;
    g_timeMarks[index] = GetTickCount();
}

uint32_t LM3D_GetTimeMark(int index)
{
    return index >= 0 && index < kTimeMarks ? g_timeMarks[index].load() : 0;
}

// Creates no engine device yet: until InitializeDevice succeeds, m_pDevice is null and the
// accessors fall back on defaults. The newest item becomes sm_pLM3DDevice.
LM3D_Device::LM3D_Device()
{
    m_Option.bPerfHUD = 1;
    m_Option.dwMaxMultiSample = 0;
    sm_pLM3DDevice = this;
}

// The static pointers are cleared only where they still refer to this item, since a later device
// item may have replaced them.
LM3D_Device::~LM3D_Device()
{
    if (m_pDevice && sm_pDevice == m_pDevice.get())
        sm_pDevice = nullptr;
    m_pDevice = nullptr;
    if (sm_pLM3DDevice == this)
        sm_pLM3DDevice = nullptr;
}

// Does nothing for an item without a window or for a window that already has a device. The new
// item is put under the window before OnCreat runs, because OnCreat finds its window through
// getWindow().
void LM3D_Device::INITD3D(Item* item)
{
    Window* window = item ? item->getWindow() : nullptr;
    if (!window || window->getD3D())
        return;
    auto* device = new LM3D_Device();
    window->setVar("mainDevice", device);
    device->setParent(window, nullptr);
    device->OnCreat();
}

// The root above the item's window, or null while there is no native window yet.
HWND LM3D_Device::TopWindow()
{
    Window* window = getWindow();
    HWND hwnd = window ? window->getHWnd() : nullptr;
    return hwnd ? getRootWindow(hwnd) : nullptr;
}

// The window learns of the device before the start-up is tried. When InitializeDevice fails, the
// rest is skipped, so neither the UI renderer nor the window's "eye" variable is set.
void LM3D_Device::OnCreat()
{
    Window* window = getWindow();
    if (window)
        window->regD3D(this);
    Item::OnCreat();
    HWND top = TopWindow();
    if (!InitializeDevice(top, top))
        return;

    UIR_UIRenderor& ui = UIR_GetUIRenderor();
    ui.m_pDeviceItem = this;
    ui.SetShader("UIRender.fx");
    // Registered under the same top window that the device was built for.
    if (window && window->getGraph() && window->getGraph()->getEng())
        window->getGraph()->getEng()->regRenderorDriver(top, &ui);

    // One projection for both eyes, the window's "eye".
    auto* eye = new LM3D_EyeProj(m_pView->get_EyeProject());
    m_pViewR->set_EyeProject(m_pView->get_EyeProject());
    if (window)
    {
        window->setVar("eye", eye);
        eye->setParent(window, nullptr);
    }
}

void LM3D_Device::OnCreated()
{
    // The full size matters even though the item is hidden next, because PerfPartOcc reads its
    // width and height.
    setSize("100%", "100%");
    Item::OnCreated();
    // Hiding the item keeps the window's tree from painting it like an ordinary child; until this
    // hook has run, the m_bPainting test in paint catches such nested calls.
    setVisible(false);
}

bool LM3D_Device::OnDelete()
{
    UIR_UIRenderor& ui = UIR_GetUIRenderor();
    // The UI renderer's copies go while the device still exists, and only if the renderer still
    // belongs to this item.
    if (ui.m_pDeviceItem == this)
    {
        ui.ReleaseCopies();
        ui.m_pDeviceItem = nullptr;
    }
    if (sm_pDevice == m_pDevice.get())
        sm_pDevice = nullptr;
    m_pDevice = nullptr;
    return Item::OnDelete();
}

// Answers two messages itself and leaves the rest to the base class. A property edit gets the
// engine device's pointer in lParam, and a save request is served only if its sender sits in the
// same window.
bool LM3D_Device::OnEvent(uint32_t message, Event* e)
{
    if (e && message == Event::EVENT_PROPERTY_EDIT)
    {
        e->lParam = reinterpret_cast<intptr_t>(m_pDevice.get());
        return true;
    }
    // The sender names the file in the record's text word.
    if (e && message == LM3D_MSG_SAVESCREEN && e->source && e->source->getWindow() == getWindow())
    {
        SaveTargetToFile(reinterpret_cast<const char*>(e->x));
        return true;
    }
    return Item::OnEvent(message, e);
}

// Sets each pointer to null after the delete, so it can run again or before any view exists;
// InitializeDevice relies on that to start afresh.
void LM3D_Device::ReleaseViews()
{
    for (LM3D_RenderView** view : {&m_pView, &m_pViewR})
        if (*view)
        {
            (*view)->del();
            *view = nullptr;
        }
}

// Changes the device's profile and nothing else. Without a device it does nothing, and
// InitializeDevice calls it again once there is one.
void LM3D_Device::ApplyFilters()
{
    k3d::_Profile* profile = m_pDevice ? m_pDevice->GetProfile() : nullptr;
    if (!profile)
        return;
    if (AnisotropicLevel == 0)
    {
        profile->m_dwMinFilter = D3DTEXF_LINEAR;
        profile->m_dwMagFilter = D3DTEXF_LINEAR;
        profile->m_dwMaxAnisotropy = 1;
    }
    else
    {
        profile->m_dwMinFilter = D3DTEXF_ANISOTROPIC;
        profile->m_dwMagFilter = D3DTEXF_ANISOTROPIC;
        profile->m_dwMaxAnisotropy = 2 * AnisotropicLevel;
    }
}

// Minimum and maximum are set alike, so the enumerator has one size to work with. Windowed mode
// follows the client area: 1024 by 768 goes into the options and into the back size. Full screen
// uses the size stored by FSize and resizes the window to match.
void LM3D_Device::SizeFromWindow(const RECT& client)
{
    if (m_Option.bWindowed)
    {
        m_Option.dwMinWidth = m_Option.dwMaxWidth = static_cast<uint32_t>(client.right);
        m_Option.dwMinHeight = m_Option.dwMaxHeight = static_cast<uint32_t>(client.bottom);
        // Remembered so that paint can tell when the window no longer matches the back buffer.
        m_nBackWidth = client.right - client.left;
        m_nBackHeight = client.bottom - client.top;
        return;
    }
    m_Option.dwMinWidth = m_Option.dwMaxWidth = m_nFSWidth;
    m_Option.dwMinHeight = m_Option.dwMaxHeight = m_nFSHeight;
    if (Window* window = getWindow())
        window->setWndSize(static_cast<int>(m_nFSWidth), static_cast<int>(m_nFSHeight), true);
    m_nBackWidth = static_cast<int>(m_nFSWidth);
    m_nBackHeight = static_cast<int>(m_nFSHeight);
}

// Takes the enumerator's choice and then overwrites the fields that this class decides itself.
// Needs m_pDevice, and serves the first build and later resets alike.
void LM3D_Device::ChooseParameters(k3d::InitDeviceOpt& opt)
{
    // A display that lists no modes (a windowed-only device such as the
    // OpenGL one) leaves the enumerator nothing to choose: the options'
    // defaults stand, windowed as asked.
    const bool chosen = Guarded(
        [&]
        {
            REF<k3d::_Enumerate> choice(new k3d::_Enumerate(m_pDevice->GetD3D(), &m_Option, 1));
            // Takes the last sample type in the list; with an empty list the enumerator's own
            // choice stands.
            if (!choice->MultiSamples().empty())
                choice->set_MultiSample(choice->MultiSamples().back());
            choice->FillOpt(opt);
            return true;
        });
    if (!chosen)
        opt.m_d3dpp.Windowed = m_Option.bWindowed ? TRUE : FALSE;
    D3DPRESENT_PARAMETERS& pp = opt.m_d3dpp;
    // Direct3D reads a zero size as a request to use the window's size, or refuses it in full
    // screen. At least 1 keeps the size explicit.
    pp.BackBufferWidth = std::max<uint32_t>(1, m_Option.dwMinWidth);
    pp.BackBufferHeight = std::max<uint32_t>(1, m_Option.dwMinHeight);
    pp.hDeviceWindow = m_hDeviceWindow;
    pp.BackBufferCount = 2;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.PresentationInterval = PresentInterval == 0 ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;
}

// Returns 1 on success and 0 after telling the user about a failure. The old views and device go
// first; filters, size and parameters are settled between Initialize and BuildDevice; managers,
// shaders and views need the built device and come last.
int LM3D_Device::InitializeDevice(HWND window, HWND second)
{
    ReleaseViews();
    sm_pDevice = nullptr;
    m_pDevice = nullptr;
    m_hDeviceWindow = window;
    m_hSecondWindow = second;
    RECT client{};
    GetClientRect(window, &client);

    REF<k3d::_Device> device = k3d::_HlpCreateDevice(nullptr);
    // Both a thrown engine error and a result other than 1 count as failure.
    if (!device || !Guarded([&] { return device->Initialize() == 1; }))
    {
        ShowFailure(kTextInitFailed);
        return 0;
    }
    // Set before the next calls, as ApplyFilters and ChooseParameters work through m_pDevice.
    m_pDevice = device;
    device->GetProfile()->m_dwMipFilter = D3DTEXF_LINEAR;
    ApplyFilters();
    SizeFromWindow(client);
    ChooseParameters(device->GetOptions());
    const bool built = Guarded([&] { return device->BuildDevice() == 1; });
    if (!built)
    {
        // sm_pDevice is still null at this point, so after a failed build paint returns at once
        // and update skips its device work.
        m_pDevice = nullptr;
        ShowFailure(kTextBuildFailed);
        return 0;
    }

    // Applies the stored flag again, because the managers of a new device have not been given a
    // factory by this item yet.
    UseKCoreResMgr(m_bUseKCoreResMgr);
    if (k3d::_ShaderMgr* shaders = device->GetShaderMgr())
    {
        // The folder is set before the effects are registered, as those are named without a path.
        shaders->m_strFolder = _qfxFileGetFullPath(ModuleFolder(), "fxv2");
        shaders->RegisterFX("multi_light_fog.fx");
        shaders->RegisterFX("default_image.fx");
    }
    sm_pDevice = device.get();

    m_pView = new LM3D_RenderView();
    m_pView->setParent(this, nullptr);
    m_pView->Initialize(device.get(), 1, 1);
    m_pViewR = new LM3D_RenderView();
    m_pViewR->setParent(this, nullptr);
    m_pSurround = LM3D_FindSurroundConfig(this);
    // The last argument is 0 only in side-by-side mode. ResetDevice makes the same choice for the
    // view's Reset, and the two must be kept in step.
    m_pViewR->Initialize(device.get(), 1, m_pSurround && m_pSurround->Type == kSideBySide ? 0 : 1);

    static std::once_flag customData;
    // Runs once per process, however many devices are made.
    std::call_once(customData, RegisterCustomData);
    if (!device->GetOptions().m_d3dpp.Windowed && Screen::screen)
        Screen::screen->Ime_CustomDraw(1);
    return 1;
}

// Brings the stored options into force by a device reset. Without a device, either view or a
// native window it does nothing.
void LM3D_Device::ApplySet()
{
    if (!m_pDevice || !m_pView || !m_pViewR)
        return;
    Window* window = getWindow();
    HWND hwnd = window ? window->getHWnd() : nullptr;
    if (!hwnd)
        return;
    // A window embedded in another is measured by its parent's client area, not by its own.
    HWND parent = GetParent(hwnd);
    RECT client{};
    GetClientRect(parent ? parent : hwnd, &client);
    // A minimised window has an empty client area; the old size stays rather than a reset to
    // nothing.
    if (client.right - client.left == 0 || client.bottom - client.top == 0)
        return;
    SizeFromWindow(client);
    ApplyFilters();
    // A fresh block, not the device's own, because ResetDevice compares the new mode with the
    // device's current options.
    k3d::InitDeviceOpt opt;
    ChooseParameters(opt);
    ResetDevice(opt);
}

// The window's style is switched before the options are copied, as the comparison needs the old
// mode. Then the device is rebuilt, and the views are reset only after that.
void LM3D_Device::ResetDevice(k3d::InitDeviceOpt opt)
{
    if (!m_pDevice)
        return;
    const D3DPRESENT_PARAMETERS& pp = opt.m_d3dpp;
    _qfxLevelTraceA(10, "重置设备:Width=%d,Height=%d,%s\n", pp.BackBufferWidth, pp.BackBufferHeight,
                    pp.Windowed ? "窗口" : "全屏");
    const BOOL wasWindowed = m_pDevice->GetOptions().m_d3dpp.Windowed;
    // The negations reduce both values to 0 or 1, so two different non-zero values still count as
    // the same mode.
    if (!wasWindowed != !pp.Windowed && m_hDeviceWindow)
    {
        if (pp.Windowed)
        {
            SetWindowLongA(m_hDeviceWindow, GWL_STYLE, m_nSavedStyle);
            SetWindowLongA(m_hDeviceWindow, GWL_EXSTYLE, m_nSavedExStyle);
            // SWP_FRAMECHANGED makes the restored styles show on the frame; size and position are
            // left as they are.
            SetWindowPos(m_hDeviceWindow, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
        }
        else
        {
            // Saved on the way into full screen, for the branch above to put back later.
            m_nSavedStyle = GetWindowLongA(m_hDeviceWindow, GWL_STYLE);
            m_nSavedExStyle = GetWindowLongA(m_hDeviceWindow, GWL_EXSTYLE);
            SetWindowLongA(m_hDeviceWindow, GWL_STYLE, m_nSavedStyle & ~static_cast<LONG>(WS_CAPTION | WS_THICKFRAME));
        }
    }
    m_pDevice->GetOptions() = opt;
    Guarded([&] { return m_pDevice->BuildDevice() == 1; });
    if (m_pView)
        m_pView->Reset(1);
    // Looked up anew on each reset, so a changed surround configuration is picked up here.
    m_pSurround = LM3D_FindSurroundConfig(this);
    if (m_pViewR)
        m_pViewR->Reset(m_pSurround && m_pSurround->Type == kSideBySide ? 0 : 1);
    if (Screen::screen)
        Screen::screen->Ime_CustomDraw(pp.Windowed ? 0 : 1);
}

int LM3D_Device::StereoMode()
{
    return m_pSurround ? m_pSurround->Type : 0;
}

// Presents first and draws afterwards, so a picture appears one call after it was drawn. The early
// returns skip the rest of the frame, including the flush at the end.
void LM3D_Device::paint(Graphics* g)
{
    k3d::_Device* device = sm_pDevice;
    // The window's tree reaches this item too while it is shown (before
    // its creation hooks hid it): that is no second frame.
    if (!device || m_bPainting)
        return;
    // The lock is recursive and would let a nested call from the same thread through; the
    // m_bPainting flag is what stops that.
    std::lock_guard<std::recursive_mutex> lock(device->ResourceLock());
    m_bPainting = true;
    // Clears the flag on every way out, so an early return cannot block later frames.
    struct Done
    {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_bPainting};
    LM3D_SetTimeMark(1);
    if (sm_bSkipPresent)
    {
        sm_bSkipPresent = 0;
    }
    else
    {
        ixprobe* probe = ixprobe::getInstance();
        probe->markBegin(__FILE__, __LINE__, "Device->Present");
        device->Present(nullptr, nullptr, nullptr, nullptr);
        probe->markEnd(__FILE__, __LINE__, "LM3D_Device::paint");
    }
    if (g && g->getEng())
        g->getEng()->resetState();

    if (m_pView && m_pViewR)
    {
        HWND top = TopWindow();
        RECT client{};
        if (top)
            GetClientRect(top, &client);
        // A size other than the last one applied calls for a reset, such as a client area dragged
        // from 800 by 600 to 1024 by 768. A minimised window would differ on each frame, so the
        // frame ends there instead.
        if (client.right - client.left != m_nBackWidth || client.bottom - client.top != m_nBackHeight)
        {
            if (top && IsIconic(top))
                return;
            ApplySet();
        }
        // A false result ends the frame before anything is drawn; the next paint tries again.
        if (!device->AutoResetDevice())
            return;
        if (FAILED(device->BeginDraw()))
            return;
        if (!m_pView->get_RenderView() || !m_pView->get_RenderView()->get_RenderTarget())
            ApplySet();
        // Stays 0 while the first view paints and is 1 while the second one does, so drawing code
        // can tell the two apart.
        device->m_dwScriptWord = 0;
        m_pView->paint(g);
        const int mode = StereoMode();
        if (mode == kSideBySide || mode == kFrameSequential)
        {
            device->m_dwSurroundMode = static_cast<DWORD>(mode);
            if (m_pViewR)
            {
                device->m_dwScriptWord = 1;
                m_pViewR->paint(g);
                device->m_dwScriptWord = 0;
            }
        }
        else
        {
            device->m_dwSurroundMode = 0;
        }
        if (FAILED(device->EndDraw()))
            return;
    }

    IDirect3DQuery9* query = device->GetEventQuery();
    // 0 leaves the command buffer alone, 2 waits until the GPU has worked through everything up to
    // the query, and any other positive value flushes once without waiting.
    if (query && m_nFlushCmdBuff > 0)
    {
        query->Issue(D3DISSUE_END);
        // S_FALSE means that the GPU has not got there yet. Any other result, an error included,
        // ends the wait.
        if (m_nFlushCmdBuff == 2)
            while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
            {
            }
        else
            query->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    }
}

void LM3D_Device::update()
{
    k3d::_Device* device = sm_pDevice;
    // Declared empty and filled only if there is a device, so that the lock then lasts to the end
    // of the method.
    std::unique_lock<std::recursive_mutex> lock;
    if (device)
        lock = std::unique_lock<std::recursive_mutex>(device->ResourceLock());
    Window* window = getWindow();
    const char* message = window ? window->getSystemDebugMsg(0) : nullptr;
    // The counters are gathered only while the window has a debug message to fill in.
    if (device && message && *message)
    {
        LM3D_DebugCounters c;
        c.drawCalls = device->m_dwDrawCalls;
        c.primitives = device->m_dwPrimitives;
        // The texture sizes are divided by this: 268435456 bytes come out as 256. Model and memory
        // figures are passed on undivided.
        constexpr double kMiB = 1024.0 * 1024.0;
        if (k3d::_MgrTexture* textures = device->GetMgrTexture())
        {
            c.textureUsedMiB = textures->get_CurSize() / kMiB;
            c.textureLimitMiB = textures->get_MaxSize() / kMiB;
        }
        if (IDirect3DDevice9* d3d = device->GetD3DDevice())
            c.textureAvailableMiB = d3d->GetAvailableTextureMem() / kMiB;
        if (k3d::_MgrVMObj* models = device->GetMgrVMObj())
        {
            c.modelUsed = models->get_CurSize();
            c.modelLimit = models->get_MaxSize();
        }
        if (k3d::_MgrRAMObj* memory = device->GetMgrRAMObj())
        {
            c.memoryUsed = memory->get_CurSize();
            c.memoryLimit = memory->get_MaxSize();
        }
        Window::setSystemDebugMsg(LM3D_DebugText(message, c).c_str());
    }
    // While F12 is held and the window's DebugShader variable is above 0, the shader objects are
    // dropped and restored. This happens on each update for as long as the key is down, not once
    // per press.
    if (device && window && (GetKeyState(VK_F12) & 0x8000))
    {
        VREF debugShader = window->getVar("DebugShader");
        if (debugShader && debugShader->to_long() > 0)
            if (k3d::_ShaderMgr* shaders = device->GetShaderMgr())
            {
                shaders->DeleteObjects();
                shaders->RestoreObjects();
            }
    }
    Item::update();
}

// Returns 0 when there is no device to save from.
long LM3D_Device::SaveTargetToFile(const char* path)
{
    return m_pDevice ? LM3D_SaveTargetToFile(m_pDevice.get(), path) : 0;
}

// Chooses the factory through which the three resource managers open their data. The flag is kept
// even without a device, and InitializeDevice applies it later.
void LM3D_Device::UseKCoreResMgr(int flag)
{
    m_bUseKCoreResMgr = flag;
    if (!m_pDevice)
        return;
    VResFactory* factory = nullptr;
    // This factory is new and its first reference belongs to this method; the one from
    // GetResFactory is shared and is not this method's to release.
    if (flag)
        factory = new VFile2ResFactory();
    else
        factory = &GetResFactory();
    if (k3d::_MgrRAMObj* m = m_pDevice->GetMgrRAMObj())
        m->set_ResFactory(factory);
    if (k3d::_MgrVMObj* m = m_pDevice->GetMgrVMObj())
        m->set_ResFactory(factory);
    if (k3d::_MgrTexture* m = m_pDevice->GetMgrTexture())
        m->set_ResFactory(factory);
    // Gives up the reference that came with new, which is why this is tied to the flag: the shared
    // factory must not lose a reference here.
    if (flag)
        factory->Release();
}

// Full screen takes its size from FSize, so that has to be stored before the switch. The reset
// happens within this call.
int LM3D_Device::set_IsFullScreen(int on)
{
    m_Option.bWindowed = on == 0;
    ApplySet();
    return on;
}

int LM3D_Device::get_InEditor() const
{
    return GetResFactory().get_InEditor();
}

int LM3D_Device::set_InEditor(int on)
{
    GetResFactory().set_InEditor(on);
    return on;
}

std::string LM3D_Device::get_ShaderPath() const
{
    k3d::_ShaderMgr* shaders = m_pDevice ? m_pDevice->GetShaderMgr() : nullptr;
    return shaders ? std::string(static_cast<const char*>(shaders->m_strFolder)) : std::string();
}

// The stored folder is the fixed-up path, but the caller gets back the path as given.
const char* LM3D_Device::set_ShaderPath(const char* path)
{
    if (k3d::_ShaderMgr* shaders = m_pDevice ? m_pDevice->GetShaderMgr() : nullptr)
        shaders->m_strFolder = _qfxFileFixupPathKeepCase(path);
    return path;
}

void LM3D_Device::SetDefaultRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    k3d::_StateMgr* states = m_pDevice ? m_pDevice->GetStateMgr() : nullptr;
    IDirect3DDevice9* d3d = m_pDevice ? m_pDevice->GetD3DDevice() : nullptr;
    // The default the frame returns to, in force at once.
    if (states && d3d)
        states->m_RenderState.Init(d3d, state, value);
}

namespace
{
// Copies the bits instead of converting the number: 1.0f becomes 0x3F800000, where a cast would
// give 1.
DWORD FloatBits(float value)
{
    DWORD bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
} // namespace

// Null without a device; the getters below then answer with fixed defaults.
k3d::_Profile* LM3D_Device::Profile() const
{
    return m_pDevice ? m_pDevice->GetProfile() : nullptr;
}

DWORD LM3D_Device::get_FillMode() const
{
    return Profile() ? Profile()->m_dwFillMode : D3DFILL_SOLID;
}

DWORD LM3D_Device::get_FogEnable() const
{
    return Profile() ? Profile()->m_bFogEnable : 0;
}

DWORD LM3D_Device::get_FogColor() const
{
    return Profile() ? Profile()->m_dwFogColor : 0;
}

float LM3D_Device::get_FogBegin() const
{
    return Profile() ? Profile()->m_fFogStart : 0.0f;
}

float LM3D_Device::get_FogEnd() const
{
    return Profile() ? Profile()->m_fFogEnd : 0.0f;
}

DWORD LM3D_Device::get_ShadowMethod() const
{
    return Profile() ? Profile()->m_ShadowMethod : 0;
}

// Sets the render state and the profile field together, the latter being what the getters read
// back. sent is the value in the form the render state takes, and it differs from value only for
// floats. Without a device nothing is stored, yet value is still returned.
template <class T> T LM3D_Device::SetProfileState(D3DRENDERSTATETYPE state, DWORD sent, T k3d::_Profile::*field, T value)
{
    SetDefaultRenderState(state, sent);
    if (k3d::_Profile* profile = Profile())
        profile->*field = value;
    return value;
}

DWORD LM3D_Device::set_FillMode(DWORD mode)
{
    return SetProfileState(D3DRS_FILLMODE, mode, &k3d::_Profile::m_dwFillMode, mode);
}

DWORD LM3D_Device::set_FogEnable(DWORD on)
{
    return SetProfileState(D3DRS_FOGENABLE, on, &k3d::_Profile::m_bFogEnable, on);
}

DWORD LM3D_Device::set_FogColor(DWORD colour)
{
    return SetProfileState(D3DRS_FOGCOLOR, colour, &k3d::_Profile::m_dwFogColor, colour);
}

// Float states go by their bit pattern.
float LM3D_Device::set_FogBegin(float distance)
{
    return SetProfileState(D3DRS_FOGSTART, FloatBits(distance), &k3d::_Profile::m_fFogStart, distance);
}

float LM3D_Device::set_FogEnd(float distance)
{
    return SetProfileState(D3DRS_FOGEND, FloatBits(distance), &k3d::_Profile::m_fFogEnd, distance);
}

// Has no render state to go with it, so only the profile changes.
DWORD LM3D_Device::set_ShadowMethod(DWORD method)
{
    if (k3d::_Profile* profile = Profile())
        profile->m_ShadowMethod = method;
    return method;
}

// Only stores the size; it counts at the next ApplySet, and then only in full screen.
void LM3D_Device::FSize(uint32_t width, uint32_t height)
{
    m_nFSWidth = width;
    m_nFSHeight = height;
}

std::string LM3D_Device::PerfPartOcc()
{
    const double coverage = m_pDevice ? m_pDevice->m_fParticleOcc : 0.0;
    return LM3D_PerfPartOccText(coverage, getWidth(), getHeight());
}

// ---- script members ----

namespace
{
using M = script::Members<LM3D_Device>;
using script::MemberArgs;
using script::Ret;

// With the field as a template argument, each switch gets a plain function of its own that the
// member table can point to.
template <bool K3DCoreConfig::*Field> long ConfigSwitch(LM3D_Device&)
{
    return getK3DCoreConfig()->*Field ? 1 : 0;
}

// Anything above 0 switches on; 0 and negative numbers switch off.
template <bool K3DCoreConfig::*Field> bool SetConfigSwitch(LM3D_Device&, MemberArgs& a)
{
    getK3DCoreConfig()->*Field = a.toLong(0) > 0;
    return true;
}

template <uint8_t* Flag> long FlagValue(LM3D_Device&)
{
    return *Flag;
}

template <uint8_t* Flag> bool SetFlag(LM3D_Device&, MemberArgs& a)
{
    *Flag = a.toLong(0) > 0 ? 1 : 0;
    return true;
}

template <float* Value> double FloatValue(LM3D_Device&)
{
    return *Value;
}

template <float* Value> bool SetFloat(LM3D_Device&, MemberArgs& a)
{
    *Value = static_cast<float>(a.toDouble(0));
    return true;
}

template <class T, T* Value> long WordValue(LM3D_Device&)
{
    return static_cast<long>(*Value);
}

template <class T, T* Value> bool SetWord(LM3D_Device&, MemberArgs& a)
{
    *Value = static_cast<T>(a.toLong(0));
    return true;
}

template <uint32_t k3d::Setting::*Field> long OptionValue(LM3D_Device& d)
{
    return static_cast<long>(d.get_Option().*Field);
}

// Writes the stored options only. The enumerator reads them in ChooseParameters, so a change such
// as a new antialiasing level needs an ApplySet to show.
template <uint32_t k3d::Setting::*Field> bool SetOption(LM3D_Device& d, MemberArgs& a)
{
    d.get_Option().*Field = static_cast<uint32_t>(a.toLong(0));
    return true;
}

// The rows of a value that is a property and a method alike.
bool UseKCore(LM3D_Device& d, MemberArgs& a)
{
    d.UseKCoreResMgr(a.toLong(0) > 0 ? 1 : 0);
    return true;
}

// Without a device the write is accepted and has no effect, so scripts may set it at any time.
bool RenderTargetOut(LM3D_Device& d, MemberArgs& a)
{
    if (k3d::_Device* device = d.get_EngineDevice())
        device->set_MRTFlag(static_cast<DWORD>(a.toLong(0)));
    return true;
}

bool ShadowSmooth(LM3D_Device& d, MemberArgs& a)
{
    if (k3d::_Device* device = d.get_EngineDevice())
        device->m_dwShadowSmooth = static_cast<DWORD>(a.toLong(0));
    return true;
}

// The switch alone; the property also makes or drops the depth map's
// objects.
bool SoftParticle(LM3D_Device& d, MemberArgs& a, bool objects)
{
    k3d::_Device* device = d.get_EngineDevice();
    if (!device)
        return true;
    // The handle is told to restore or delete only after the device's own switch has its new
    // value.
    const bool on = a.toLong(0) > 0;
    device->m_bSoftParticle = on ? 1 : 0;
    if (objects)
        if (k3d::SoftParticleHandle* handle = device->GetSoftParticleHandle())
        {
            if (on)
                handle->RestoreObjects();
            else
                handle->DeleteObjects();
        }
    return true;
}
} // namespace

// Built on the first call and shared by all device items. Rows that point to static members change
// the value for every device, not just the one addressed. Where a name is both a property and a
// method, the two rows go through the same method or helper.
const script::MemberTable& LM3D_Device::scriptMemberTable()
{
    // clang-format off
    static const script::MemberTable t = script::MemberTable::make<LM3D_Device, Item>({
        M::getter("shaderpath", [](LM3D_Device& d) { return Ret::text(d.get_ShaderPath()); }),
        M::setter("shaderpath", [](LM3D_Device& d, MemberArgs& a) { d.set_ShaderPath(a.cstr(0)); return true; }),
        M::setter("TexRoot", [](LM3D_Device& d, MemberArgs& a)
                  {
                      k3d::_Device* device = d.get_EngineDevice();
                      if (k3d::_MgrTexture* textures = device ? device->GetMgrTexture() : nullptr)
                          textures->set_RootPath(a.cstr(0));
                      return true;
                  }),
        M::getter("Texture", [](LM3D_Device&) { return Ret::object(LM3D_Texture::Factory()); }),
        M::getter("GifTexture", [](LM3D_Device&) { return Ret::err(); }),
        M::getter("View", [](LM3D_Device& d) { return Ret::object(d.get_View()); }),
        M::getter("ViewR", [](LM3D_Device& d) { return Ret::object(d.get_ViewR()); }),
        M::getter("IsFullScreen", [](LM3D_Device& d) -> long { return d.get_IsFullScreen(); }),
        M::setter("IsFullScreen", [](LM3D_Device& d, MemberArgs& a) { d.set_IsFullScreen(a.toLong(0) != 0); return true; }),
        M::setter("FSize", [](LM3D_Device& d, MemberArgs& a)
                  {
                      VREF value = a.value(0);
                      // Asks for two integers from the one value given. The list must go back
                      // through DelArgs on every path, which is why the size test does not return
                      // early.
                      script::ARGS* args = LmlScript::GetArgument("ii", value.get());
                      if (args && args->size() >= 2)
                          d.FSize(static_cast<uint32_t>((*args)[0]->to_long()), static_cast<uint32_t>((*args)[1]->to_long()));
                      LmlScript::DelArgs(args);
                      return true;
                  }),
        M::getter("FillMode", [](LM3D_Device& d) -> long { return static_cast<long>(d.get_FillMode()); }),
        M::setter("FillMode", [](LM3D_Device& d, MemberArgs& a) { d.set_FillMode(static_cast<DWORD>(a.toLong(0))); return true; }),
        M::getter("FogEnable", [](LM3D_Device& d) -> long { return static_cast<long>(d.get_FogEnable()); }),
        M::setter("FogEnable", [](LM3D_Device& d, MemberArgs& a) { d.set_FogEnable(static_cast<DWORD>(a.toLong(0))); return true; }),
        M::getter("FogColor", [](LM3D_Device& d) -> long { return static_cast<long>(d.get_FogColor()); }),
        M::setter("FogColor", [](LM3D_Device& d, MemberArgs& a) { d.set_FogColor(static_cast<DWORD>(a.toLong(0))); return true; }),
        M::getter("FogBegin", [](LM3D_Device& d) -> double { return d.get_FogBegin(); }),
        M::setter("FogBegin", [](LM3D_Device& d, MemberArgs& a) { d.set_FogBegin(static_cast<float>(a.toDouble(0))); return true; }),
        M::getter("FogEnd", [](LM3D_Device& d) -> double { return d.get_FogEnd(); }),
        M::setter("FogEnd", [](LM3D_Device& d, MemberArgs& a) { d.set_FogEnd(static_cast<float>(a.toDouble(0))); return true; }),
        M::getter("LightEnd", &FloatValue<&LM3D_Device::LightEnd>),
        M::setter("LightEnd", &SetFloat<&LM3D_Device::LightEnd>),
        M::getter("LodBegin", &FloatValue<&LM3D_Device::LodBegin>),
        M::setter("LodBegin", &SetFloat<&LM3D_Device::LodBegin>),
        M::getter("LodRange", &FloatValue<&LM3D_Device::LodRange>),
        M::setter("LodRange", &SetFloat<&LM3D_Device::LodRange>),
        M::getter("SpecularEnd", &FloatValue<&LM3D_Device::SpecularEnd>),
        M::setter("SpecularEnd", &SetFloat<&LM3D_Device::SpecularEnd>),
        M::getter("ShadowEnd", &FloatValue<&LM3D_Device::ShadowEnd>),
        M::setter("ShadowEnd", &SetFloat<&LM3D_Device::ShadowEnd>),
        M::getter("LightTransition", &FloatValue<&LM3D_Device::LightTransition>),
        M::setter("LightTransition", &SetFloat<&LM3D_Device::LightTransition>),
        M::getter("DebugVS", &OptionValue<&k3d::Setting::bSoftwareVPOnly>),
        M::setter("DebugVS", &SetOption<&k3d::Setting::bSoftwareVPOnly>),
        M::getter("DebugPS", &OptionValue<&k3d::Setting::bReference>),
        M::setter("DebugPS", &SetOption<&k3d::Setting::bReference>),
        M::getter("PerfHUD", &OptionValue<&k3d::Setting::bPerfHUD>),
        M::setter("PerfHUD", &SetOption<&k3d::Setting::bPerfHUD>),
        M::getter("AntialiasingLevel", &OptionValue<&k3d::Setting::dwMaxMultiSample>),
        M::setter("AntialiasingLevel", &SetOption<&k3d::Setting::dwMaxMultiSample>),
        M::getter("AnisotropicLevel", &WordValue<uint32_t, &LM3D_Device::AnisotropicLevel>),
        M::setter("AnisotropicLevel", &SetWord<uint32_t, &LM3D_Device::AnisotropicLevel>),
        M::getter("LightMethod", &WordValue<uint32_t, &LM3D_Device::LightMethod>),
        M::setter("LightMethod", &SetWord<uint32_t, &LM3D_Device::LightMethod>),
        M::getter("PresentInterval", &WordValue<int32_t, &LM3D_Device::PresentInterval>),
        M::setter("PresentInterval", &SetWord<int32_t, &LM3D_Device::PresentInterval>),
        M::getter("InEditor", [](LM3D_Device& d) -> long { return d.get_InEditor(); }),
        M::setter("InEditor", [](LM3D_Device& d, MemberArgs& a) { d.set_InEditor(static_cast<int>(a.toLong(0))); return true; }),
        M::getter("ShadowMethod", [](LM3D_Device& d) -> long { return static_cast<long>(d.get_ShadowMethod()); }),
        M::setter("ShadowMethod", [](LM3D_Device& d, MemberArgs& a) { d.set_ShadowMethod(static_cast<DWORD>(a.toLong(0))); return true; }),
        M::setter("FlushCmdBuff", [](LM3D_Device& d, MemberArgs& a) { d.m_nFlushCmdBuff = static_cast<int>(a.toLong(0)); return true; }),
        M::setter("UseKCoreResMgr", &UseKCore),
        M::setter("UseOCoreResMgr", &UseKCore),
        M::setter("RTOut", &RenderTargetOut),
        M::setter("SetShadowSmooth", &ShadowSmooth),
        M::setter("SetSoftParticle", [](LM3D_Device& d, MemberArgs& a) { return SoftParticle(d, a, true); }),
        // Accepted and not used.
        M::setter("AlarmTm", [](LM3D_Device&, MemberArgs&) { return true; }),
        M::getter("dbgLoadTex", &ConfigSwitch<&K3DCoreConfig::dbgLoadTex>),
        M::setter("dbgLoadTex", &SetConfigSwitch<&K3DCoreConfig::dbgLoadTex>),
        M::getter("dbgShow2DText", &ConfigSwitch<&K3DCoreConfig::dbgShow2DText>),
        M::setter("dbgShow2DText", &SetConfigSwitch<&K3DCoreConfig::dbgShow2DText>),
        M::getter("dbgShow3DText", &ConfigSwitch<&K3DCoreConfig::dbgShow3DText>),
        M::setter("dbgShow3DText", &SetConfigSwitch<&K3DCoreConfig::dbgShow3DText>),
        M::getter("dbgShowParticle", &ConfigSwitch<&K3DCoreConfig::dbgShowParticle>),
        M::setter("dbgShowParticle", &SetConfigSwitch<&K3DCoreConfig::dbgShowParticle>),
        M::getter("dbgShowSModel", &ConfigSwitch<&K3DCoreConfig::dbgShowSModel>),
        M::setter("dbgShowSModel", &SetConfigSwitch<&K3DCoreConfig::dbgShowSModel>),
        M::getter("dbgShowFModel", &ConfigSwitch<&K3DCoreConfig::dbgShowFModel>),
        M::setter("dbgShowFModel", &SetConfigSwitch<&K3DCoreConfig::dbgShowFModel>),
        M::getter("dbgShowTreeModel", &ConfigSwitch<&K3DCoreConfig::dbgShowTreeModel>),
        M::setter("dbgShowTreeModel", &SetConfigSwitch<&K3DCoreConfig::dbgShowTreeModel>),
        M::getter("dbgLoadAction", &ConfigSwitch<&K3DCoreConfig::dbgLoadAction>),
        M::setter("dbgLoadAction", &SetConfigSwitch<&K3DCoreConfig::dbgLoadAction>),
        M::getter("dbgUpdateAction", &ConfigSwitch<&K3DCoreConfig::dbgUpdateAction>),
        M::setter("dbgUpdateAction", &SetConfigSwitch<&K3DCoreConfig::dbgUpdateAction>),
        M::getter("dbgSlerpAction", &ConfigSwitch<&K3DCoreConfig::dbgSlerpAction>),
        M::setter("dbgSlerpAction", &SetConfigSwitch<&K3DCoreConfig::dbgSlerpAction>),
        M::getter("dbgMaxParticleOcc", [](LM3D_Device&) -> double { return getK3DCoreConfig()->dbgMaxParticleOcc; }),
        M::setter("dbgMaxParticleOcc", [](LM3D_Device&, MemberArgs& a) { getK3DCoreConfig()->dbgMaxParticleOcc = static_cast<float>(a.toDouble(0)); return true; }),
        M::getter("perfPartOcc", [](LM3D_Device& d) { return Ret::text(d.PerfPartOcc()); }),
        M::getter("dbgShowUI", &FlagValue<&LM3D_Device::dbgShowUI>),
        M::setter("dbgShowUI", &SetFlag<&LM3D_Device::dbgShowUI>),
        M::getter("dbgUpdateUITex", &FlagValue<&LM3D_Device::dbgUpdateUITex>),
        M::setter("dbgUpdateUITex", &SetFlag<&LM3D_Device::dbgUpdateUITex>),
        M::getter("SaveUITex", &FlagValue<&LM3D_Device::SaveUITex>),
        M::setter("SaveUITex", &SetFlag<&LM3D_Device::SaveUITex>),
        M::getter("DebugGndColorPS", &FlagValue<&LM3D_Device::DebugGndColorPS>),
        M::setter("DebugGndColorPS", &SetFlag<&LM3D_Device::DebugGndColorPS>),
        M::getter("UITexNum", &WordValue<int32_t, &LM3D_Device::UITexNum>),
        M::getter("UpdateUITexNum", &WordValue<int32_t, &LM3D_Device::UpdateUITexNum>),

        M::method("texturepath", [](LM3D_Device& d, MemberArgs& a)
                  {
                      k3d::_Device* device = d.get_EngineDevice();
                      k3d::_MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
                      // With one argument it reads a search path; with two it sets the path first
                      // and then returns what is stored. An index outside 0 to kSearchPaths - 1 is
                      // an error and changes nothing.
                      if (!a.has(0) || !textures)
                          return Ret::err();
                      const long index = a.toLong(0);
                      if (index < 0 || index >= k3d::_MgrTexture::kSearchPaths)
                          return Ret::err();
                      if (a.has(1))
                          textures->set_SearchPath(static_cast<int>(index), _qfxFileFixupPathKeepCase(a.cstr(1)));
                      return Ret::text(static_cast<const char*>(textures->get_SearchPath(static_cast<int>(index))));
                  }),
        M::method("ApplySet", [](LM3D_Device& d, MemberArgs&) { d.ApplySet(); return Ret::ok(); }),
        M::method("FSize", [](LM3D_Device& d, MemberArgs& a)
                  {
                      // Arguments are positional, so having the second one implies the first.
                      if (!a.has(1))
                          return Ret::err();
                      d.FSize(static_cast<uint32_t>(a.toLong(0)), static_cast<uint32_t>(a.toLong(1)));
                      return Ret::ok();
                  }),
        M::method("UseKCoreResMgr", [](LM3D_Device& d, MemberArgs& a) { UseKCore(d, a); return Ret::ok(); }),
        M::method("UseOCoreResMgr", [](LM3D_Device& d, MemberArgs& a) { UseKCore(d, a); return Ret::ok(); }),
        M::method("RTOut", [](LM3D_Device& d, MemberArgs& a) { RenderTargetOut(d, a); return Ret::ok(); }),
        M::method("SetShadowSmooth", [](LM3D_Device& d, MemberArgs& a) { ShadowSmooth(d, a); return Ret::integer(1); }),
        M::method("SetSoftParticle", [](LM3D_Device& d, MemberArgs& a) { SoftParticle(d, a, false); return Ret::integer(1); }),
    });
    // clang-format on
    return t;
}
