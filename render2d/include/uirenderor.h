#pragma once
// The render driver and texture interfaces the 2D engine draws through. A
// host may hand the engine a driver of its own (regRenderorDriver); without
// one the engine uses its built-in Direct3D 9 driver. Status results are
// Direct3D-style: 0 for success, E_FAIL (0x80004005) when there is no
// device or texture.
#include <cstdint>

#include "comtypes.h"
#include "uiquad.h"
#include "wintypes.h"

class UITexture
{
public:
    // Reference counting, where an implementation keeps one.
    virtual int AddRef() = 0;
    virtual int GetRefCount() = 0;
    virtual int Release() = 0;
    // Locks level 0 (the whole texture for a null rect); on success bits
    // points at the first locked row and pitch holds the bytes per row.
    virtual HRESULT Lock(const RECT* rect, void** bits, int* pitch) = 0;
    // The same to read the pixels only: the unlock that ends it uploads
    // nothing. Implementations without a read-only lock lock as Lock does.
    virtual HRESULT LockToRead(const RECT* rect, void** bits, int* pitch) { return Lock(rect, bits, pitch); }
    virtual HRESULT Unlock() = 0;
    // Re-creates a lost texture from its backup pixels.
    virtual HRESULT Restore() = 0;
    // The 32-bit pixels to restore from (kept by the caller).
    virtual void SetBackup(const uint32_t* pixels) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // Whether the object is drawn as a texture (an image).
    virtual bool IsART() = 0;
    // Whether the object draws itself: the frame calls PaintSelf in its
    // place, after the 2D work queued before it.
    virtual bool IsPaintSelf() = 0;
    virtual void PaintSelf() = 0;
    // Releases the device texture and the object's memory.
    virtual ~UITexture() = default;
};

class UIRenderor
{
public:
    // A new texture (one level, A8R8G8B8) of the given size, or null.
    virtual UITexture* CreateUITexture(int width, int height) = 0;
    // Binds the texture to stage 0.
    virtual HRESULT SetTexture(UITexture* texture) = 0;
    // Compiles the UI effect from memory; true when the device accepted it.
    virtual bool SetShaderFromMemory(const void* data, int size) = 0;
    // Reads an effect file whole and compiles it.
    virtual bool SetShader(const char* path) = 0;
    // Clears the target, and the depth buffer (to 1) when 0 <= depth <= 1.
    virtual HRESULT Clear(uint32_t colour, float depth) = 0;
    // Draws count quads (2 x count triangles) with a stride of 80 bytes.
    virtual HRESULT RenderData(UIQuad* quads, int count) = 0;
    // Ends the frame, presents it and begins the next one.
    virtual HRESULT Present() = 0;
    virtual HRESULT SetClearColor(uint32_t colour) = 0;
    // The top-level window later frames are shown in; null: the window the
    // driver's device was made for. A driver that can show its frames in
    // its own window only ignores it.
    virtual void SetPresentWindow(HWND window) { (void)window; }

protected:
    // Drivers live as long as whoever made them; never deleted through here.
    ~UIRenderor() = default;
};
