#pragma once
// The engine's text renderers: text drawn as one textured quad per
// character, each quad mapping the character's cell of the font's glyph
// texture. The texture gives only the coverage (alpha); the colour comes
// from the texture factor, or from the vertices for labels coloured one by
// one.
//
// Where text goes:
// - on the screen, in pixels of the render target (RenderTextScaled: a
//   text at a position, or labelled characters each at its own place);
// - in the world, through the current world, view and projection
//   transforms: flat in the plane z = 0 in units scaled like pixels
//   (RenderZZTextScaled), in the unit space of the world matrix where one
//   line is one unit high (Render3DText), or facing the camera at a point
//   (Render3DBillboardText);
// - queued as an atom of the device's current render pipe and drawn in its
//   alpha pass (Pipe3DText, Pipe3DBillboardText, Pipe2DTextScaled), with
//   the renderer's font and effect of the moment the text was queued.
//
// Layout: "\n" starts the next line (one line height further down the
// screen, or toward +y in the world) at the starting x; "\t" moves the pen
// by the font's tab width (no tab columns); any other character draws its
// cell and moves the pen by its advance, or with K3TEXT_FIXEDPITCH by the
// average character width (twice that for a double-byte character or a
// UTF-16 unit of 0x80 or above). A text ends at its length (negative: at
// the NUL) or at a NUL; a lead byte that ends it stands alone.
//
// States: each call records its render, stage and sampler states in the
// device's state blocks and draws within a restore hold, so everything it
// set falls back to the engine defaults at the next draw after it.
//
// Batches: at 200 glyphs the vertices are drawn and the batch starts anew.
// A glyph that would make the font evict cached glyphs first ends the
// batch, so that no quad already written maps a cell given to another
// character.
//
// One implementation serves both character types, as the fonts do:
// qfx_singlebyte::K3_FontRenderX (GBK in char) and
// qfx_unicode::K3_FontRenderX (UTF-16 in char16_t); the device makes one of
// each. Rendering thread only.
#include <cstdint>

#include "k3dfont.h"
#include "k3dpipe.h"
#include "k3matrix.h"
#include "k3vector.h"
#include "model/pipeentry.h"

namespace k3d
{
inline constexpr uint64_t IID_FontRenderA = qfxMakeId(0x94506A84, 0x43A766C3);
inline constexpr uint64_t IID_FontRenderW = qfxMakeId(0xD47ECD16, 0x43A766D6);

// The flags every text operation takes last.
inline constexpr uint32_t K3TEXT_CENTER = 0x1;      // centre on the origin (world text)
inline constexpr uint32_t K3TEXT_NOCULL = 0x2;      // no back-face culling (world text)
inline constexpr uint32_t K3TEXT_KEEPDEPTH = 0x4;   // leave the depth states alone
inline constexpr uint32_t K3TEXT_LINEAR = 0x8;      // linear filtering, else point
inline constexpr uint32_t K3TEXT_NOSTATES = 0x10;   // the caller has set every state
inline constexpr uint32_t K3TEXT_STATESONLY = 0x20; // set the states, draw nothing
inline constexpr uint32_t K3TEXT_FIXEDPITCH = 0x40; // advance by the average width
inline constexpr uint32_t K3TEXT_CLIP = 0x100;      // clip to the clip rectangle (screen text)
inline constexpr uint32_t K3TEXT_EFFECT = 0x200;    // draw through the renderer's effect

// The vertex formats.
inline constexpr DWORD K3TEXT_FVF_2D = D3DFVF_XYZRHW | D3DFVF_TEX1;                       // 0x104
inline constexpr DWORD K3TEXT_FVF_2DCOLOR = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x144
inline constexpr DWORD K3TEXT_FVF_3D = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;          // 0x112

struct K3TextVertex2D
{
    float x, y, z, rhw, u, v;
};
struct K3TextVertex2DColor
{
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
struct K3TextVertex3D
{
    float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(K3TextVertex2D) == 24 && sizeof(K3TextVertex2DColor) == 28 &&
              sizeof(K3TextVertex3D) == 32);

// One labelled character: its top-left corner in pixels, its depth, its
// colour (A8R8G8B8) and the character, NUL-padded (one GBK character, or
// one UTF-16 unit in the first two bytes).
struct K3FontText
{
    float x, y, z;
    uint32_t colour;
    char text[4];
};

// The vertex buffer's and the vertex array's bytes: 1200 vertices of the
// largest format.
inline constexpr UINT kTextBufferBytes = 38400;
// A batch is drawn once more than this many vertices are written.
inline constexpr UINT kTextBatchVertices = 1194;

// Records the stage-0 filters in the device's sampler block.
K3DCORE_API void _HlpSetFilter(_Device* device, DWORD magFilter, DWORD minFilter, DWORD mipFilter);

template <class T> class K3_TextAtomT;

template <class T> class K3DCORE_API K3_FontRenderT : public ResChain
{
public:
    using XCHAR = T;
    using Font = K3_FontT<T>;
    using DrawTextEntry = int (*)(K3_FontRenderT* render, float x, float y, uint32_t colour, const T* text,
                                  int length, uint32_t flags);
    using DrawTextScaledEntry = int (*)(K3_FontRenderT* render, float x, float y, float scaleX, float scaleY,
                                        uint32_t colour, const T* text, int length, uint32_t flags);

    // Joins the device's chain; no font, no vertex buffer yet.
    explicit K3_FontRenderT(_Device* device, VIUnknown* outer = nullptr);
    // FinalCleanup; the vertex array goes.
    ~K3_FontRenderT() override;

    // The font's RestoreObjects first; then the renderer holds the font
    // (counted). The font passed in.
    Font* set_Font(Font* font);
    Font* get_Font() const { return m_pFont.get(); }

    // A new dynamic vertex buffer, then the font's RestoreObjects; 0 when
    // the buffer cannot be made.
    int RestoreObjects() override;
    // The vertex buffer goes; the font is told. 1.
    int InvalidateObjects() override;
    int DeleteObjects() override;
    // Leaves the chain; the vertex buffer and the font go. 1.
    int FinalCleanup() override;

    // ---- screen text (pixels) ----
    // The text with its top-left corner at (x, y), depth z (rhw 1 - z).
    // 0 without a font or vertex buffer, or when the buffer cannot be
    // locked; 1 otherwise.
    int RenderTextScaled(float x, float y, float z, float scaleX, float scaleY, uint32_t colour,
                         const T* text, int length, uint32_t flags);
    // count labelled characters, all in the colour given.
    int RenderTextScaled(const K3FontText* items, int count, float scaleX, float scaleY, uint32_t colour,
                         uint32_t flags);
    // count labelled characters, each in its own colour; 1 and nothing
    // drawn while the screen-label switch (dbgShow2DText) is off.
    int RenderTextScaled(const K3FontText* items, int count, float scaleX, float scaleY, uint32_t flags);

    // ---- world text ----
    // Flat text in the plane z = 0 from (x, y), a pixel being scaleX by
    // scaleY units. 0 without a font or vertex buffer; 1 otherwise (also
    // when the buffer cannot be locked).
    int RenderZZTextScaled(float x, float y, float scaleX, float scaleY, uint32_t colour, const T* text,
                           int length, uint32_t flags);
    // Text in the unit space of the world matrix, one line height a unit,
    // from the origin or (K3TEXT_CENTER) centred on it. 1 and nothing drawn
    // while the 3D-text switch (dbgShow3DText) is off; 0 without a font.
    int Render3DText(uint32_t colour, const T* text, int length, uint32_t flags);
    // Render3DText facing the camera at (x, y, z), scaled; the world matrix
    // stays the billboard's. 1.
    int Render3DBillboardText(float x, float y, float z, float scaleX, float scaleY, uint32_t colour,
                              const T* text, int length, uint32_t flags);

    // ---- queued text (the device's current render pipe) ----
    // Each queues a copy of the text; a length of 0 queues nothing. 1; also
    // when nothing could be queued (no pipe, no atom: traced).
    int Pipe3DText(_Device* device, const K3Matrix4& world, uint32_t colour, const T* text, int length,
                   uint32_t flags);
    int Pipe3DBillboardText(_Device* device, const K3Vector3& position, float scaleX, float scaleY,
                            uint32_t colour, const T* text, int length, uint32_t flags);
    int Pipe2DTextScaled(_Device* device, const K3Vector3& position, float scaleX, float scaleY,
                         uint32_t colour, const T* text, int length, uint32_t flags);

    // ---- settings ----
    // The rectangle K3TEXT_CLIP cuts to; by default it cuts off what lies
    // left of or above the origin.
    void set_ClipRect(float left, float top, float right, float bottom);
    void get_ClipRect(float* left, float* top, float* right, float* bottom) const;
    // The effect (an index of the device's effect manager) and its
    // technique that K3TEXT_EFFECT draws with.
    void set_EffectIndex(uint32_t effect) { m_nEffect = effect; }
    void set_TechniqueIndex(uint32_t technique) { m_nTechnique = technique; }
    uint32_t get_EffectIndex() const { return m_nEffect; }
    uint32_t get_TechniqueIndex() const { return m_nTechnique; }
    IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_pVB; }
    unsigned char* GetVertexArray() const { return m_pVertexArray; }

    // The draw entries: _HlpDrawText and _HlpDrawTextScaled.
    DrawTextEntry m_pfnDrawText;
    DrawTextScaledEntry m_pfnDrawTextScaled;

protected:
    friend class K3_TextAtomT<T>;
    // Queues an atom made by make (on a new atom of the pool); 1.
    template <class Make> int Queue(_Device* device, const T* text, int length, uint32_t flags, Make make);
    void ReleaseVB();

    REF<Font> m_pFont;
    IDirect3DVertexBuffer9* m_pVB = nullptr; // counted
    unsigned char* m_pVertexArray = nullptr; // kTextBufferBytes, the engine allocator's
    float m_fClipLeft;
    float m_fClipTop;
    float m_fClipRight;
    float m_fClipBottom;
    uint32_t m_nEffect = 0;
    uint32_t m_nTechnique = 0;
};

// The text at (x, y) with scale 1, and with the scales given.
template <class T>
int _HlpDrawText(K3_FontRenderT<T>* render, float x, float y, uint32_t colour, const T* text, int length,
                 uint32_t flags);
template <class T>
int _HlpDrawTextScaled(K3_FontRenderT<T>* render, float x, float y, float scaleX, float scaleY,
                       uint32_t colour, const T* text, int length, uint32_t flags);

// A text job in the render pipe: alpha pass (key 0x80000007), sorted by its
// distance from the camera. It holds the renderer and the font it was
// queued with, and draws through that renderer with that font (which stays
// the renderer's afterwards). Its memory comes from its class's pool.
template <class T> class K3DCORE_API K3_TextAtomT : public _RenderAtom
{
public:
    using Render = K3_FontRenderT<T>;
    using Font = K3_FontT<T>;
    using String = qfx::XStringT<T>;

    static constexpr DWORD kKey = 0x80000007;

    // Blocks of the pool; null when it cannot grow (new then yields null).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    K3_TextAtomT(Render* render, Font* font);
    ~K3_TextAtomT() override;

    // Answers nothing.
    int QueryInterface(uint64_t iid, void** out) override;
    void DrawEx(_Device* device, _RenderPipe* pipe, DWORD a, DWORD b) override;
    void Draw(_Device* device, _RenderPipe* pipe) override;

    REF<Font> m_pFont;
    REF<Render> m_pRender;
    // The world matrix of world text; of screen text _11 and _22 are the
    // scales and _41, _42, _43 the position.
    K3Matrix4 m_Matrix;
    uint32_t m_dwColour = 0;
    String m_strText;
    uint32_t m_dwFlags = 0;
    int m_bScreen = 0;
    uint32_t m_nEffect = 0;
    uint32_t m_nTechnique = 0;

    // The pool of the class: the blocks of every atom of this character
    // type.
    static _FixedSizePool s_Pool;

private:
    void DrawAtom(_Device* device);
};

extern template class K3_FontRenderT<char>;
extern template class K3_FontRenderT<char16_t>;
extern template class K3_TextAtomT<char>;
extern template class K3_TextAtomT<char16_t>;
} // namespace k3d

namespace qfx_singlebyte
{
using K3_FontRenderX = k3d::K3_FontRenderT<char>;
using K3_TextAtomX = k3d::K3_TextAtomT<char>;
using k3d::_HlpDrawText;
using k3d::_HlpDrawTextScaled;
} // namespace qfx_singlebyte
namespace qfx_unicode
{
using K3_FontRenderX = k3d::K3_FontRenderT<char16_t>;
using K3_TextAtomX = k3d::K3_TextAtomT<char16_t>;
using k3d::_HlpDrawText;
using k3d::_HlpDrawTextScaled;
} // namespace qfx_unicode

namespace k3d
{
// The renderers the device makes: counted (a new one holds one reference,
// with an outer object its counts go there).
class K3DCORE_API _FontRenderA : public qfx_singlebyte::K3_FontRenderX
{
public:
    explicit _FontRenderA(_Device* device, VIUnknown* outer = nullptr);
    ~_FontRenderA() override;
    // The null id and IID_FontRenderA answer the renderer itself.
    int QueryInterface(uint64_t iid, void** out) override;
};

class K3DCORE_API _FontRenderW : public qfx_unicode::K3_FontRenderX
{
public:
    explicit _FontRenderW(_Device* device, VIUnknown* outer = nullptr);
    ~_FontRenderW() override;
    int QueryInterface(uint64_t iid, void** out) override;
};
} // namespace k3d
