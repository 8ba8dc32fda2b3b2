#pragma once
// Picking: what lies under a screen point or along a line.
//
// Colour-id picking (k3d::_Selector): an A8R8G8B8 off-screen surface into
// which render-ables are drawn flat, each material subset in the colour of
// its record's index in the pick list (red the highest byte); the surface
// is cleared to 0xFFFFFFFF, which no record can be, as the list holds fewer
// than 0xFFFFFF records. One pick: Resize once, BeginDraw, Push for each
// candidate with the pick's view and projection current, EndDraw, then any
// number of GetSelectedObject / GetSelectedPixel until the next BeginDraw.
// The list keeps each listed render-able alive until then.
//
// Line picking (K3_PickMesh, K3_PickRenderAble): the triangles of a
// render-able's parts, posed at the tick, against a line; the nearest hit
// in front of the origin wins (ties keep the earlier triangle and the
// lower part). The distance is the line parameter t of origin + t x
// direction. Every output may be null; a miss leaves all of them alone.
//
// Render thread only.
#include <vector>

#include "k3dcore_api.h"
#include "k3drenderable.h"
#include "k3drenderview.h"
#include "k3dtimetick.h"
#include "k3shape.h"

namespace k3d
{
class K3DCORE_API _Selector : public _RenderSurface
{
public:
    // The colour no record is drawn in: nothing there.
    static constexpr unsigned long kNothing = 0xFFFFFFFF;
    // The list is full when a Push finds this many records.
    static constexpr size_t kMaxRecords = 0xFFFFFF;

    struct PickRecord
    {
        uint32_t id = 0;
        REF<_RenderAble> renderable;
        unsigned long user = 0;
        uint32_t part = 0;
        uint32_t subset = 0;
    };

    explicit _Selector(_Device* device);
    ~_Selector() override;

    // A lockable A8R8G8B8 surface of the size (swap effect copy, no
    // multisampling), drawn with the depth buffer the device has bound;
    // the render surface's result.
    int Resize(DWORD width, DWORD height, DWORD flags) override;
    // Empties the list, binds the surface and clears it to kNothing (z 1,
    // stencil 0): the clear's result, or 0 when the surface cannot be bound.
    int BeginDraw() override;
    int EndDraw() override;

    // Draws each subset of each part that has a mesh in its record's
    // colour: 1, or 0 (nothing drawn) when the list is full.
    int Push(_RenderAble* renderable, const K3Matrix4& world, const TimeTick& tick, unsigned long flags,
             unsigned long user);
    // The id under the pixel; at an empty pixel with a radius of 1 or more,
    // the first filled pixel of the square around it in row order. The
    // pixel's low 24 bits (0xFFFFFF at an empty pixel with radius 0), or
    // kNothing outside the surface, without one, on a failed lock or when
    // the square is empty.
    unsigned long GetSelectedPixel(int x, int y, int radius);
    // The render-able of the id found, with its part, subset and the
    // caller's value when user is not null; null when nothing is found.
    _RenderAble* GetSelectedObject(int x, int y, int radius, unsigned& part, unsigned& subset,
                                   unsigned long* user);
    _RenderAble* GetSelectedObject(int x, int y, int radius, unsigned& part, unsigned long* user);
    _RenderAble* GetSelectedObject(int x, int y, int radius, unsigned long* user);

    const std::vector<PickRecord>& get_PickList() const { return m_PickList; }
    // For tests of a full list: the count Push compares with kMaxRecords
    // is the list's size plus this.
    size_t m_nCountBias = 0;

private:
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    std::vector<PickRecord> m_PickList;
};

// One part, the line in the render-able's model space. reserved receives 0.
K3DCORE_API int K3_PickMesh(const K3Line3& line, _RenderAble* renderable, unsigned part, unsigned* reserved,
                            unsigned* triangle, K3Vector2* barycentric, float* distance, K3Vector3* point,
                            K3Vector3* normal, K3Vector2* texcoord, const TimeTick& tick,
                            unsigned long flags);
// Every part, model space.
K3DCORE_API int K3_PickRenderAble(const K3Line3& line, _RenderAble* renderable, unsigned* part,
                                  unsigned* reserved, unsigned* triangle, K3Vector2* barycentric,
                                  float* distance, K3Vector3* point, K3Vector3* normal, K3Vector2* texcoord,
                                  const TimeTick& tick, unsigned long flags);
// The line in world space, the render-able placed by world; point and
// normal come back in model space, the distance is the same in both. 0 for
// a world matrix that cannot be inverted.
K3DCORE_API int K3_PickRenderAble(const K3Line3& line, _RenderAble* renderable, const K3Matrix4& world,
                                  unsigned* part, unsigned* reserved, unsigned* triangle,
                                  K3Vector2* barycentric, float* distance, K3Vector3* point,
                                  K3Vector3* normal, K3Vector2* texcoord, const TimeTick& tick,
                                  unsigned long flags);
} // namespace k3d
