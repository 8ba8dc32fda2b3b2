#pragma once
// k3d::Application, the engine's frame for a stand-alone 3D program: a
// top-level window, a device drawing into it with a device view and a
// camera, a default font, and a main loop that runs the program's logic at
// a fixed step and renders after each step.
//
// A program derives from it, overrides OnLogic and OnRender (and WndProc,
// OnBuildDevice, OnFinalCleanup when it must), constructs it, calls
// BuildDevice and then MainLoop. A typical OnRender is BeginDraw(1, 1),
// the drawing, EndDraw(1, 1).
//
// Life: constructed (device initialised, no window) -> BuildDevice
// (window, device built, view, camera, font) -> MainLoop -> WM_CLOSE
// (OnFinalCleanup, window destroyed, WM_DESTROY posts WM_QUIT) -> MainLoop
// returns -> destruction. Without a window BeginDraw and EndDraw answer 0.
//
// Every call on the thread that created the window; the multimedia timer
// only signals the wait event.
#include <cstdint>

#include "k3deye.h"
#include "k3dframerate.h"
#include "k3dinterface.h"
#include "k3drenderview.h"
#include "wincursor.h"
#include "wintime.h"
#include "winwindow.h"

namespace k3d
{
inline constexpr uint64_t IID_Application = qfxMakeId(0xB595AE1C, 0x461B259F);
// What a window-layer error of the application carries.
inline constexpr HRESULT K3D_E_APPLICATION = HRESULT(0x8000000A);
// The engine library's application icon.
inline constexpr int kApplicationIcon = 101;

class K3DCORE_API Application : public ResInterface
{
public:
    // A null instance stands for 0x400000. The device is made without a
    // window and initialised; the frame timer starts; the timer resolution
    // becomes 1 ms.
    explicit Application(HINSTANCE instance = nullptr, VIUnknown* outer = nullptr);
    // The device cleaned up and released, the window destroyed when it is
    // still there, the wait event closed.
    ~Application() override;

    // The null id and IID_Application.
    int QueryInterface(uint64_t iid, void** out) override;

    // The window and the device objects: 1. Throws a k3d::Exception pointer
    // when the window cannot be created.
    int BuildDevice(int show);
    // Runs until the window's thread receives WM_QUIT.
    void MainLoop();
    // One message step for a program with its own loop: 0 for WM_QUIT,
    // otherwise 1 (also when there was no message).
    int Loop();
    // The frame bracket of OnRender: 1, or 0 without a window and when the
    // device or the view cannot draw.
    int BeginDraw(int beginDevice, int beginView);
    int EndDraw(int endDevice, int endView);

    // The window's procedure: this object's WndProc for every message once
    // WM_NCCREATE stored it in the window.
    static LRESULT StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // WM_DESTROY posts WM_QUIT; WM_SIZE resizes the view unless minimised;
    // WM_PAINT validates; WM_CLOSE cleans up and destroys the window.
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The device built for the window, the view, the camera, the default
    // font: 1.
    virtual int OnBuildDevice();
    // The device's FinalCleanup.
    virtual void OnFinalCleanup();
    virtual void OnLogic() {}
    virtual void OnRender() {}

    // ---- properties: the members before the window exists, the window's
    // values after it (the members then stay as they were) ----
    qfx_singlebyte::XString get_Title() const;
    const char* set_Title(const char* title);
    DWORD get_Style() const;
    DWORD set_Style(DWORD style);
    DWORD get_ExStyle() const;
    DWORD set_ExStyle(DWORD style);
    HCURSOR get_Cursor() const;
    HCURSOR set_Cursor(HCURSOR cursor);
    POINT get_Location() const;
    POINT set_Location(POINT location);
    // The client size.
    SIZE get_Size() const;
    SIZE set_Size(SIZE size);
    // Only before the window exists; afterwards they throw.
    HICON set_Icon(HICON icon);
    HICON set_SmallIcon(HICON icon);
    const char* set_Menu(const char* menu);
    const char* set_ClassName(const char* name);

    HWND GetWindow() const { return m_hWnd; }
    _Device* GetDevice() const { return m_pDevice.get(); }
    _DeviceView* GetDeviceView() const { return m_pDeviceView.get(); }
    _Camera* GetCamera() const { return m_pCamera.get(); }
    float GetFPS() const { return m_fFPS; }

    // ---- members, in order ----
    HINSTANCE m_hInstance;
    HWND m_hWnd = nullptr;
    REF<_Device> m_pDevice;
    REF<_DeviceView> m_pDeviceView;
    REF<_Camera> m_pCamera;
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    HCURSOR m_hCursor = nullptr;
    const char* m_pszMenu = nullptr;
    qfx_singlebyte::XString m_strClassName;
    qfx_singlebyte::XString m_strTitle;
    DWORD m_dwStyle = 0x80CA0000;
    DWORD m_dwExStyle = 0;
    POINT m_Location{0, 0};
    SIZE m_Size{1024, 768};
    uint64_t m_nStartTime = 0;
    uint64_t m_nLastLogic = 0;
    uint64_t m_nNextLogic = 0;
    _FrameRateCounter m_FrameTimer;
    float m_fFPS = 0.0f;
    HANDLE m_hWaitEvent = nullptr;
    D3DCOLOR m_dwClearColor = 0xFF123456;
    DWORD m_dwLogicInterval = 33;

private:
    // The three logic times set to now.
    void ResetLogicTimes();
    // A style word: the window's with a window, else the member.
    DWORD StyleWord(int index, DWORD member) const;
    DWORD SetStyleWord(int index, DWORD& member, DWORD style);
};
} // namespace k3d
