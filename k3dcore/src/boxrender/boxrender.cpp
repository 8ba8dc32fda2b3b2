// The debug shape renderer: each shape sets its states through the state
// manager and draws through the device, which applies them, counts the
// draw and leaves the states to be put back at the next one.
#include <algorithm>
#include <cmath>

#include "d3dx9math.h"
#include "k3dboxrender.h"
#include "k3ddevice.h"
#include "k3deffectstate.h"
#include "k3deye.h"
#include "k3dfontrender.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dtechnique.h"
#include "k3dtexture.h"

namespace k3d
{
namespace
{
// Twelve edges of two end points each make the 24 points of a line list. FillEdges writes exactly
// this many, and DrawBox halves the number to get its primitive count of 12, so the three must
// change together.
constexpr UINT kEdgePoints = 24;
constexpr UINT kEdgeBytes = kEdgePoints * sizeof(D3DXVECTOR3);

// XYZRHW positions are already in pixels, so Direct3D skips the world, view and projection
// transforms for them. The raw bytes go to DrawPrimitiveUP, so the members must keep the order the
// FVF prescribes.
struct ScreenVertex
{
    static constexpr DWORD FVF = D3DFVF_XYZRHW;
    float x, y, z, rhw;
};

// The diffuse colour must follow rhw directly, as the FVF lays it out. It lets each axis line of
// DrawAxis carry its own colour within one draw.
struct ScreenColourVertex
{
    static constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// One pair of texture coordinates follows the pixel position; the pair comes last because the FVF
// puts texture coordinates after everything else.
struct ScreenTexVertex
{
    static constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_TEX1;
    float x, y, z, rhw;
    float u, v;
};

// Here the position is not yet transformed, so the quad goes through the world matrix that
// BillboardQuad sets.
struct TexVertex
{
    static constexpr DWORD FVF = D3DFVF_XYZ | D3DFVF_TEX1;
    float x, y, z;
    float u, v;
};

// The unit cube's edges: the four of the face z = -1 around it, the same
// of the face z = +1, then the four running from one face to the other.
void FillEdges(D3DXVECTOR3* out)
{
    // The first corner is repeated as a fifth entry, so edge i can run from ring[i] to ring[i + 1]
    // without wrapping the index: for i = 3 it runs from (-1, 1) back to (-1, -1).
    static const float ring[5][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    int n = 0;
    // Two faces of four edges take the first 16 points; n carries on at 16 for the joining edges,
    // whose 8 points fill the buffer up to 24.
    for (float z : {-1.0f, 1.0f})
        for (int i = 0; i < 4; ++i)
        {
            out[n++] = D3DXVECTOR3(ring[i][0], ring[i][1], z);
            out[n++] = D3DXVECTOR3(ring[i + 1][0], ring[i + 1][1], z);
        }
    for (int i = 0; i < 4; ++i)
    {
        out[n++] = D3DXVECTOR3(ring[i][0], ring[i][1], -1);
        out[n++] = D3DXVECTOR3(ring[i][0], ring[i][1], 1);
    }
}

// The transform that takes the unit cube onto the box.
K3Matrix4 BoxMatrix(const K3Box3& box)
{
    // A box from (0, 0, 0) to (2, 4, 6) has half (1, 2, 3) and centre (1, 2, 3): the cube corner
    // (-1, -1, -1) lands on (0, 0, 0) and (1, 1, 1) on (2, 4, 6).
    const D3DXVECTOR3 half = (box.max - box.min) * 0.5f, centre = (box.max + box.min) * 0.5f;
    // The translation sits in the fourth row because Direct3D multiplies a row vector from the
    // left. Render relies on the same convention when it chains this matrix with another.
    return K3Matrix4(half.x, 0, 0, 0, 0, half.y, 0, 0, 0, 0, half.z, 0, centre.x, centre.y, centre.z, 1);
}

void SetFVF(_Device* device, DWORD fvf)
{
    device->GetEffectStateMgr()->SetFVF(fvf);
}

// With both shaders null Direct3D falls back to its fixed pipeline. The texture stage settings
// made by StageOp count only there; a pixel shader left bound would override them.
void NoShaders(_Device* device)
{
    device->set_VertexShader(nullptr);
    device->set_PixelShader(nullptr);
}

// Stage 0's operation with its first argument, and its second unless that
// is 0 (no stage state has that number).
void StageOp(_Device* device, D3DTEXTURESTAGESTATETYPE op, D3DTEXTUREOP value, D3DTEXTURESTAGESTATETYPE arg1,
             DWORD a1, D3DTEXTURESTAGESTATETYPE arg2 = D3DTEXTURESTAGESTATETYPE(0), DWORD a2 = 0)
{
    _StateMgr::TextStageState& stages = device->GetStateMgr()->m_TextStageState;
    stages.Set(0, op, value);
    stages.Set(0, arg1, a1);
    if (arg2 != D3DTEXTURESTAGESTATETYPE(0))
        stages.Set(0, arg2, a2);
}

// The screen quad (left, bottom), (left, top), (right, bottom), (right,
// top), each corner moved by the matrix when there is one.
void ScreenQuad(int left, int top, int right, int bottom, const K3Matrix4* matrix, ScreenTexVertex* out)
{
    const float l = float(left), t = float(top), r = float(right), b = float(bottom);
    // As a strip these corners form the triangles 0-1-2 and 1-2-3, which share the diagonal from
    // left top to right bottom. Changing the order would leave a gap or an overlap. The v
    // coordinate is 1 at the bottom, as texture rows run downwards.
    const ScreenTexVertex quad[4] = {
        {l, b, 0, 1, 0, 1}, {l, t, 0, 1, 0, 0}, {r, b, 0, 1, 1, 1}, {r, t, 0, 1, 1, 0}};
    for (int i = 0; i < 4; ++i)
    {
        out[i] = quad[i];
        // The matrix works in pixel units about the screen's origin: a translation by 10 in x
        // moves a corner at 100 to 110. rhw stays 1 whatever the matrix does, so the texture is
        // spread without perspective.
        if (matrix)
        {
            D3DXVECTOR3 p(quad[i].x, quad[i].y, 0.0f);
            D3DXVec3TransformCoord(&p, &p, matrix);
            out[i].x = p.x;
            out[i].y = p.y;
            out[i].z = p.z;
        }
    }
}

// The billboard's corners about the origin; the world transform turns them
// to face the camera at the position.
void BillboardQuad(_Device* device, const K3Vector3& position, const K3Vector2& half, TexVertex* out)
{
    // The inverse view matrix holds the camera's axes in its first three rows and the camera's
    // position in the fourth. Replacing only the fourth row keeps the turn towards the camera and
    // moves the quad to the given position.
    K3Matrix4 world = device->GetStateMachine()->GetInverseView();
    world._41 = position.x;
    world._42 = position.y;
    world._43 = position.z;
    world._44 = 1.0f;
    device->set_WorldMatrix(world);
    // The sizes are half extents, so half = (1, 2) gives a quad 2 wide and 4 high. The corners are
    // in the strip order of ScreenQuad, which the two-triangle draw depends on.
    const TexVertex quad[4] = {{-half.x, -half.y, 0, 0, 1},
                               {-half.x, half.y, 0, 0, 0},
                               {half.x, -half.y, 0, 1, 1},
                               {half.x, half.y, 0, 1, 0}};
    std::copy(std::begin(quad), std::end(quad), out);
}

// Stage 0 modulates the texture by the colour (its alpha as well with
// alpha), blended.
void Tint(_Device* device, D3DCOLOR colour, bool alpha)
{
    StageOp(device, D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTSS_COLORARG1, D3DTA_TEXTURE, D3DTSS_COLORARG2,
            D3DTA_TFACTOR);
    // Without alpha the stage's alpha operation stays as it is, so the alpha of the colour has no
    // part in the stage's multiplication.
    if (alpha)
        StageOp(device, D3DTSS_ALPHAOP, D3DTOP_MODULATE, D3DTSS_ALPHAARG1, D3DTA_TEXTURE, D3DTSS_ALPHAARG2,
                D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}

// Every pass of the effect's technique around draw (which gets the pass);
// false, nothing drawn, without the effect or the technique or when it
// cannot begin.
template <class F> bool InPasses(_Device* device, unsigned effectIndex, unsigned technique, F draw)
{
    _ShaderMgr* shaders = device->GetShaderMgr();
    _Shader* shader =
        shaders ? shaders->GetServer(MODEL_TYPE_NORMAL, MODEL_FLAG_NONE, 0, effectIndex, 0) : nullptr;
    _Technique* t = shader ? shader->get_Technique(technique) : nullptr;
    // A missing shader manager, shader or technique has come down to a null t by here, so one test
    // covers the whole chain.
    if (!t || !t->m_pEffect)
        return false;
    const UINT passes = t->Begin(device);
    // Zero passes means that the technique did not begin, so End must not be called for it.
    if (passes == 0)
        return false;
    for (UINT p = 0; p < passes; ++p)
    {
        // A pass that cannot begin is skipped without EndPass, and the passes after it still get
        // their turn. The result stays true, so true means that the technique began, not that
        // every pass drew.
        if (FAILED(t->m_pEffect->BeginPass(p)))
            continue;
        draw();
        t->m_pEffect->EndPass();
    }
    t->End(device);
    return true;
}

// A textured quad of four vertices as a strip: by the fixed stages, or in
// every pass of an effect's technique (false when it has none).
template <class V> void FixedQuad(_Device* device, _Texture* texture, const V (&quad)[4])
{
    // The array reference in the signature admits only four vertices, which the fixed count of 2
    // triangles needs. Format and stride both come from V, so they cannot disagree.
    NoShaders(device);
    device->set_Texture(0, texture);
    SetFVF(device, V::FVF);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
}

// The technique brings its own shaders, so unlike FixedQuad this does not clear them. Texture and
// vertex format are set once, before the technique begins, and hold for all its passes. The lambda
// may capture by reference because InPasses runs it before returning.
template <class V>
bool EffectQuad(_Device* device, _Texture* texture, const V (&quad)[4], unsigned effectIndex,
                unsigned technique)
{
    device->set_Texture(0, texture);
    SetFVF(device, V::FVF);
    return InPasses(device, effectIndex, technique,
                    [&] { device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)); });
}
} // namespace

// No Direct3D object is made here; the edge buffer waits for the first box, so a renderer can
// exist before the device is created.
_BoxRender::_BoxRender(_Device* device, VIUnknown* outer) : ResChain(device, outer) {}

_BoxRender::~_BoxRender()
{
    ReleaseEdges();
}

int _BoxRender::QueryInterface(uint64_t iid, void** out)
{
    return AskOuter(iid, out);
}

// The edge buffer lives in the default pool, and Direct3D refuses to reset a device while such a
// resource exists. It therefore has to go here, and MakeEdges builds it again for the next box.
int _BoxRender::InvalidateObjects()
{
    ReleaseEdges();
    return 1;
}

// A rebuild resets the device as well, so the default-pool buffer must be gone after this call
// too.
int _BoxRender::DeleteObjects()
{
    ReleaseEdges();
    return 1;
}

// The buffer goes before the base class cleans up. The destructor's own release afterwards finds
// null and does nothing.
int _BoxRender::FinalCleanup()
{
    ReleaseEdges();
    ResChain::FinalCleanup();
    return 1;
}

// Clearing the pointer lets the callers run in any order and repeatedly, and it also tells
// MakeEdges to start afresh.
void _BoxRender::ReleaseEdges()
{
    if (m_pBoxLines)
        m_pBoxLines->Release();
    m_pBoxLines = nullptr;
}

// The buffer holds only the unit cube, so one filling serves boxes of any size: the world matrix
// carries the shape and the texture factor the colour. After the first success this returns at
// once, so DrawBox can call it for each box.
bool _BoxRender::MakeEdges()
{
    if (m_pBoxLines)
        return true;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d ||
        FAILED(d3d->CreateVertexBuffer(kEdgeBytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT,
                                       &m_pBoxLines, nullptr)) ||
        !m_pBoxLines)
    {
        m_pBoxLines = nullptr;
        return false;
    }
    void* bytes = nullptr;
    // Offset and size 0 lock the whole buffer, 24 points of 12 bytes, 288 in all. A buffer that
    // could not be filled is released again; if it were kept, the next call would take it for
    // finished and draw undefined points.
    if (FAILED(m_pBoxLines->Lock(0, 0, &bytes, 0)) || !bytes)
    {
        ReleaseEdges();
        return false;
    }
    FillEdges(static_cast<D3DXVECTOR3*>(bytes));
    m_pBoxLines->Unlock();
    return true;
}

// Colour and alpha both come from the texture factor, so the vertices need nothing but a position
// and a later change of that one state recolours the next draw. The caller must have checked the
// device for null.
void _BoxRender::FlatColour(D3DCOLOR colour, bool blend)
{
    _Device* device = GetDevice();
    StageOp(device, D3DTSS_COLOROP, D3DTOP_SELECTARG1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    StageOp(device, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
    NoShaders(device);
    // With blend the alpha of the colour shows, and the alpha test is turned off so that faint
    // shapes are not discarded. Without it both states stay as they are, which is how boxes are
    // drawn.
    if (blend)
    {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
}

// ---- wire boxes ----

int _BoxRender::DrawBox(const K3Matrix4& world, D3DCOLOR colour)
{
    _Device* device = GetDevice();
    if (!device || !MakeEdges())
        return 0;
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    device->set_WorldMatrix(world);
    FlatColour(colour, false);
    SetFVF(device, D3DFVF_XYZ);
    // The stream is bound on the Direct3D device itself and has to be in place before the draw,
    // with a stride of 12 bytes for a bare position.
    d3d->SetStreamSource(0, m_pBoxLines, 0, sizeof(D3DXVECTOR3));
    device->DrawPrimitive(D3DPT_LINELIST, kEdgePoints / 2, 0);
    // The stream does not keep the buffer past the box.
    d3d->SetStreamSource(0, nullptr, 0, 0);
    return 1;
}

int _BoxRender::Render(const K3Box3& box, D3DCOLOR colour)
{
    return DrawBox(BoxMatrix(box), colour);
}

int _BoxRender::Render(const K3Box3& box, const K3Matrix4& matrix, D3DCOLOR colour)
{
    K3Matrix4 world;
    const K3Matrix4 inBox = BoxMatrix(box);
    // With row vectors the left matrix acts first: the cube becomes the box, then the box is moved
    // by the given matrix. A box centred on (1, 2, 3) with a translation by (5, 0, 0) ends up at
    // (6, 2, 3); the other order would turn and scale the box about the wrong point.
    D3DXMatrixMultiply(&world, &inBox, &matrix);
    return DrawBox(world, colour);
}

// ---- lines and polygons ----

int _BoxRender::DrawLine(const K3Vector3& a, const K3Vector3& b, D3DCOLOR colour)
{
    _Device* device = GetDevice();
    // Without a device the line is skipped and the answer is still 1, unlike DrawBox and the
    // polygon methods, which answer 0.
    if (!device || !device->GetD3DDevice())
        return 1;
    FlatColour(colour, true);
    SetFVF(device, D3DFVF_XYZ);
    // No world matrix is set here, so the end points pass through the one in force; they are world
    // positions only while that is the identity.
    const D3DXVECTOR3 line[2] = {a, b};
    device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(D3DXVECTOR3));
    return 1;
}

int _BoxRender::DrawGrid(unsigned nx, unsigned nz, float sx, float sz, D3DCOLOR colour, D3DCOLOR axisColour)
{
    _Device* device = GetDevice();
    if (!device || !device->GetD3DDevice())
        return 1;
    // These are half extents: nx = 10 with sx = 2 gives lines from -20 to 20 in x. The grid lies
    // in the plane y = 0 of the current world matrix.
    const float x = float(nx) * sx, z = float(nz) * sz;
    // The states are set once for a whole run of draws, so all of them sit inside one scope, which
    // must be ended after the last.
    _AutoRestoreScope scope = _Device::BeginAutoRestore(device);
    FlatColour(colour, true);
    SetFVF(device, D3DFVF_XYZ);
    // Counting starts at 1 because the line at 0 is an axis, drawn later in its own colour. Each
    // step draws a mirrored pair, so nx = nz = 2 gives 4 + 4 grid lines and 2 axes.
    for (unsigned k = 1; k <= nz; ++k)
    {
        const float at = float(k) * sz;
        const D3DXVECTOR3 lines[4] = {{x, 0, at}, {-x, 0, at}, {x, 0, -at}, {-x, 0, -at}};
        device->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(D3DXVECTOR3));
    }
    for (unsigned k = 1; k <= nx; ++k)
    {
        const float at = float(k) * sx;
        const D3DXVECTOR3 lines[4] = {{at, 0, z}, {at, 0, -z}, {-at, 0, z}, {-at, 0, -z}};
        device->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(D3DXVECTOR3));
    }
    // Only the texture factor changes, as FlatColour takes its colour from there. The axes come
    // last and so lie over the grid lines they cross.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, axisColour);
    const D3DXVECTOR3 axes[4] = {{0, 0, z}, {0, 0, -z}, {x, 0, 0}, {-x, 0, 0}};
    device->DrawPrimitiveUP(D3DPT_LINELIST, 2, axes, sizeof(D3DXVECTOR3));
    _Device::EndAutoRestore(scope);
    return 1;
}

int _BoxRender::DrawPolyLine(const K3Vector3* points, unsigned count, D3DCOLOR colour, int)
{
    _Device* device = GetDevice();
    // Fewer than three points make no polygon; the test also keeps count - 1 from wrapping round
    // for a count of 0. The unnamed last parameter has no effect.
    if (!points || count < 3 || !device || !device->GetD3DDevice())
        return 0;
    _AutoRestoreScope scope = _Device::BeginAutoRestore(device);
    FlatColour(colour, true);
    SetFVF(device, D3DFVF_XYZ);
    // A line strip through the points stays open, so the side between the first and the last is
    // drawn on its own: four points give 3 lines of the strip and this one.
    const D3DXVECTOR3 closing[2] = {points[0], points[count - 1]};
    device->DrawPrimitiveUP(D3DPT_LINELIST, 1, closing, sizeof(D3DXVECTOR3));
    device->DrawPrimitiveUP(D3DPT_LINESTRIP, count - 1, points, sizeof(K3Vector3));
    _Device::EndAutoRestore(scope);
    return 1;
}

int _BoxRender::DrawPolyPlane(const K3Vector3* points, unsigned count, D3DCOLOR frontColour,
                              D3DCOLOR backColour)
{
    _Device* device = GetDevice();
    if (!points || count < 3 || !device || !device->GetD3DDevice())
        return 0;
    _AutoRestoreScope scope = _Device::BeginAutoRestore(device);
    FlatColour(frontColour, true);
    SetFVF(device, D3DFVF_XYZ);
    // Culling the counterclockwise triangles leaves the side from which the points run clockwise;
    // that side gets the front colour. The second draw culls the other way and shows the same fan
    // from behind.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // The fan has count - 2 triangles, 3 for five points, all starting at points[0]. A polygon
    // with a dent that cannot be seen from that point would be filled outside its outline.
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, count - 2, points, sizeof(K3Vector3));
    device->SetRenderState(D3DRS_TEXTUREFACTOR, backColour);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, count - 2, points, sizeof(K3Vector3));
    _Device::EndAutoRestore(scope);
    return 1;
}

// ---- screen shapes ----

int _BoxRender::DrawRect(const RECT& r, D3DCOLOR colour)
{
    _Device* device = GetDevice();
    if (!device || !device->GetD3DDevice())
        return 1;
    _AutoRestoreScope scope = _Device::BeginAutoRestore(device);
    FlatColour(colour, true);
    // The strip ends on the corner where it began. Leaving out the last pixel keeps that corner
    // from being blended twice, which would show with a translucent colour.
    device->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    SetFVF(device, ScreenVertex::FVF);
    const float l = float(r.left), t = float(r.top), rt = float(r.right), b = float(r.bottom);
    const ScreenVertex outline[5] = {{l, t, 0, 1}, {rt, t, 0, 1}, {rt, b, 0, 1}, {l, b, 0, 1}, {l, t, 0, 1}};
    device->DrawPrimitiveUP(D3DPT_LINESTRIP, 4, outline, sizeof(ScreenVertex));
    _Device::EndAutoRestore(scope);
    return 1;
}

int _BoxRender::DrawRect(const D3DRECT& r, D3DCOLOR colour)
{
    return DrawRect(RECT{r.x1, r.y1, r.x2, r.y2}, colour);
}

// ---- textured shapes ----

int _BoxRender::DrawPlane(D3DCOLOR colour, _Texture* texture, unsigned effectIndex, unsigned technique,
                          float halfX, float halfZ)
{
    _Device* device = GetDevice();
    if (!device || !device->GetD3DDevice())
        return 0;
    // The plane lies at y = 0 about the origin and is placed by the world matrix in force. The
    // colour travels in the vertices, so it reaches the screen only if the technique uses it.
    const VVertex_PDT quad[4] = {{-halfX, 0, -halfZ, colour, 0, 1},
                                 {-halfX, 0, halfZ, colour, 0, 0},
                                 {halfX, 0, -halfZ, colour, 1, 1},
                                 {halfX, 0, halfZ, colour, 1, 0}};
    return EffectQuad(device, texture, quad, effectIndex, technique) ? 1 : 0;
}

void _BoxRender::DrawTexture(int left, int top, int right, int bottom, const K3Matrix4* matrix,
                             D3DCOLOR colour, _Texture* texture, int tint)
{
    _Device* device = GetDevice();
    if (!device || !device->GetD3DDevice())
        return;
    ScreenTexVertex quad[4];
    ScreenQuad(left, top, right, bottom, matrix, quad);
    // A tint also turns depth testing and writing off, so the picture lies over the scene. With
    // tint 0 the colour is ignored, and depth and blending follow the current states.
    if (tint)
    {
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        Tint(device, colour, false);
    }
    FixedQuad(device, texture, quad);
}

void _BoxRender::DrawTexture(int left, int top, int right, int bottom, const K3Matrix4* matrix,
                             _Texture* texture, unsigned effectIndex, unsigned technique)
{
    _Device* device = GetDevice();
    if (!device || !device->GetD3DDevice())
        return;
    ScreenTexVertex quad[4];
    ScreenQuad(left, top, right, bottom, matrix, quad);
    // The result is dropped: if the effect or technique is missing, nothing is drawn and the
    // caller is not told.
    EffectQuad(device, texture, quad, effectIndex, technique);
}

void _BoxRender::DrawBillboard(const K3Vector3& position, const K3Vector2& half, D3DCOLOR colour,
                               _Texture* texture, int tint)
{
    _Device* device = GetDevice();
    if (!device || !device->GetD3DDevice())
        return;
    TexVertex quad[4];
    BillboardQuad(device, position, half, quad);
    // The tint multiplies alpha too, so a colour with alpha 0x80 roughly halves the texture's
    // opacity. Depth states are left alone, unlike in DrawTexture, so the scene can still hide the
    // billboard.
    if (tint)
        Tint(device, colour, true);
    FixedQuad(device, texture, quad);
}

void _BoxRender::DrawBillboard(const K3Vector3& position, const K3Vector2& half, _Texture* texture,
                               unsigned effectIndex, unsigned technique)
{
    _Device* device = GetDevice();
    if (!device || !device->GetD3DDevice())
        return;
    TexVertex quad[4];
    // This also sets the world matrix, so it must run before the technique begins and the quad is
    // drawn.
    BillboardQuad(device, position, half, quad);
    EffectQuad(device, texture, quad, effectIndex, technique);
}

// ---- the axis gizmo ----

void _BoxRender::DrawAxis(float x, float y, float size, int labels)
{
    _Device* device = GetDevice();
    if (!device || !device->GetD3DDevice() || !device->GetStateMachine()->get_Camera())
        return;
    // The axes' directions on the screen at the world origin. A point
    // behind the camera has no place on the screen: then nothing is drawn.
    D3DXVECTOR3 origin, ends[3];
    const K3Vector3* axes[3] = {&K3Vector3::UNIT_X, &K3Vector3::UNIT_Y, &K3Vector3::UNIT_Z};
    if (!device->Trans2Screen(&origin, K3Vector3::ZERO))
        return;
    float longest = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        if (!device->Trans2Screen(&ends[i], *axes[i]))
            return;
        // From here on ends holds offsets from the projected origin, no longer screen positions,
        // so the gizmo can be placed anywhere.
        ends[i] -= origin;
        longest = std::max(longest, std::hypot(ends[i].x, ends[i].y));
    }
    // If all three ends fall on the origin the longest is 0 and the division below would give
    // infinity; an infinite length would shrink the gizmo to nothing.
    if (!(longest > 0.0f) || !std::isfinite(longest))
        return;
    // The longest axis gets exactly size pixels and the others keep their proportion: lengths 40,
    // 20 and 10 with size 80 give a scale of 2 and lines of 80, 40 and 20.
    const float scale = size / longest;
    // In ARGB order X is cyan, Y yellow and Z red, all opaque.
    static const D3DCOLOR colours[3] = {0xFF00FFFFu, 0xFFFFFF00u, 0xFFFF0000u};
    ScreenColourVertex lines[6];
    for (int i = 0; i < 3; ++i)
    {
        lines[2 * i] = {x, y, 0, 1, colours[i]};
        lines[2 * i + 1] = {x + ends[i].x * scale, y + ends[i].y * scale, 0, 1, colours[i]};
    }
    // Each line has a colour of its own, so the stage takes the vertex colour instead of the
    // single texture factor of FlatColour.
    StageOp(device, D3DTSS_COLOROP, D3DTOP_SELECTARG1, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    StageOp(device, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Without depth the axes stay visible over whatever the scene has drawn at that place.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    NoShaders(device);
    SetFVF(device, ScreenColourVertex::FVF);
    device->DrawPrimitiveUP(D3DPT_LINELIST, 3, lines, sizeof(ScreenColourVertex));

    // The letters at the line ends, with the device's font; without a font
    // the lines stand alone.
    _FontRenderA* text = device->GetFontRenderA();
    if (!labels || !text || !text->get_Font())
        return;
    // The zeroed entries end each text right after the single letter written into it.
    K3FontText letters[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        letters[i].x = lines[2 * i + 1].x;
        letters[i].y = lines[2 * i + 1].y;
        letters[i].colour = colours[i];
        letters[i].text[0] = "XYZ"[i];
    }
    text->RenderTextScaled(letters, 3, 1.0f, 1.0f, K3TEXT_LINEAR);
}
} // namespace k3d
