#pragma once
// LM3D_RenderView: the item through which the 3D device draws a whole frame
// of its window. It owns an engine view (the device's back buffer or a swap
// chain of its own on the window) and the eye projection drawn with; a
// frame clears the view, paints the window's item tree into it (2D items
// into the 2D engine's batches, 3D items into the render pipe), submits the
// pipe, adds the input method's windows and the system messages, and puts
// the 2D layer on top, shifted per eye for stereo output. The device makes
// two as its children; neither is a script class. Main thread only, inside
// the device's paint (which holds the engine device's lock).
#include "item.h"
#include "k3deye.h"
#include "k3drenderview.h"
#include "lumo3d_api.h"

class SurroundConfig;

class LUMO3D_API LM3D_RenderView : public Item
{
public:
    LM3D_RenderView() = default;
    LM3D_RenderView(const LM3D_RenderView&) = delete;
    LM3D_RenderView& operator=(const LM3D_RenderView&) = delete;
    // Releases the projection, then the view (whichever is still held).
    ~LM3D_RenderView() override;

    // Releases the view, then the projection; then the item's deletion.
    bool OnDelete() override;
    // RealPaint, unless this view is painting already: the window's paint
    // reaches this view again as one of its items.
    void paint(Graphics* g) override;
    // One frame: scissor, clear, the window's tree, the pipe, the input
    // method and system messages, the 2D layer.
    void RealPaint(Graphics* g);

    // Builds the engine view on the device: kind non-zero, a view of the
    // device's back buffer sized from the window's client area (half its
    // width for side-by-side stereo), placed with the flag (false: right of
    // a view of the same width); kind 0, a swap chain on the window. Then a
    // 30° perspective, near 1, far 600, at the view's size. 1, or 0 with no
    // view left.
    int Initialize(k3d::_Device* device, int kind, int flag);
    // Rebuilds the view for the device as it is now (after a reset), with
    // the projection's own field of view and planes at the new size. 0
    // without a view, or when the new one cannot be made (then none is
    // left).
    int Reset(int flag);

    k3d::_RenderView* get_RenderView() const { return m_pView.get(); }
    k3d::_EyeProjInfo* get_EyeProject() const { return m_pEyeProj.get(); }
    // Shares the projection (counted); the next view built uses it.
    void set_EyeProject(k3d::_EyeProjInfo* projection);
    int get_Kind() const { return m_nKind; }
    bool IsPainting() const { return m_bPainting; }

    // The 2D layer's horizontal offset for the stereo kind and eye, and
    // whether that eye renders it at all.
    static bool UiOffset(const SurroundConfig* config, int secondEye, int windowWidth, int* offset);

private:
    // Builds the view of the stored kind on the device: 1, or 0 with no
    // view left.
    int Build(k3d::_Device* device, int flag);
    SurroundConfig* FindSurround();

    bool m_bPainting = false;
    int m_nKind = 1;
    REF<k3d::_RenderView> m_pView;
    REF<k3d::_EyeProjInfo> m_pEyeProj;
    SurroundConfig* m_pSurround = nullptr; // the window's, not counted
};

// The window's stereo settings item (its variable "SurroundConfig"), null
// without one.
LUMO3D_API SurroundConfig* LM3D_FindSurroundConfig(Item* item);
