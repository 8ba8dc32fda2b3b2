// World text: flat text in the plane z = 0, text in the unit space of the
// world matrix, camera-facing text; and the three ways of queuing text into
// the device's current render pipe.
//
// World quads lie in the plane z = 0 facing -z; a glyph's top is at its
// larger y, and the next line lies one line further toward +y. Clipping
// does not apply here.
#include <algorithm>

#include "font/textdraw.h"
#include "k3dconfig.h"
#include "k3deye.h"
#include "k3dstate.h"
#include "qfxtrace.h"

namespace k3d
{
using namespace textdraw;

namespace
{
// The characters of the text that are drawn: up to length (negative: no
// limit) and never past a NUL.
template <class T> int TextLength(const T* text, int length)
{
    // A null pointer counts as empty text, so it is never read.
    if (!text)
        return 0;
    int n = 0;
    // The bound is tested before the character is read, so a buffer of exactly length characters
    // needs no NUL. With "ab" and length 5 the count stops at 2; with length -1 only the NUL ends
    // it.
    while ((length < 0 || n < length) && text[n])
        ++n;
    return n;
}

// Scaling by (sx, sy, 1), then the frame: rotation and translation of the
// frame, the translation row replaced by the position.
K3Matrix4 Billboard(const D3DXMATRIX& frame, const D3DXVECTOR3& position, float scaleX, float scaleY)
{
    // A copy, because the frame may be the device's or the camera's own matrix, and only its
    // translation row is to change.
    D3DXMATRIX placed = frame;
    placed._41 = position.x;
    placed._42 = position.y;
    placed._43 = position.z;
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, scaleX, scaleY, 1.0f);
    // With row vectors the left factor applies first, so the scaling acts along the text's own
    // axes and leaves the position alone. With scaleX 2 the local point (1, 0, 0) lands at the
    // position plus twice the frame's first row.
    return K3Matrix4(scaling * placed);
}
} // namespace

template <class T>
int K3_FontRenderT<T>::RenderZZTextScaled(float x, float y, float scaleX, float scaleY, uint32_t colour,
                                          const T* text, int length, uint32_t flags)
{
    // LayOutInBuffer places the glyphs and the inner callback only turns each finished quad into
    // K3TextVertex3D vertices. Position and scale go into the layout itself, so the world matrix
    // is not touched here.
    return InBuffer(*this, Setup::World, colour, flags, 1,
                    [&](Font& font, BufferBatch& batch)
                    {
                        // A lock that fails part-way ends the text all the
                        // same: 1.
                        LayOutInBuffer(font, text, length, flags, x, y, scaleX, scaleY, batch,
                                       [](unsigned char* to, const Rect& quad, const Rect& uv)
                                       {
                                           WriteWorldQuad(reinterpret_cast<K3TextVertex3D*>(to), quad, uv);
                                           return true;
                                       });
                        return 1;
                    });
}

template <class T>
int K3_FontRenderT<T>::Render3DText(uint32_t colour, const T* text, int length, uint32_t flags)
{
    // Switched-off text also answers 1, so the caller cannot tell it from text that was drawn.
    if (!getK3DCoreConfig()->dbgShow3DText)
        return 1;
    return InArray(*this, Setup::World, MODEL_TYPE_NORMAL, flags,
                   [&](_Device& device, Font& font, ArrayBatch& batch)
                   {
                       // The world vertices are written from a quad and its texture region only,
                       // so the colour travels in the texture factor. It has to be set before the
                       // layout, which may flush a full batch part-way through the text.
                       device.SetRenderState(D3DRS_TEXTUREFACTOR, colour);
                       // One unit is one line; a font without metrics lays
                       // nothing out.
                       const float cell = float(std::max(font.get_CellHeight(), 1));
                       // The floor of 1, here and for the cell height, keeps the divisions below
                       // away from zero.
                       const float average = float(std::max(font.get_AveCharWidth(), 1));
                       float x = 0.0f, y = 0.0f;
                       if (flags & K3TEXT_CENTER)
                       {
                           // The extent must be measured with the same pitch the text is laid out
                           // with, or the centre would be off. It starts at zero, so an extent
                           // that is not filled in leaves the text at the origin.
                           SIZE size{};
                           if (flags & K3TEXT_FIXEDPITCH)
                               font.GetTextFixExtent(text, length, &size);
                           else
                               font.GetTextExtent(text, length, &size);
                           // Half the extent is taken off in line units: a text of 128 by 32 with
                           // a cell height of 32 starts at (-2, -0.5), which puts its middle on
                           // the origin of the world matrix.
                           x = -0.5f * float(size.cx) / cell;
                           y = -0.5f * float(size.cy) / cell;
                       }
                       // The tab is measured in average widths, not in lines.
                       const Pen pen{1.0f / cell, 1.0f, float(font.get_TabWidth()) / average,
                                     float(font.get_AveCharWidth()) / cell};
                       // The pen carries the font's metrics in line units: with a cell height of
                       // 32, an average width of 16 becomes 0.5, while a tab width of 64 becomes 4
                       // average widths. The first callback lets the layout flush the batch, the
                       // second writes one glyph.
                       LayOut(
                           font, text, length, flags, x, y, pen, [&] { return batch.Flush(); },
                           [&](const K3FontCatchStruct& glyph, float px, float py, float width)
                           {
                               // Each quad is exactly one unit high, whatever the font's size, so
                               // the size of the text in the world comes from the world matrix
                               // alone.
                               WriteWorldQuad(reinterpret_cast<K3TextVertex3D*>(batch.Next()),
                                              Rect{px, py, px + width, py + 1.0f}, CellRegion(font, glyph));
                               // A quad counts as six vertices, two triangles that share none, and
                               // is counted only once it has been written.
                               batch.Added(6);
                               // A full batch is flushed right after the glyph that filled it, so
                               // the next glyph finds room. A failed flush goes back to the layout
                               // as false.
                               return !batch.Full() || batch.Flush();
                           });
                       // The last glyphs seldom fill the batch exactly; Finish takes care of the
                       // remainder.
                       batch.Finish();
                       return 1;
                   });
}

template <class T>
int K3_FontRenderT<T>::Render3DBillboardText(float x, float y, float z, float scaleX, float scaleY,
                                             uint32_t colour, const T* text, int length, uint32_t flags)
{
    // Render3DText tests the switch too, but testing it here first keeps hidden or empty text from
    // changing the world matrix.
    if (!getK3DCoreConfig()->dbgShow3DText || length == 0)
        return 1;
    _Device* device = GetDevice();
    if (!device)
        return 1;
    // The rows of the inverse view are the camera's axes in world space, so text placed in this
    // frame lies parallel to the view plane.
    const K3Matrix4& inverseView = device->GetStateMachine()->GetInverseView();
    // The device's world matrix is overwritten and not put back here; whoever draws next must set
    // its own.
    device->set_WorldMatrix(Billboard(inverseView, D3DXVECTOR3(x, y, z), scaleX, scaleY));
    Render3DText(colour, text, length, flags);
    return 1;
}

// ---- queued text ----

template <class T>
template <class Make>
int K3_FontRenderT<T>::Queue(_Device* device, const T* text, int length, uint32_t flags, Make make)
{
    // Every path through this function answers 1, so a caller cannot tell queued text from dropped
    // text.
    if (length == 0 || !text)
        return 1;
    // Without a device the text goes to the renderer's own. The callback must use the device it is
    // handed, since the caller's pointer may be null.
    if (!device)
        device = GetDevice();
    _RenderPipe* pipe = device ? device->GetStateMachine()->get_RenderPipe() : nullptr;
    if (!pipe)
    {
        _qfxLevelTraceA(5, "K3_FontRenderX: no render pipe to queue the text in\r\n");
        return 1;
    }
    auto* atom = new K3_TextAtomT<T>(this, m_pFont);
    if (!atom)
    {
        _qfxLevelTraceA(1, "K3_FontRenderX: no memory for a text atom; the text is not queued\r\n");
        return 1;
    }
    // The count is cut to the characters that exist: "abc" with length 10 gives a string of three.
    atom->m_strText = typename K3_TextAtomT<T>::String(text, TextLength(text, length));
    atom->m_dwFlags = flags;
    // The callback fills in matrix, colour, screen flag and distance before Add, so the pipe
    // receives a finished atom. Nothing here touches the atom afterwards.
    make(*atom, device);
    pipe->Add(atom);
    return 1;
}

namespace
{
// The distance of the point from the eye of the device's current camera; 0
// without one.
float EyeDistance(_Device* device, const D3DXMATRIX& matrix)
{
    const _Camera* camera = device->GetStateMachine()->get_Camera();
    if (!camera)
        return 0.0f;
    // Row 4 of the matrix is the text's origin, so the distance is to that point and not to the
    // middle of the text. An origin of (3, 0, 4) with the eye at zero gives 5.
    const D3DXVECTOR3 d(matrix._41 - camera->m_vEye.x, matrix._42 - camera->m_vEye.y,
                        matrix._43 - camera->m_vEye.z);
    return D3DXVec3Length(&d);
}
} // namespace

template <class T>
int K3_FontRenderT<T>::Pipe3DText(_Device* device, const K3Matrix4& world, uint32_t colour, const T* text,
                                  int length, uint32_t flags)
{
    // The callback captures the arguments by reference, which holds because Queue runs it before
    // it returns.
    return Queue(device, text, length, flags,
                 [&](K3_TextAtomT<T>& atom, _Device* d)
                 {
                     atom.m_Matrix = world;
                     atom.m_dwColour = colour;
                     atom.m_bScreen = 0;
                     atom.m_fDistance = EyeDistance(d, world);
                 });
}

template <class T>
int K3_FontRenderT<T>::Pipe3DBillboardText(_Device* device, const K3Vector3& position, float scaleX,
                                           float scaleY, uint32_t colour, const T* text, int length,
                                           uint32_t flags)
{
    return Queue(device, text, length, flags,
                 [&](K3_TextAtomT<T>& atom, _Device* d)
                 {
                     // The camera's frame; without a camera the view's.
                     const _Camera* camera = d->GetStateMachine()->get_Camera();
                     // This is the same camera that EyeDistance measures from, so facing and
                     // distance agree. Render3DBillboardText takes the state machine's inverse
                     // view instead.
                     const D3DXMATRIX& frame =
                         camera ? camera->m_matInvView : d->GetStateMachine()->GetInverseView();
                     atom.m_Matrix = Billboard(frame, position, scaleX, scaleY);
                     atom.m_dwColour = colour;
                     atom.m_bScreen = 0;
                     // The scaling leaves row 4 alone, so this is the distance of the given
                     // position, whatever the scale.
                     atom.m_fDistance = EyeDistance(d, atom.m_Matrix);
                 });
}

template <class T>
int K3_FontRenderT<T>::Pipe2DTextScaled(_Device* device, const K3Vector3& position, float scaleX,
                                        float scaleY, uint32_t colour, const T* text, int length,
                                        uint32_t flags)
{
    return Queue(device, text, length, flags,
                 [&](K3_TextAtomT<T>& atom, _Device*)
                 {
                     // The matrix scales first and then moves: with scales (2, 3) and position
                     // (100, 50, 0) the point (10, 5) lands at (120, 65).
                     atom.m_Matrix = K3Matrix4::IDENTITY;
                     atom.m_Matrix._11 = scaleX;
                     atom.m_Matrix._22 = scaleY;
                     atom.m_Matrix._41 = position.x;
                     atom.m_Matrix._42 = position.y;
                     atom.m_Matrix._43 = position.z;
                     atom.m_dwColour = colour;
                     atom.m_bScreen = 1;
                     // Screen text has no place relative to the eye, so no camera is asked and the
                     // distance is fixed.
                     atom.m_fDistance = 0.0f;
                 });
}

// The renderer's class is instantiated with its screen text; these are
// its world-text members.
#define K3TEXT_WORLD_MEMBERS(T)                                                                              \
    template K3DCORE_API int K3_FontRenderT<T>::RenderZZTextScaled(float, float, float, float, uint32_t,     \
                                                                   const T*, int, uint32_t);                 \
    template K3DCORE_API int K3_FontRenderT<T>::Render3DText(uint32_t, const T*, int, uint32_t);             \
    template K3DCORE_API int K3_FontRenderT<T>::Render3DBillboardText(float, float, float, float, float,     \
                                                                      uint32_t, const T*, int, uint32_t);    \
    template K3DCORE_API int K3_FontRenderT<T>::Pipe3DText(_Device*, const K3Matrix4&, uint32_t, const T*,   \
                                                           int, uint32_t);                                   \
    template K3DCORE_API int K3_FontRenderT<T>::Pipe3DBillboardText(                                         \
        _Device*, const K3Vector3&, float, float, uint32_t, const T*, int, uint32_t);                        \
    template K3DCORE_API int K3_FontRenderT<T>::Pipe2DTextScaled(_Device*, const K3Vector3&, float, float,   \
                                                                 uint32_t, const T*, int, uint32_t);
// The definitions live in this source file, so each character type needs its instantiation here. A
// new world-text member has to be added to the macro; Queue needs no entry, because the Pipe
// members instantiate it by using it.
K3TEXT_WORLD_MEMBERS(char)
K3TEXT_WORLD_MEMBERS(char16_t)
#undef K3TEXT_WORLD_MEMBERS
} // namespace k3d
