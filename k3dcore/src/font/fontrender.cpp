// The text renderer, written once for both character types: the object and
// its device resources, the state set-ups and batches every text operation
// shares, and the screen text; then the two counted leaf classes.
#include <algorithm>
#include <cfloat>

#include "font/textdraw.h"
#include "k3dconfig.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"

namespace k3d
{
// The three filters apply to sampler stage 0, the stage to which SetStates binds the font texture.
// They go through the state manager's sampler cache instead of straight to the D3D device.
void _HlpSetFilter(_Device* device, DWORD magFilter, DWORD minFilter, DWORD mipFilter)
{
    _StateMgr::SampleState& samplers = device->GetStateMgr()->m_SampleState;
    samplers.Set(0, D3DSAMP_MAGFILTER, magFilter);
    samplers.Set(0, D3DSAMP_MINFILTER, minFilter);
    samplers.Set(0, D3DSAMP_MIPFILTER, mipFilter);
}

namespace textdraw
{
// Sets the states in a fixed order of groups: blending and filter, fixed-function stage, depth,
// culling, vertex format, texture, stream. InBuffer and InArray call it before opening their
// restore hold, and skip it with K3TEXT_NOSTATES, in which case the caller must have set matching
// states.
void SetStates(_Device* device, Setup setup, uint32_t flags, _Texture* texture, IDirect3DVertexBuffer9* vb)
{
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    if (flags & K3TEXT_LINEAR)
        _HlpSetFilter(device, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    else
        _HlpSetFilter(device, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    // Screen text in one colour keeps the fixed-function stage also under
    // an effect; the others leave it to the effect's passes.
    if (setup == Setup::Screen || !(flags & K3TEXT_EFFECT))
    {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // The texture gives the coverage only.
        const DWORD colour = setup == Setup::ScreenColour ? D3DTA_DIFFUSE : D3DTA_TFACTOR;
        _StateMgr::TextStageState& stages = device->GetStateMgr()->m_TextStageState;
        // Colour is taken whole from the factor or the vertex, while alpha is texture alpha times
        // colour alpha. A texel of alpha 0.5 under a colour of alpha 0.5 therefore blends at 0.25,
        // so glyph edges stay smooth in text that is itself translucent.
        stages.Set(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        stages.Set(0, D3DTSS_COLORARG1, colour);
        stages.Set(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        stages.Set(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        stages.Set(0, D3DTSS_ALPHAARG2, colour);
        device->set_VertexShader(nullptr);
        device->set_PixelShader(nullptr);
    }
    // With K3TEXT_KEEPDEPTH both depth states stay as the caller left them. Without it the depth
    // test goes off for every set-up, but the write flag is touched for screen text only.
    if (!(flags & K3TEXT_KEEPDEPTH))
    {
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        if (setup != Setup::World)
            device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    }
    if (setup == Setup::World && (flags & K3TEXT_NOCULL))
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->set_FVF(setup == Setup::Screen         ? K3TEXT_FVF_2D
                    : setup == Setup::ScreenColour ? K3TEXT_FVF_2DCOLOR
                                                   : K3TEXT_FVF_3D);
    device->set_Texture(0, texture);
    // Only this set-up binds the stream here, which serves callers that ask for the states alone.
    // Coloured labels are drawn from memory and need no stream.
    if (setup == Setup::Screen)
        device->GetD3DDevice()->SetStreamSource(0, vb, 0, sizeof(K3TextVertex2D));
}

// A null answer is not an error: Batch::DrawWritten then issues one plain draw instead of looping
// over passes.
_Technique* FindTechnique(_Device* device, uint32_t flags, uint32_t effect, uint32_t technique,
                          E_MODEL_TYPE type)
{
    if (!(flags & K3TEXT_EFFECT) || !device->GetShaderMgr())
        return nullptr;
    _Shader* shader = device->GetShaderMgr()->GetServer(type, MODEL_FLAG_NONE, 0, effect, 0);
    if (!shader || !shader->m_pEffect)
        return nullptr;
    return shader->get_Technique(technique);
}

// A size of 0 locks the whole buffer. The discard flag lets the driver hand out fresh memory while
// the GPU may still be reading the previous batch, so old contents are lost and every batch must
// be written from the front.
bool BufferBatch::Lock()
{
    void* data = nullptr;
    if (FAILED(m_pVB->Lock(0, 0, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK)) || !data)
    {
        // Null marks the buffer as not locked; Draw and the destructor test it before they unlock.
        m_pData = nullptr;
        return false;
    }
    m_pData = static_cast<unsigned char*>(data);
    return true;
}

void BufferBatch::Draw()
{
    if (m_pData)
    {
        // The buffer must be unlocked before it is drawn from. Clearing the pointer afterwards
        // keeps the destructor from unlocking a second time.
        m_pVB->Unlock();
        m_pData = nullptr;
    }
    // The buffer is bound here, not only by the screen set-up: the world
    // set-up binds no stream, and a caller that set the states itself
    // cannot bind this buffer.
    m_pDevice->GetD3DDevice()->SetStreamSource(0, m_pVB, 0, m_nStride);
    DrawWritten([this](UINT primitives) { m_pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, primitives, 0); });
}

// DrawWritten has set the vertex count back to 0, so after a successful lock Next() points at the
// start of the buffer again. After a false answer there is no memory behind Next(), and the caller
// must stop writing.
bool BufferBatch::Flush()
{
    Draw();
    return Lock();
}

// Does not lock again, so nothing may be added to the batch afterwards.
void BufferBatch::Finish()
{
    Draw();
}

// Unlike the buffer version this leaves m_pData set: the array stays in place, and the next batch
// overwrites it from its start.
void ArrayBatch::Draw()
{
    DrawWritten([this](UINT primitives)
                { m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, primitives, m_pData, m_nStride); });
}

bool ClipGlyph(const Rect& clip, Rect& quad, Rect& uv)
{
    // The uncut quad is kept because both texture edges are measured against it after quad has
    // been overwritten.
    const Rect old = quad;
    quad.left = std::max(old.left, clip.left);
    quad.top = std::max(old.top, clip.top);
    quad.right = std::min(old.right, clip.right);
    quad.bottom = std::min(old.bottom, clip.bottom);
    const float width = old.right - old.left, height = old.bottom - old.top;
    const Rect oldUV = uv;
    if (width != 0.0f)
    {
        // For a quad from x 10 to 30 with u from 0.2 to 0.4, a clip edge at 15 cuts 5 of 20
        // pixels, so u starts at 0.2 + 0.25 * 0.2 = 0.25. The right edge is also measured from the
        // old left edge.
        uv.left = oldUV.left + (quad.left - old.left) / width * (oldUV.right - oldUV.left);
        uv.right = oldUV.left + (quad.right - old.left) / width * (oldUV.right - oldUV.left);
    }
    else
        uv.left = uv.right = oldUV.left;
    if (height != 0.0f)
    {
        uv.top = oldUV.top + (quad.top - old.top) / height * (oldUV.bottom - oldUV.top);
        uv.bottom = oldUV.top + (quad.bottom - old.top) / height * (oldUV.bottom - oldUV.top);
    }
    else
        uv.top = uv.bottom = oldUV.top;
    // A quad wholly outside the rectangle comes out with its edges crossed or touching and is
    // refused here; its texture coordinates are then meaningless. Quads of zero or negative size,
    // as a negative scale gives, are refused too.
    return quad.right > quad.left && quad.bottom > quad.top;
}

void WriteScreenQuad(K3TextVertex2D* v, const Rect& q, const Rect& uv, float z)
{
    // Direct3D 9 puts pixel centres at whole coordinates. Moving a corner from 10 to 9.5 makes
    // texels fall exactly on pixels, which keeps unscaled text sharp.
    const float l = q.left - 0.5f, t = q.top - 0.5f, r = q.right - 0.5f, b = q.bottom - 0.5f;
    // All four corners share one rhw, so the texture is interpolated linearly across the quad. A z
    // of 0 gives 1, a z of 0.25 gives 0.75.
    const float rhw = 1.0f - z;
    const K3TextVertex2D bl{l, b, z, rhw, uv.left, uv.bottom}, tl{l, t, z, rhw, uv.left, uv.top},
        br{r, b, z, rhw, uv.right, uv.bottom}, tr{r, t, z, rhw, uv.right, uv.top};
    // Both triangles run clockwise on the screen, so the default counter-clockwise culling keeps
    // them.
    v[0] = bl, v[1] = tl, v[2] = br, v[3] = tr, v[4] = br, v[5] = tl;
}

// Same geometry as the one-colour version, with the colour between rhw and the texture
// coordinates, where a Direct3D vertex format expects the diffuse colour.
void WriteScreenQuad(K3TextVertex2DColor* v, const Rect& q, const Rect& uv, float z, uint32_t colour)
{
    const float l = q.left - 0.5f, t = q.top - 0.5f, r = q.right - 0.5f, b = q.bottom - 0.5f;
    const float rhw = 1.0f - z;
    const K3TextVertex2DColor bl{l, b, z, rhw, colour, uv.left, uv.bottom},
        tl{l, t, z, rhw, colour, uv.left, uv.top}, br{r, b, z, rhw, colour, uv.right, uv.bottom},
        tr{r, t, z, rhw, colour, uv.right, uv.top};
    v[0] = bl, v[1] = tl, v[2] = br, v[3] = tr, v[4] = br, v[5] = tl;
}

// Here y grows upwards, so q.top is the smaller y and takes uv.bottom. Swapping the two would turn
// the glyphs upside down. No half-pixel shift is applied, because these positions still pass
// through the world matrix.
void WriteWorldQuad(K3TextVertex3D* v, const Rect& q, const Rect& uv)
{
    const K3TextVertex3D ll{q.left, q.top, 0, 0, 0, -1, uv.left, uv.bottom},
        ul{q.left, q.bottom, 0, 0, 0, -1, uv.left, uv.top},
        lr{q.right, q.top, 0, 0, 0, -1, uv.right, uv.bottom},
        ur{q.right, q.bottom, 0, 0, 0, -1, uv.right, uv.top};
    v[0] = ll, v[1] = ul, v[2] = lr, v[3] = ur, v[4] = lr, v[5] = ul;
}
} // namespace textdraw

using namespace textdraw;

// ---- the object ----

template <class T>
K3_FontRenderT<T>::K3_FontRenderT(_Device* device, VIUnknown* outer)
    : ResChain(device, outer), m_pfnDrawText(&_HlpDrawText<T>), m_pfnDrawTextScaled(&_HlpDrawTextScaled<T>),
      m_fClipLeft(FLT_MIN), m_fClipTop(FLT_MIN), m_fClipRight(FLT_MAX), m_fClipBottom(FLT_MAX)
{
    // The array has the same size as the vertex buffer but is plain memory, so it survives a
    // device reset and lives until the destructor. InArray answers 0 if it is null.
    m_pVertexArray =
        static_cast<unsigned char*>(_EngineAlloc(kTextBufferBytes, __FILE__, __LINE__, __func__));
}

template <class T> K3_FontRenderT<T>::~K3_FontRenderT()
{
    // The qualified name calls this class's own version without virtual dispatch.
    K3_FontRenderT::FinalCleanup();
    _EngineFree(m_pVertexArray, __FILE__, __LINE__, __func__);
}

// The font's device objects are restored on every call, even when the font is already the current
// one. Null is accepted and leaves the renderer without a font, after which the drawing calls
// answer 0.
template <class T> typename K3_FontRenderT<T>::Font* K3_FontRenderT<T>::set_Font(Font* font)
{
    if (font)
        font->RestoreObjects();
    if (font != m_pFont.get())
        m_pFont = font;
    return font;
}

// The rectangle has an effect only with K3TEXT_CLIP, and the order of the edges is not checked:
// with left at or beyond right, every glyph is clipped away.
template <class T> void K3_FontRenderT<T>::set_ClipRect(float left, float top, float right, float bottom)
{
    m_fClipLeft = left;
    m_fClipTop = top;
    m_fClipRight = right;
    m_fClipBottom = bottom;
}

// A null pointer skips that edge.
template <class T>
void K3_FontRenderT<T>::get_ClipRect(float* left, float* top, float* right, float* bottom) const
{
    if (left)
        *left = m_fClipLeft;
    if (top)
        *top = m_fClipTop;
    if (right)
        *right = m_fClipRight;
    if (bottom)
        *bottom = m_fClipBottom;
}

// ---- device resources ----

template <class T> void K3_FontRenderT<T>::ReleaseVB()
{
    // Clearing the pointer makes repeated calls harmless and makes InBuffer answer 0 until
    // RestoreObjects has created a new buffer.
    if (m_pVB)
        m_pVB->Release();
    m_pVB = nullptr;
}

template <class T> int K3_FontRenderT<T>::RestoreObjects()
{
    // Releasing first keeps a repeated restore from leaking the old buffer.
    ReleaseVB();
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    // The format is 0 because screen and world vertices share this buffer with different strides.
    // Dynamic usage is what permits the discard lock in BufferBatch::Lock. On failure the font is
    // not restored either.
    if (!d3d || FAILED(d3d->CreateVertexBuffer(kTextBufferBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                               D3DPOOL_DEFAULT, &m_pVB, nullptr)))
    {
        m_pVB = nullptr;
        return 0;
    }
    if (m_pFont)
        m_pFont->RestoreObjects();
    return 1;
}

// A buffer in the default pool must be released before the device can be reset; RestoreObjects
// creates it again afterwards.
template <class T> int K3_FontRenderT<T>::InvalidateObjects()
{
    ReleaseVB();
    if (m_pFont)
        m_pFont->InvalidateObjects();
    return 1;
}

template <class T> int K3_FontRenderT<T>::DeleteObjects()
{
    ReleaseVB();
    if (m_pFont)
        m_pFont->DeleteObjects();
    return 1;
}

// Goes further than DeleteObjects by letting go of the font, so a later RestoreObjects brings back
// only the buffer and set_Font must be called again.
template <class T> int K3_FontRenderT<T>::FinalCleanup()
{
    ResChain::FinalCleanup();
    ReleaseVB();
    m_pFont = nullptr;
    return 1;
}

// ---- screen text ----

template <class T>
int K3_FontRenderT<T>::RenderTextScaled(float x, float y, float z, float scaleX, float scaleY,
                                        uint32_t colour, const T* text, int length, uint32_t flags)
{
    const Rect clip{m_fClipLeft, m_fClipTop, m_fClipRight, m_fClipBottom};
    // Answers 0 when the font, buffer or device is missing or a lock fails, even if earlier
    // batches were already drawn. Null or empty text answers 1.
    return InBuffer(*this, Setup::Screen, colour, flags, 0,
                    [&](Font& font, BufferBatch& batch)
                    {
                        return int(LayOutInBuffer(font, text, length, flags, x, y, scaleX, scaleY, batch,
                                                  [&](unsigned char* to, Rect quad, Rect uv)
                                                  {
                                                      // A clipped glyph writes no vertices, but the pen
                                                      // still advances past it, so the following glyphs
                                                      // keep their places. The quad and region arrive by
                                                      // value and can be cut freely.
                                                      if ((flags & K3TEXT_CLIP) && !ClipGlyph(clip, quad, uv))
                                                          return false;
                                                      WriteScreenQuad(reinterpret_cast<K3TextVertex2D*>(to),
                                                                      quad, uv, z);
                                                      return true;
                                                  }));
                    });
}

// One colour covers all items, as texture factor; the colour stored in each item is not used here.
// Position and z do come from the item.
template <class T>
int K3_FontRenderT<T>::RenderTextScaled(const K3FontText* items, int count, float scaleX, float scaleY,
                                        uint32_t colour, uint32_t flags)
{
    const Rect clip{m_fClipLeft, m_fClipTop, m_fClipRight, m_fClipBottom};
    return InBuffer(*this, Setup::Screen, colour, flags, 0,
                    [&](Font& font, BufferBatch& batch)
                    {
                        // LayOutItems has already clipped the quad, so the writer only stores it.
                        return int(LayOutItems(
                            font, items, count, scaleX, scaleY, flags, clip, batch,
                            [](unsigned char* to, const Rect& quad, const Rect& uv, const K3FontText& item)
                            { WriteScreenQuad(reinterpret_cast<K3TextVertex2D*>(to), quad, uv, item.z); }));
                    });
}

template <class T>
int K3_FontRenderT<T>::RenderTextScaled(const K3FontText* items, int count, float scaleX, float scaleY,
                                        uint32_t flags)
{
    // With the switch off the call reports success before any state is set, even with
    // K3TEXT_STATESONLY.
    if (!getK3DCoreConfig()->dbgShow2DText)
        return 1;
    const Rect clip{m_fClipLeft, m_fClipTop, m_fClipRight, m_fClipBottom};
    // The effect variant looked up here is the hardware-skin one, whereas the vertex buffer path
    // asks for MODEL_TYPE_NORMAL.
    return InArray(*this, Setup::ScreenColour, MODEL_TYPE_HARDWARE_SKIN, flags,
                   [&](_Device&, Font& font, ArrayBatch& batch)
                   {
                       // The answer can be ignored: it is false only when a flush fails, and
                       // ArrayBatch::Flush always succeeds.
                       LayOutItems(
                           font, items, count, scaleX, scaleY, flags, clip, batch,
                           [](unsigned char* to, const Rect& quad, const Rect& uv, const K3FontText& item) {
                               WriteScreenQuad(reinterpret_cast<K3TextVertex2DColor*>(to), quad, uv, item.z,
                                               item.colour);
                           });
                       return 1;
                   });
}

// The constructor stores this as the default m_pfnDrawText. It draws at z 0, hence rhw 1, and at
// scale 1.
template <class T>
int _HlpDrawText(K3_FontRenderT<T>* render, float x, float y, uint32_t colour, const T* text, int length,
                 uint32_t flags)
{
    return render->RenderTextScaled(x, y, 0.0f, 1.0f, 1.0f, colour, text, length, flags);
}

template <class T>
int _HlpDrawTextScaled(K3_FontRenderT<T>* render, float x, float y, float scaleX, float scaleY,
                       uint32_t colour, const T* text, int length, uint32_t flags)
{
    return render->RenderTextScaled(x, y, 0.0f, scaleX, scaleY, colour, text, length, flags);
}

// The member templates are defined in this source file, so both character types must be
// instantiated here for other files to link. The free helpers below need their own lines, as
// instantiating the class does not export them.
template class K3_FontRenderT<char>;
template class K3_FontRenderT<char16_t>;
template K3DCORE_API int _HlpDrawText(K3_FontRenderT<char>*, float, float, uint32_t, const char*, int,
                                      uint32_t);
template K3DCORE_API int _HlpDrawText(K3_FontRenderT<char16_t>*, float, float, uint32_t, const char16_t*, int,
                                      uint32_t);
template K3DCORE_API int _HlpDrawTextScaled(K3_FontRenderT<char>*, float, float, float, float, uint32_t,
                                            const char*, int, uint32_t);
template K3DCORE_API int _HlpDrawTextScaled(K3_FontRenderT<char16_t>*, float, float, float, float, uint32_t,
                                            const char16_t*, int, uint32_t);

// ---- the leaf classes ----

_FontRenderA::_FontRenderA(_Device* device, VIUnknown* outer) : K3_FontRenderT(device, outer) {}
_FontRenderA::~_FontRenderA() = default;

// Interface id 0 is answered with this object as well; other ids, and a null out, go on to
// ResChain.
int _FontRenderA::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_FontRenderA))
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

_FontRenderW::_FontRenderW(_Device* device, VIUnknown* outer) : K3_FontRenderT(device, outer) {}
_FontRenderW::~_FontRenderW() = default;

// Answers its own id but not that of the char class, so a caller cannot obtain a renderer of the
// wrong character type here.
int _FontRenderW::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_FontRenderW))
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}
} // namespace k3d
