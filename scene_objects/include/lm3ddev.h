#pragma once
// LM3D_Device: the one 3D device of the process, an item of the window
// that its first 3D object was created in (INITD3D). It owns the engine
// device, built on the window's top-level native window, keeps its
// presentation parameters in step with the window (size, full screen,
// multisampling, vertical sync), and, as the window's registered 3D item,
// paints each frame: the frame drawn by the previous paint is presented
// first, then the main view (and for stereo the right-eye view) paints the
// window with the 2D layer drawn by the same device. Scripts reach it as the
// window's variable "mainDevice"; it is no script class of its own.
//
// update and paint hold the engine device's lock for their whole run, so
// the engine's restore thread keeps off the device meanwhile. Everything
// else runs on the main thread.
#include <cstdint>
#include <string>

#include "item.h"
#include "k3ddevice.h"
#include "k3dsetting.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"

class LM3D_RenderView;
class SurroundConfig;

class LUMO3D_API LM3D_Device : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_Device, Item)

public:
    LM3D_Device();
    LM3D_Device(const LM3D_Device&) = delete;
    LM3D_Device& operator=(const LM3D_Device&) = delete;
    ~LM3D_Device() override;

    // Gives the item's window its 3D device unless it has a 3D item
    // already: a new device, stored as "mainDevice", made a child of the
    // window and created.
    static void INITD3D(Item* item);
    static k3d::_Device* GetDevice() { return sm_pDevice; }
    static LM3D_Device* GetLM3DDevice() { return sm_pLM3DDevice; }
    static IDirect3DDevice9* GetD3DDevice() { return sm_pDevice ? sm_pDevice->GetD3DDevice() : nullptr; }

    k3d::Setting& get_Option() { return m_Option; }
    LM3D_RenderView* get_View() const { return m_pView; }
    LM3D_RenderView* get_ViewR() const { return m_pViewR; }
    uint32_t get_AntialiasingLevel() const { return m_Option.dwMaxMultiSample; }
    uint32_t set_AntialiasingLevel(uint32_t level) { return m_Option.dwMaxMultiSample = level; }
    k3d::_Device* get_EngineDevice() const { return m_pDevice.get(); }
    int get_BackBufferWidth() const { return m_nBackWidth; }
    int get_BackBufferHeight() const { return m_nBackHeight; }

    // Registers as the window's 3D item, builds the engine device on the
    // top-level window, binds the UI driver and shares one eye projection
    // between the views (the window's "eye").
    void OnCreat() override;
    // "100%" by "100%", hidden: the device draws through the window's flip.
    void OnCreated() override;
    bool OnDelete() override;
    bool OnEvent(uint32_t message, Event* e) override;
    // The frame: present the previous one, then draw this one.
    void paint(Graphics* g) override;
    // The debug text, the F12 effect reload, then the item's frame.
    void update() override;

    // Builds the engine device on the window: 1, or 0 after a message box
    // (texts 6 or 8 of the plug-in's dictionary), with no device left.
    int InitializeDevice(HWND window, HWND second);
    // Rebuilds the presentation parameters from the window and the options
    // and resets; nothing without a device, views or client area.
    void ApplySet();
    void ResetDevice(k3d::InitDeviceOpt opt);
    // Saves the back buffer; 0 without a device.
    long SaveTargetToFile(const char* path);
    // On: the engine's caches read plain files; off: through the runtime.
    void UseKCoreResMgr(int flag);

    int get_IsFullScreen() const { return m_Option.bWindowed == 0; }
    int set_IsFullScreen(int on);
    int get_InEditor() const;
    int set_InEditor(int on);
    std::string get_ShaderPath() const;
    const char* set_ShaderPath(const char* path);
    DWORD get_FillMode() const;
    DWORD set_FillMode(DWORD mode);
    DWORD get_FogEnable() const;
    DWORD set_FogEnable(DWORD on);
    DWORD get_FogColor() const;
    DWORD set_FogColor(DWORD colour);
    float get_FogBegin() const;
    float set_FogBegin(float distance);
    float get_FogEnd() const;
    float set_FogEnd(float distance);
    DWORD get_ShadowMethod() const;
    DWORD set_ShadowMethod(DWORD method);
    void FSize(uint32_t width, uint32_t height);
    // The particle coverage bar of "perfPartOcc".
    std::string PerfPartOcc();

    // ---- process-wide values ----
    static k3d::_Device* sm_pDevice;
    static LM3D_Device* sm_pLM3DDevice;
    static uint32_t AnisotropicLevel;
    static int32_t PresentInterval;
    static float LodBegin, LodRange;
    static float LightEnd, SpecularEnd, LightTransition, ShadowEnd;
    static uint32_t LightMethod;
    static uint8_t dbgShowUI, dbgUpdateUITex, SaveUITex, DebugGndColorPS;
    static int32_t UITexNum, UpdateUITexNum;
    // The first paint of the process has no frame to present.
    static uint8_t sm_bSkipPresent;

    // After the frame: 0 nothing, 1 flush the command buffer, 2 also wait
    // for the card to finish it.
    int m_nFlushCmdBuff = 1;

private:
    // The window handle, the native handle of the item's window and its
    // top-level ancestor.
    HWND TopWindow();
    // Back-buffer size and ranges from the client rectangle (windowed) or
    // the full-screen size; the filters from AnisotropicLevel.
    void SizeFromWindow(const RECT& client);
    void ApplyFilters();
    // Enumerates with the options and fills opt with the choice (the
    // defaults where nothing can be chosen) and the device's overrides.
    void ChooseParameters(k3d::InitDeviceOpt& opt);
    void ReleaseViews();
    k3d::_Profile* Profile() const;
    void SetDefaultRenderState(D3DRENDERSTATETYPE state, DWORD value);
    // The render state's default (sent as given) and the profile's field.
    template <class T> T SetProfileState(D3DRENDERSTATETYPE state, DWORD sent, T k3d::_Profile::*field, T value);
    int StereoMode();

    uint32_t m_nFSWidth = 1024;
    uint32_t m_nFSHeight = 768;
    k3d::Setting m_Option;
    LM3D_RenderView* m_pView = nullptr;
    LM3D_RenderView* m_pViewR = nullptr;
    REF<k3d::_Device> m_pDevice;
    LONG m_nSavedStyle = 0;
    LONG m_nSavedExStyle = 0;
    HWND m_hDeviceWindow = nullptr;
    HWND m_hSecondWindow = nullptr;
    int m_nBackWidth = 0;
    int m_nBackHeight = 0;
    int m_bUseKCoreResMgr = 0;
    SurroundConfig* m_pSurround = nullptr; // the window's, not counted
    bool m_bPainting = false;
};

// The message that asks the device of the sender's window to save its back
// buffer; the event's text is the file path.
enum : uint32_t
{
    LM3D_MSG_SAVESCREEN = 0xEFFF0006u,
};

// Time marks 0 to 99: each holds the tick count it was last set at.
LUMO3D_API void LM3D_SetTimeMark(int index);
LUMO3D_API uint32_t LM3D_GetTimeMark(int index);
