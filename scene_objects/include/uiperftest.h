#pragma once
// UIPerfTest ("UIPerfTest"): a developer's test of how fast the 3D device
// draws many small textured rectangles, as a user interface would, straight
// through the engine device (not through the 2D renderer). Scripts choose
// the count and size of the rectangles, one or two textures and a mode
// before the item is created: one buffer per rectangle or all in one
// ("merge"), drawn from buffers or from memory ("DrawUp"), buffers filled
// again before drawing ("UpdateVB"), textures alternating ("CrossTex").
// The layout and the buffers are made once, when the item is created, and
// released with it. Main thread only.
#include <cstdint>
#include <vector>

#include "d3d9.h"
#include "item.h"
#include "k3dtexture.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"

class LUMO3D_API UIPerfTest : public Item
{
    LM3D_SCRIPT_CLASS(UIPerfTest, Item)

public:
    // x, y, z, 1/w, u, v: the 24 bytes of D3DFVF_XYZRHW | D3DFVF_TEX1.
    struct Vertex
    {
        float x, y, z, rhw, u, v;
    };
    static constexpr DWORD kFVF = 0x104;
    // The largest rectangle count and side "rectnum" and "rectsize" take.
    static constexpr int kMaxRects = 1000000;
    static constexpr int kMaxSide = 65535;

    UIPerfTest();
    UIPerfTest(const UIPerfTest&) = delete;
    UIPerfTest& operator=(const UIPerfTest&) = delete;
    // Releases the buffers and the textures.
    ~UIPerfTest() override;

    // The window's 3D device ensured, then the item's creation.
    void OnCreat() override;
    // The layout, and unless drawing from memory the buffers.
    void OnCreated() override;
    void paint(Graphics* g) override;
    // The buffers, textures and layout go with the item.
    bool OnDelete() override;

    // Places the rectangles row by row from (x0, y0) in the window's width.
    void CreateMemVB(int x0, int y0);
    // The buffers for the layout; false (none kept) when one cannot be made.
    bool CreateVB();
    void FillVB();
    void FillIB();
    void ReleaseBuffers();

    void set_DrawUp(bool on) { m_bDrawUp = on; }
    void set_CrossTex(bool on) { m_bCrossTex = on; }
    void set_UpdateVB(bool on) { m_bUpdateVB = on; }
    void set_Merge(bool on) { m_bMerge = on; }
    // False (nothing changed) for a size outside 0 to kMaxSide.
    bool set_RectSize(int width, int height);
    // False (nothing changed) for a count outside 0 to kMaxRects.
    bool set_RectNum(int count);
    // Both files through the device's texture cache.
    void LoadTextures(const char* first, const char* second);

    const std::vector<Vertex>& get_Vertices() const { return m_Vertices; }
    int get_RectCount() const { return int(m_Vertices.size() / 4); }
    int get_BufferCount() const { return int(m_VBs.size()); }
    IDirect3DVertexBuffer9* get_VB(int i) const { return m_VBs[size_t(i)]; }
    IDirect3DIndexBuffer9* get_IB() const { return m_pIB; }
    bool get_MergedBuffers() const { return m_bMergedBuffers; }
    k3d::_Texture* get_Texture(int i) const { return m_Textures[i & 1].get(); }
    // A texture made elsewhere in place of a file's (benchmarks).
    void set_Texture(int i, k3d::_Texture* texture) { m_Textures[i & 1] = texture; }

private:
    // The rectangles' vertices in memory, 4 each.
    std::vector<Vertex> m_Vertices;
    uint32_t m_Indices[6] = {0, 1, 3, 3, 1, 2};
    // The merged rectangles' indices in memory (empty unless merged).
    std::vector<uint32_t> m_MergedIndices;
    std::vector<IDirect3DVertexBuffer9*> m_VBs;
    IDirect3DIndexBuffer9* m_pIB = nullptr;
    REF<k3d::_Texture> m_Textures[2];
    int m_nRectWidth = 19;
    int m_nRectHeight = 19;
    int m_nRectCount = 1000;
    bool m_bUpdateVB = false;
    bool m_bDrawUp = false;
    bool m_bCrossTex = false;
    bool m_bMerge = false;
    // Whether the layout was made merged.
    bool m_bMergedLayout = false;
    bool m_bMergedBuffers = false;
};
