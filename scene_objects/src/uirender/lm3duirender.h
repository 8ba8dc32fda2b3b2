#pragma once
// The 2D engine's render driver on the 3D device: once the device object
// has made its engine device it registers this driver with its window's 2D
// engine, which then draws the user interface with the engine device into
// the same frame as the scene. One driver per process, living as long as
// the plug-in. Main thread only (the 2D engine calls it while painting).
// The classes stay inside the plug-in, in a namespace of their own: the 2D
// engine's library has classes of these names, and its class tests compare
// names, so the two must not look alike.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "k3dtexture.h"
#include "uirenderor.h"
#include "uirtexdump.h"

class LM3D_Device;

namespace lm3dui
{
// A texture the 2D engine draws: one A8R8G8B8 level, managed, refilled
// from the caller's pixel copy when it was lost.
class UIR_TextureImp : public UITexture
{
public:
    UIR_TextureImp();
    UIR_TextureImp(const UIR_TextureImp&) = delete;
    UIR_TextureImp& operator=(const UIR_TextureImp&) = delete;
    ~UIR_TextureImp() override;

    int AddRef() override { return ++m_nRef; }
    int GetRefCount() override { return m_nRef; }
    // Destroys the object when the count falls below 1.
    int Release() override;
    HRESULT Lock(const RECT* rect, void** bits, int* pitch) override;
    HRESULT Unlock() override;
    // Restores the engine texture; a lost one is refilled from the pixel
    // copy. E_FAIL whenever it had been lost (also after a refill).
    HRESULT Restore() override;
    void SetBackup(const uint32_t* pixels) override { m_pBuffer = pixels; }
    int GetWidth() override { return m_nWidth; }
    int GetHeight() override { return m_nHeight; }
    bool IsART() override { return m_bDrawable; }
    bool IsPaintSelf() override { return false; }
    void PaintSelf() override {}

    // A new engine texture of that size on the process's engine device;
    // false without a device item or when the texture cannot be made.
    bool Create(int width, int height);
    // The web and render textures hand over a texture the 3D engine made.
    void SetEngineTexture(k3d::_Texture* texture, int width, int height, bool drawable);
    k3d::_Texture* GetEngineTexture() const { return m_pTexture.get(); }
    IDirect3DTexture9* D3DTexture() const;
    // The texture when this plug-in made it, else null (another driver's
    // binds the device's default texture).
    static UIR_TextureImp* Own(UITexture* texture);

    LM3D_Device* m_pDeviceItem = nullptr;

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    REF<k3d::_Texture> m_pTexture;
    int m_nRef = 1;
    bool m_bDrawable = false;
    const uint32_t* m_pBuffer = nullptr; // the caller's, width x height, rows packed
};

class UIR_UIRenderor : public UIRenderor
{
public:
    UIR_UIRenderor() = default;
    UIR_UIRenderor(const UIR_UIRenderor&) = delete;
    UIR_UIRenderor& operator=(const UIR_UIRenderor&) = delete;

    UITexture* CreateUITexture(int width, int height) override;
    // Restores the texture and binds it to stage 0 (a null one binds the
    // device's default texture; another driver's binds a copy made on this
    // device); the dump writes it once while on.
    HRESULT SetTexture(UITexture* texture) override;
    // Not used with this driver: true.
    bool SetShaderFromMemory(const void* data, int size) override;
    // Registers the effect by name with the engine's effect manager.
    bool SetShader(const char* name) override;
    // The colour, and the depth when it lies in 0 to 1.
    HRESULT Clear(uint32_t colour, float depth) override;
    // Draws count quads of 80-byte records, packed in place to the 44-byte
    // vertices the device reads, through technique 0 of the UI effect.
    HRESULT RenderData(UIQuad* quads, int count) override;
    // The 3D device presents the frame of its own window itself. A frame
    // for another top-level window (a dialog's, drawn between the scene's
    // frames) is presented here, the buffer's top left at that window's
    // size, and the buffer cleared for the next one.
    HRESULT Present() override;
    HRESULT SetClearColor(uint32_t) override { return 0; }
    // Going back to the device's own window, the device skips presenting
    // its buffer once: it holds the other window's leftovers.
    void SetPresentWindow(HWND window) override;
    HWND PresentWindow() const { return m_hPresentWindow; }

    // Lets go of the copies of other drivers' textures (the device they
    // live on goes).
    void ReleaseCopies();
    // The UI texture dump, its switch the device's "SaveUITex".
    UIR_TextureDump& Dump() { return m_dump; }

    LM3D_Device* m_pDeviceItem = nullptr;
    DWORD m_dwFVF = kUIVertexFVF; // XYZRHW | DIFFUSE | TEX3: 44 bytes
    int32_t m_nShaderIndex = -1;

private:
    // This device's copy of another driver's texture (made or resized
    // here, its pixels not yet taken); null when no copy can be made.
    UIR_TextureImp* CopyFor(UITexture* texture);
    // Fills the copy with the texture's pixels when they changed since it
    // was last filled.
    void Refresh(UITexture* texture, UIR_TextureImp* copy);

    UIR_TextureDump m_dump;
    std::unordered_map<UITexture*, UIR_TextureImp*> m_adopted;
    // The pixels each copy was last filled with: a texture bound again and
    // again in a frame (a page's batches take turns) is uploaded once, not
    // at every binding.
    std::unordered_map<UITexture*, std::vector<uint8_t>> m_adoptedPixels;
    // The other driver's texture bound now: its pixels are taken when a
    // batch is drawn, so that what the 2D engine writes into it between two
    // quads of the batch (a new glyph) is drawn too.
    UITexture* m_adoptedLast = nullptr;
    HWND m_hPresentWindow = nullptr;
};

// The process's one driver.
UIR_UIRenderor& UIR_GetUIRenderor();
} // namespace lm3dui

using lm3dui::UIR_GetUIRenderor;
using lm3dui::UIR_TextureImp;
using lm3dui::UIR_UIRenderor;
