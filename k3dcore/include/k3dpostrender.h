#pragma once
// k3d::PostRenderEff: a frame drawn into off-screen render textures, then
// composed onto the target that was current before it with a chain of
// full-screen effects.
//
// Targets: the scene (the colour image), optionally positions (render
// target 1) and normals (render target 2), and temporary targets the
// effects write into and read from. While the chain runs the effects see
// the scene at stage 0, positions at 1, normals at 2 and temporary target i
// at stage 5 + i. An effect's technique chooses its output with the
// integer annotation "RTarget": v >= 5 writes temporary target v - 5, any
// other value (or none) the final target; the last effect always writes
// the final target. An "RTarget" naming a temporary target that does not
// exist writes the final target too.
//
// Frame: BeginDraw (targets bound, cleared) -> the scene drawn through the
// device -> EndDraw (targets given back, multisample resolve, the chain)
// -> the caller presents.
//
// A member of the device's resource chain: the quad lives in the default
// pool, so a reset drops it and the next BeginDraw makes it again and
// re-sizes every target to the new back buffer.
//
// Render thread only.
#include <vector>

#include "d3d9.h"
#include "k3dinterface.h"
#include "k3drenderview.h"

namespace k3d
{
// The full-screen quad's vertex: position and one texture coordinate.
struct K3PostQuadVertex
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(K3PostQuadVertex) == 20);
inline constexpr DWORD K3POST_FVF = D3DFVF_XYZ | D3DFVF_TEX1;
// Temporary target i is sampled at stage kPostTmpStage + i, and an
// "RTarget" of kPostTmpStage + i writes it.
inline constexpr int kPostTmpStage = 5;

class _Technique;

class K3DCORE_API PostRenderEff : public ResChain
{
public:
    // No Direct3D resources yet. Throws a k3d::Exception pointer for a null
    // device (ResChain).
    explicit PostRenderEff(_Device* device, VIUnknown* outer = nullptr);
    // FinalCleanup.
    ~PostRenderEff() override;

    // No ids of its own: only through the outer object.
    int QueryInterface(uint64_t iid, void** out) override;

    // The quad made when missing; every target restored; after the quad
    // was made, the targets take the device's multisampling and every one
    // is re-sized to the back buffer (limited by the depth buffer). 0 when
    // the quad cannot be made.
    int RestoreObjects() override;
    int RestoreObjectsThread() override { return 1; }
    // The quad released, every target told.
    int InvalidateObjects() override;
    int DeleteObjects() override;
    // Everything released, the flags cleared, the temporary list kept at
    // its length with null entries; leaves the chain. 1.
    int FinalCleanup() override;

    // Bracket the scene drawing of one frame: 1, or 0 when the clear failed.
    virtual int BeginDraw();
    virtual int EndDraw();

    // The scene target, sized as the device's back buffer (not the
    // argument's), limited by the device's depth-stencil surface: 1, or 0
    // when it cannot be made.
    int Create(const D3DPRESENT_PARAMETERS& pp);
    // Switch the position or normal target: 1, or 0 (switched off) when it
    // cannot be made. Positions are G16R16F, or A8R8G8B8 when the card
    // cannot render to that.
    int UsePosRT(bool on);
    int UseNormRT(bool on);
    // The number of temporary targets; a negative count changes nothing.
    void SetTmpRTNum(int count);
    int GetTmpRTNum() const { return int(m_TmpRTs.size()); }
    // Appends an effect file; the same file may run more than once.
    void AddFx(const char* path);
    void ClearFx();
    // Every target at the new size; always 1.
    int Resize(int width, int height);

    // The colour BeginDraw clears to; setting it switches clearing on.
    void set_ClearColor(DWORD colour)
    {
        m_dwClearColor = colour;
        m_bClear = true;
    }
    // The colour, and whether BeginDraw clears.
    bool get_ClearColor(DWORD& colour) const
    {
        colour = m_dwClearColor;
        return m_bClear;
    }
    // False skips the effects that write the final target.
    void set_Render(bool on) { m_bRender = on; }
    bool get_Render() const { return m_bRender; }

    // The effect chain onto the final target; EndDraw runs it.
    void DoPostRender();

    _RenderTexture* GetSceneRT() const { return m_pSceneRT.get(); }
    _RenderTexture* GetPosRT() const { return m_pPosRT.get(); }
    _RenderTexture* GetNormRT() const { return m_pNormRT.get(); }
    _RenderTexture* GetTmpRT(int index) const
    {
        return index >= 0 && size_t(index) < m_TmpRTs.size() ? m_TmpRTs[index].get() : nullptr;
    }
    IDirect3DVertexBuffer9* GetQuad() const { return m_pQuadVB; }

    // ---- members, in order ----
    REF<_RenderTexture> m_pSceneRT;
    REF<_RenderTexture> m_pPosRT;
    REF<_RenderTexture> m_pNormRT;
    std::vector<REF<_RenderTexture>> m_TmpRTs;
    std::vector<qfx_singlebyte::XString> m_FxNames;
    std::vector<uint32_t> m_FxIndices;
    bool m_bUsePos = false;
    bool m_bUseNorm = false;
    bool m_bRender = true;
    REF<_Surface> m_pSavedRT[3];
    D3DVIEWPORT9 m_SavedViewport{};
    IDirect3DVertexBuffer9* m_pQuadVB = nullptr;
    DWORD m_dwClearColor = 0;
    bool m_bClear = true;

private:
    // The device's present parameters without a depth buffer of their own.
    D3DPRESENT_PARAMETERS TargetParameters() const;
    // The back-buffer size, each side limited by the depth-stencil surface.
    void TargetSize(UINT& width, UINT& height) const;
    // The position or normal target, made or dropped.
    int SwitchTarget(REF<_RenderTexture>& target, bool& flag, bool on, bool positions);
    bool MakeQuad();
    void ReleaseQuad();
    // The targets that exist, with their flags: scene, positions, normals,
    // then each temporary one.
    template <class F> void ForEachTarget(F call);
    // One effect drawn into whatever render target 0 is.
    void DrawEffect(_Technique* technique);
};

// A new post-render chain on the device, empty when memory cannot be had.
K3DCORE_API REF<PostRenderEff> _HlpCreatePostRenderEff(_Device* device);
} // namespace k3d
