#pragma once
// k3d::_BoxRender, the device's debug shape renderer: wire boxes, lines,
// grids, closed outlines and filled polygons in a flat colour, screen
// rectangles, textured planes and screen quads, billboards and an axis
// gizmo, drawn straight through the device.
//
// Every shape sets the states it needs through the device's state manager,
// so it looks the same whatever was drawn before, and leaves them to be
// put back by the state manager (the next draw sees the defaults). The
// shapes of several draws (grid, outline, polygon, rectangle) hold their
// states across their draws with an automatic-restore scope.
//
// The wire box draws one static vertex buffer of the unit cube's 12 edges
// (default pool: dropped on device loss, made again by the next box). The
// box forms set the device's world transform; the other world-space shapes
// draw in the current one.
//
// Render thread only.
#include "d3d9.h"
#include "k3dinterface.h"
#include "k3box.h"
#include "k3matrix.h"

namespace k3d
{
class _Texture;

// The vertex of a position, a diffuse colour (or a 32-bit stamp in its
// place) and one texture coordinate: FVF position | diffuse | tex1.
struct VVertex_PDT
{
    static constexpr DWORD FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    float x, y, z;
    DWORD colour;
    float u, v;
};
static_assert(sizeof(VVertex_PDT) == 24);

class K3DCORE_API _BoxRender : public ResChain
{
public:
    explicit _BoxRender(_Device* device, VIUnknown* outer = nullptr);
    // Releases the edge buffer; leaves the chain.
    ~_BoxRender() override;

    // Only through the outer object: null and 0 without one.
    int QueryInterface(uint64_t iid, void** out) override;
    // The edge buffer is made by the next box: 1.
    int RestoreObjects() override { return 1; }
    int RestoreObjectsThread() override { return 1; }
    // Release the edge buffer: 1.
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int FinalCleanup() override;

    // The wire box in the colour: world = scaled by the half extents and
    // moved to the centre (then by matrix); 0 when the edge buffer cannot
    // be made or filled, else 1.
    int Render(const K3Box3& box, D3DCOLOR colour);
    int Render(const K3Box3& box, const K3Matrix4& matrix, D3DCOLOR colour);
    // One line in the current world transform; 1.
    int DrawLine(const K3Vector3& a, const K3Vector3& b, D3DCOLOR colour);
    // In the plane y = 0: nz lines each side of the x axis and nx each side
    // of the z axis at the spacings, spanning the grid, then the two axis
    // lines in axisColour; 1.
    int DrawGrid(unsigned nx, unsigned nz, float sx, float sz, D3DCOLOR colour, D3DCOLOR axisColour);
    // The closed outline through the points; 0 (nothing drawn) for fewer
    // than 3. The last argument is not used.
    int DrawPolyLine(const K3Vector3* points, unsigned count, D3DCOLOR colour, int unused = 0);
    // The convex polygon filled, frontColour where its points run
    // clockwise on the screen, backColour seen from behind; 0 for fewer
    // than 3 points.
    int DrawPolyPlane(const K3Vector3* points, unsigned count, D3DCOLOR frontColour, D3DCOLOR backColour);
    // The outline of the screen rectangle (pixels); 1.
    int DrawRect(const RECT& r, D3DCOLOR colour);
    int DrawRect(const D3DRECT& r, D3DCOLOR colour);
    // The textured quad (-halfX, -halfZ) to (halfX, halfZ) in the plane
    // y = 0, in every pass of the technique of the effect; 0 (nothing
    // drawn) without that effect or technique, else 1.
    int DrawPlane(D3DCOLOR colour, _Texture* texture, unsigned effectIndex, unsigned technique, float halfX,
                  float halfZ);
    // The texture over the screen rectangle, each corner moved by matrix
    // when given; with tint: modulated by colour, on top of everything.
    void DrawTexture(int left, int top, int right, int bottom, const K3Matrix4* matrix, D3DCOLOR colour,
                     _Texture* texture, int tint);
    // The same quad in every pass of the technique; nothing without it.
    void DrawTexture(int left, int top, int right, int bottom, const K3Matrix4* matrix, _Texture* texture,
                     unsigned effectIndex, unsigned technique);
    // A quad of half size facing the camera at the position; with tint
    // modulated by colour.
    void DrawBillboard(const K3Vector3& position, const K3Vector2& half, D3DCOLOR colour, _Texture* texture,
                       int tint);
    void DrawBillboard(const K3Vector3& position, const K3Vector2& half, _Texture* texture,
                       unsigned effectIndex, unsigned technique);
    // The world axes as seen by the current camera, from the screen point
    // (x, y), the longest size pixels long: X cyan, Y yellow, Z red, on top
    // of everything; with labels the letters X, Y and Z at their ends in
    // the device's font (when it has one). Nothing without a camera, or
    // when the world origin or an axis end lies behind it.
    void DrawAxis(float x, float y, float size, int labels);

    IDirect3DVertexBuffer9* GetEdgeBuffer() const { return m_pBoxLines; }

private:
    // The 24 corner points of the unit cube's edges, made when missing.
    bool MakeEdges();
    void ReleaseEdges();
    int DrawBox(const K3Matrix4& world, D3DCOLOR colour);
    // Stage 0 colour and alpha from the texture factor, no shaders; with
    // blend, alpha blending on and alpha testing off.
    void FlatColour(D3DCOLOR colour, bool blend);

    IDirect3DVertexBuffer9* m_pBoxLines = nullptr; // counted
};
} // namespace k3d
