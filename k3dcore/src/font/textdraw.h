#pragma once
// What the screen, world and queued text share: the three state set-ups,
// the technique of an effect, the batches in the vertex buffer and in the
// vertex array, clipping, and the walk that lays a text out.
#include <cstdint>
#include <cstring>

#include "k3ddevice.h"
#include "k3dfontrender.h"
#include "k3dshader.h"
#include "k3dtechnique.h"

namespace k3d::textdraw
{
enum class Setup
{
    Screen,       // screen text in one colour: the texture factor
    ScreenColour, // screen labels, colour per vertex
    World,        // world text: the texture factor
};

// Records the set-up's states (K3TEXT_NOSTATES is the caller's test).
void SetStates(_Device* device, Setup setup, uint32_t flags, _Texture* texture, IDirect3DVertexBuffer9* vb);

// With K3TEXT_EFFECT: the technique of the effect's variant for the model
// type, null when the effect, its compiled variant or the technique is
// missing (the text is then drawn plainly).
_Technique* FindTechnique(_Device* device, uint32_t flags, uint32_t effect, uint32_t technique,
                          E_MODEL_TYPE type);

// A restore hold for the scope: what the call set stays in force across
// its batches and falls back at the next draw after it.
class Hold
{
public:
    explicit Hold(_Device* device) : m_scope(_Device::BeginAutoRestore(device)) {}
    ~Hold() { _Device::EndAutoRestore(m_scope); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    _AutoRestoreScope m_scope;
};

// The vertices of a batch, drawn through the technique's passes (or
// plainly without one).
class Batch
{
public:
    Batch(_Device* device, _Technique* technique, UINT stride)
        : m_pDevice(device), m_pTechnique(technique), m_nStride(stride)
    {
    }
    // Room for the next vertex.
    unsigned char* Next() const { return m_pData + size_t(m_nCount) * m_nStride; }
    void Added(UINT vertices) { m_nCount += vertices; }
    bool Full() const { return m_nCount > kTextBatchVertices; }
    UINT Count() const { return m_nCount; }

protected:
    // Draws the vertices written (none: the device drops the states queued
    // for the draw, as any empty draw does).
    template <class Draw> void DrawWritten(Draw draw)
    {
        const UINT primitives = m_nCount / 3;
        m_nCount = 0;
        if (!primitives || !m_pTechnique)
        {
            draw(primitives);
            return;
        }
        const UINT passes = m_pTechnique->Begin(m_pDevice, 0);
        for (UINT i = 0; i < passes; ++i)
        {
            m_pTechnique->m_pEffect->BeginPass(i);
            draw(primitives);
            m_pTechnique->m_pEffect->EndPass();
        }
        if (passes)
            m_pTechnique->End(m_pDevice);
    }

    _Device* m_pDevice;
    _Technique* m_pTechnique;
    UINT m_nStride;
    unsigned char* m_pData = nullptr;
    UINT m_nCount = 0;
};

// A batch in the renderer's dynamic vertex buffer, locked whole with
// discard; drawn from stream 0.
class BufferBatch : public Batch
{
public:
    BufferBatch(_Device* device, _Technique* technique, IDirect3DVertexBuffer9* vb, UINT stride)
        : Batch(device, technique, stride), m_pVB(vb)
    {
    }
    ~BufferBatch()
    {
        if (m_pData)
            m_pVB->Unlock();
    }
    bool Lock();
    // Unlocks, draws and locks again: false when the new lock fails.
    bool Flush();
    // Unlocks and draws what is left.
    void Finish();

private:
    void Draw();
    IDirect3DVertexBuffer9* m_pVB;
};

// A batch in the renderer's vertex array, drawn from memory.
class ArrayBatch : public Batch
{
public:
    ArrayBatch(_Device* device, _Technique* technique, unsigned char* array, UINT stride)
        : Batch(device, technique, stride)
    {
        m_pData = array;
    }
    bool Flush()
    {
        Draw();
        return true;
    }
    void Finish() { Draw(); }

private:
    void Draw();
};

// The rectangle K3TEXT_CLIP cuts to, and a glyph's quad and texture
// region.
struct Rect
{
    float left, top, right, bottom;
};
// Cuts the quad to the rectangle, moving the texture coordinates in
// proportion; false when nothing of it is left.
bool ClipGlyph(const Rect& clip, Rect& quad, Rect& uv);

// Screen quads: bottom-left, top-left, bottom-right, top-right,
// bottom-right, top-left, each corner half a pixel up and left.
void WriteScreenQuad(K3TextVertex2D* v, const Rect& quad, const Rect& uv, float z);
void WriteScreenQuad(K3TextVertex2DColor* v, const Rect& quad, const Rect& uv, float z, uint32_t colour);
// World quads in the plane z = 0 from (quad.left, quad.top) up to
// (quad.right, quad.bottom) (the larger y): lower-left, upper-left,
// lower-right, upper-right, lower-right, upper-left; the glyph's top at
// the larger y.
void WriteWorldQuad(K3TextVertex3D* v, const Rect& quad, const Rect& uv);

// The texture region of the cell: its advance wide, a cell high.
template <class T> Rect CellRegion(const K3_FontT<T>& font, const K3FontCatchStruct& cell)
{
    const float w = float(font.get_TexWidth()), h = float(font.get_TexHeight());
    return Rect{cell.x / w, cell.y / h, (cell.x + cell.fAdvance) / w,
                (cell.y + float(font.get_CellHeight())) / h};
}

// How the pen moves, in the units of the text's space.
struct Pen
{
    float scale;   // a pixel of advance
    float line;    // "\n" adds it to y
    float tab;     // "\t" adds it to x
    float average; // the average character width (fixed pitch)
};

// Walks the text from (x, y): lines and tabs move the pen; each character
// is loaded into the font's cache and given to glyph(cell, x, y, width)
// (false ends the walk), then the pen advances. room() runs first when the
// load would evict cached glyphs (false ends the walk).
template <class T, class Room, class Glyph>
void LayOut(K3_FontT<T>& font, const T* text, int length, uint32_t flags, float x, float y, const Pen& pen,
            Room room, Glyph glyph)
{
    if (!text)
        return;
    const T* end = length >= 0 ? text + length : nullptr;
    const float startX = x;
    for (const T* p = text; (!end || p < end) && *p;)
    {
        if (*p == '\n')
        {
            y += pen.line;
            x = startX;
            ++p;
            continue;
        }
        if (*p == '\t')
        {
            x += pen.tab;
            ++p;
            continue;
        }
        if (font.WouldEvict(p, end) && !room())
            return;
        K3FontCatchStruct* cell = nullptr;
        const T* next = font.LoadChar(p, cell, end);
        const float advance = cell ? cell->fAdvance : 0.0f;
        if (cell && !glyph(*cell, x, y, advance * pen.scale))
            return;
        if (flags & K3TEXT_FIXEDPITCH)
        {
            bool wide;
            if constexpr (sizeof(T) == 1)
                wide = next - p == 2;
            else
                wide = uint16_t(*p) >= 0x80;
            x += wide ? 2.0f * pen.average : pen.average;
        }
        else
            x += advance * pen.scale;
        p = next;
    }
}

// A text in pixel units from (x, y) into the buffer, then what is left of
// the batch drawn: write(vertices, quad, uv) writes one glyph's six and
// answers whether it wrote them (a quad clipped away writes none). false
// when the buffer could not be locked again; what was drawn stays.
template <class T, class Write>
bool LayOutInBuffer(K3_FontT<T>& font, const T* text, int length, uint32_t flags, float x, float y,
                    float scaleX, float scaleY, BufferBatch& batch, Write write)
{
    const float h = float(font.get_CellHeight()) * scaleY;
    const Pen pen{scaleX, h, float(font.get_TabWidth()) * scaleX, float(font.get_AveCharWidth()) * scaleX};
    bool locked = true;
    LayOut(
        font, text, length, flags, x, y, pen, [&] { return locked = batch.Flush(); },
        [&](const K3FontCatchStruct& cell, float px, float py, float width)
        {
            if (!write(batch.Next(), Rect{px, py, px + width, py + h}, CellRegion(font, cell)))
                return true;
            batch.Added(6);
            return !batch.Full() || (locked = batch.Flush());
        });
    if (locked)
        batch.Finish();
    return locked;
}

// The one character of a labelled item and where it ends; null for "\n",
// "\t" and an empty item, which are skipped.
template <class T> const T* ItemText(const K3FontText& item, T (&buffer)[4 / sizeof(T)], const T** end)
{
    std::memcpy(buffer, item.text, sizeof item.text);
    *end = buffer + 4 / sizeof(T);
    if (buffer[0] == 0 || buffer[0] == '\n' || buffer[0] == '\t')
        return nullptr;
    return buffer;
}

// Labelled items, each at its own place, clipped with K3TEXT_CLIP, then
// what is left of the batch drawn; write(vertices, quad, uv, item) writes
// one glyph's six. false when the buffer cannot be locked again.
template <class T, class B, class Write>
bool LayOutItems(K3_FontT<T>& font, const K3FontText* items, int count, float scaleX, float scaleY,
                 uint32_t flags, const Rect& clip, B& batch, Write write)
{
    const float h = float(font.get_CellHeight()) * scaleY;
    for (int i = 0; items && i < count; ++i)
    {
        T chars[4 / sizeof(T)];
        const T* end;
        const T* p = ItemText(items[i], chars, &end);
        if (!p)
            continue;
        if (font.WouldEvict(p, end) && !batch.Flush())
            return false;
        K3FontCatchStruct* cell = nullptr;
        font.LoadChar(p, cell, end);
        if (!cell)
            continue;
        Rect quad{items[i].x, items[i].y, items[i].x + cell->fAdvance * scaleX, items[i].y + h};
        Rect uv = CellRegion(font, *cell);
        if ((flags & K3TEXT_CLIP) && !ClipGlyph(clip, quad, uv))
            continue;
        write(batch.Next(), quad, uv, items[i]);
        batch.Added(6);
        if (batch.Full() && !batch.Flush())
            return false;
    }
    batch.Finish();
    return true;
}

// The frame of the operations that draw from the vertex buffer: 0 without
// a font, buffer or device; the set-up's states unless K3TEXT_NOSTATES; 1
// with K3TEXT_STATESONLY; lockFailed when the first lock fails; otherwise,
// within a restore hold and with the colour as texture factor,
// body(font, batch) gives the result.
template <class T, class Body>
int InBuffer(K3_FontRenderT<T>& render, Setup setup, uint32_t colour, uint32_t flags, int lockFailed,
             Body body)
{
    _Device* device = render.GetDevice();
    K3_FontT<T>* font = render.get_Font();
    IDirect3DVertexBuffer9* vb = render.GetVertexBuffer();
    if (!font || !vb || !device)
        return 0;
    if (!(flags & K3TEXT_NOSTATES))
        SetStates(device, setup, flags, font->GetTexture(), vb);
    if (flags & K3TEXT_STATESONLY)
        return 1;
    BufferBatch batch(device,
                      FindTechnique(device, flags, render.get_EffectIndex(), render.get_TechniqueIndex(),
                                    MODEL_TYPE_NORMAL),
                      vb, setup == Setup::World ? sizeof(K3TextVertex3D) : sizeof(K3TextVertex2D));
    if (!batch.Lock())
        return lockFailed;
    Hold hold(device);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
    return body(*font, batch);
}

// The same for the operations that draw from the vertex array (no lock);
// the model type picks the effect's variant.
template <class T, class Body>
int InArray(K3_FontRenderT<T>& render, Setup setup, E_MODEL_TYPE type, uint32_t flags, Body body)
{
    _Device* device = render.GetDevice();
    K3_FontT<T>* font = render.get_Font();
    if (!font || !device || !render.GetVertexArray())
        return 0;
    if (!(flags & K3TEXT_NOSTATES))
        SetStates(device, setup, flags, font->GetTexture(), render.GetVertexBuffer());
    if (flags & K3TEXT_STATESONLY)
        return 1;
    Hold hold(device);
    ArrayBatch batch(
        device, FindTechnique(device, flags, render.get_EffectIndex(), render.get_TechniqueIndex(), type),
        render.GetVertexArray(),
        setup == Setup::World ? sizeof(K3TextVertex3D) : sizeof(K3TextVertex2DColor));
    return body(*device, *font, batch);
}
} // namespace k3d::textdraw
