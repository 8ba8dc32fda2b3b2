#pragma once
// 3D views inside the 2D item tree.
//
// LM3D_Layer ("layer3d"): a rectangle of the window in which its children
// (scenes, models, effects) are drawn straight into the back buffer, in
// the 2D drawing order: its paint queues a self-painting texture with the
// 2D renderer, which, when it reaches it, flushes the 2D work queued before
// and calls PaintSelf; the children draw through the layer's clip view with
// the view's own projection. 2D items painted later lie over the picture.
//
// LM3D_RenderTexture ("rtexture"): draws its children into an off-screen
// target of its own size; scripts use the result as a texture value for 3D
// materials ("Texture") or as a 2D image-object handle ("UITexture"). It
// puts nothing on the screen itself. The target is made lazily and dropped
// when hidden or when a format changes; the next paint rebuilds it.
//
// StopScale ("StopScrScale"), DefScale ("DefScrScale"): marker items whose
// paint does nothing, so nothing below them is drawn; updates and events
// reach them as usual.
//
// The layer and the render texture own an eye projection, their script
// variable "eye", which answers the projection query of the items below.
// Main thread only.
#include <cstdint>

#include "d3d9.h"
#include "item.h"
#include "k3drenderview.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"
#include "uirenderor.h"

class LM3D_EyeProj;
class LM3D_Texture;
namespace lm3dui
{
class UIR_TextureImp;
}

class LUMO3D_API LM3D_Layer : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_Layer, Item)

public:
    // The layer as the 2D renderer's self-painting texture; its count is
    // the layer's.
    class LUMO3D_API SelfPaint : public UITexture
    {
    public:
        explicit SelfPaint(LM3D_Layer* owner) : m_pOwner(owner) {}
        int AddRef() override;
        int GetRefCount() override;
        int Release() override;
        HRESULT Lock(const RECT*, void**, int*) override { return 0; }
        HRESULT Unlock() override { return 0; }
        HRESULT Restore() override { return 0; }
        void SetBackup(const uint32_t*) override {}
        int GetWidth() override;
        int GetHeight() override;
        bool IsART() override { return false; }
        bool IsPaintSelf() override { return true; }
        void PaintSelf() override;

    private:
        LM3D_Layer* m_pOwner;
    };

    LM3D_Layer();
    LM3D_Layer(const LM3D_Layer&) = delete;
    LM3D_Layer& operator=(const LM3D_Layer&) = delete;
    ~LM3D_Layer() override;

    // The device, the clip view at the item's place, the eye bound to the
    // view's projection.
    void OnCreat() override;
    // Keeps the view and the eye when the item refuses to go.
    bool OnDelete() override;
    // Queues the self-paint with the 2D renderer; draws nothing itself.
    void paint(Graphics* g) override;
    // The eye-projection query, the eye first bound to the view's.
    Item* outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam) override;

    // Relocates and resizes the view (clipped to the window), clears its
    // depth when asked, paints the children into it and submits its pipe.
    void PaintSelf();

    k3d::_ClipView* get_View() const { return m_pView.get(); }
    LM3D_EyeProj* get_Eye() const { return m_pEye.get(); }
    UITexture* get_UITexture() { return &m_SelfPaint; }
    bool IsART() const { return false; }
    bool IsPaintSelf() const { return true; }
    HRESULT Unlock() const { return 0; }
    HRESULT Restore() const { return 0; }

    int32_t m_nClearZ = 0;

private:
    // The item's place and size in physical pixels of the window.
    void PhysicalRect(int& x, int& y, int& width, int& height);

    script::VREFT<LM3D_EyeProj> m_pEye;
    REF<k3d::_ClipView> m_pView;
    Graphics* m_pGraphics = nullptr; // the latest paint's, not owned
    SelfPaint m_SelfPaint{this};
};

class LUMO3D_API LM3D_RenderTexture : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_RenderTexture, Item)

public:
    LM3D_RenderTexture();
    LM3D_RenderTexture(const LM3D_RenderTexture&) = delete;
    LM3D_RenderTexture& operator=(const LM3D_RenderTexture&) = delete;
    ~LM3D_RenderTexture() override;

    void OnCreat() override;
    bool OnDelete() override;
    // Draws the children into the target; nothing on the screen.
    void paint(Graphics* g) override;
    // The target at the new size (made when missing), the eye's view size.
    bool OnSize(int& width, int& height) override;
    // Hiding outside a paint frees the target; the visibility flag itself
    // is left as it is.
    void setVisible(bool on) override;
    Item* outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam) override;

    k3d::_RenderTexture* get_View() const { return m_pView.get(); }
    LM3D_EyeProj* get_Eye() const { return m_pEye.get(); }
    // The texture value with its engine texture brought up to date.
    LM3D_Texture* get_Texture();
    D3DFORMAT get_RTFmt() const { return m_RTFmt; }
    D3DFORMAT get_DSFmt() const { return m_DSFmt; }
    // Each stores a changed format and drops the target.
    D3DFORMAT set_RTFmt(D3DFORMAT format);
    D3DFORMAT set_DSFmt(D3DFORMAT format);
    // The stored flag while a target exists, true while none does.
    bool get_UseSelfEye() const { return m_pView ? m_bUseSelfEye : true; }
    bool set_UseSelfEye(bool on);
    bool beginPaint(Graphics*, int*) { return true; }
    void endPaint(Graphics*, int*) {}
    // Drops the target and the texture value's image; the next paint
    // rebuilds them.
    void DropTarget();

    // The handle of the 2D image object in the process's image-object
    // table (made on first use, removed with the item): what 2D drawing
    // takes in place of the object's address.
    int get_UITextureHandle();
    lm3dui::UIR_TextureImp* get_UITexture() const { return m_pUITexture; }

    // The format codes of the names, -1 for a name not in the table.
    static int RTFormatOf(const char* name);
    static int DSFormatOf(const char* name);

    int32_t m_nDeferRender = 1;
    bool m_bPaintChild = true;

private:
    // The target at the physical size: false (no target) when it cannot
    // be made.
    bool CreateTarget(int width, int height, bool copyEye);
    void PhysicalSize(int& width, int& height);
    void ForgetHandle();

    D3DFORMAT m_RTFmt = D3DFMT_A8R8G8B8;
    D3DFORMAT m_DSFmt = D3DFMT_D16;
    REF<k3d::_RenderTexture> m_pView;
    script::VREFT<LM3D_EyeProj> m_pEye;
    script::VREFT<LM3D_Texture> m_pTexture;
    int32_t m_nInPaint = 0;
    bool m_bUseSelfEye = true;
    lm3dui::UIR_TextureImp* m_pUITexture = nullptr; // owned
    int m_nHandle = 0;
};

// Marker items: nothing below them is drawn.
class LUMO3D_API StopScale : public Item
{
    LM3D_SCRIPT_CLASS(StopScale, Item)

public:
    StopScale() = default;
    void paint(Graphics*) override {}
};

class LUMO3D_API DefScale : public Item
{
    LM3D_SCRIPT_CLASS(DefScale, Item)

public:
    DefScale() = default;
    void paint(Graphics*) override {}
};
