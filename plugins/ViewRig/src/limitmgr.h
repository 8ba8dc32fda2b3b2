#pragma once
// CLimitMgr: what keeps the camera's eye out of geometry. Three kinds of
// limit, tested every frame by the mode's ApplyLimits:
//   - blocking meshes: triangle meshes of the physics scene whose actors are
//     in the camera-blocking group 7 and switched on, found again each frame;
//     they shorten the focus-eye line;
//   - static limit objects: lists of oriented boxes under a key, visited in
//     key order; they shorten the line too, but only on a map that has a
//     blocking mesh (maps rely on that);
//   - dynamic limit objects: box lists under an index, moved by their owner;
//     they make the free camera change its pitch while the eye is inside.
// New objects start switched off. Boxes are copies: the caller's arrays are
// read during the call only. Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "d3dx9math.h"
#include "sbox.h"

class InspectKit;
class PhyShape;

namespace VViewRig
{
class ICamLimit
{
public:
    // Shortens the eye along the focus-eye line to the first blocking mesh,
    // then the static boxes; true when anything clipped.
    virtual bool ClipByMeshes(const D3DXVECTOR3& focus, D3DXVECTOR3& eye) = 0;
    virtual bool ClipByStatic(const D3DXVECTOR3& focus, D3DXVECTOR3& eye) = 0;
    // +1 or -1 (the nearer way out is up or down) while the eye is inside
    // an enabled dynamic box, else 0.
    virtual int ProbeDynamic(const D3DXVECTOR3& focus, D3DXVECTOR3& eye) = 0;

protected:
    ~ICamLimit() = default;
};

struct LimitObj
{
    bool enabled = false;
    std::vector<SBox> boxes;
};

struct LimitStatic
{
    bool enabled = false;
    std::vector<SBox> boxes;
};

class CLimitMgr : public ICamLimit
{
public:
    static constexpr uint32_t kBoxColour = 0xFFFF00FFu;
    static constexpr uint16_t kBlockingGroup = 7;

    // The first emptied slot, else a new one; the index.
    int AddDynamic(const SBox* boxes, uint32_t count);
    void RemoveDynamic(int index);
    void SwitchDynamic(int index, bool on);
    // Only an enabled object with exactly count boxes (count not 0) takes
    // the matrices (16 floats each, in box order); anything else is ignored.
    void UpdateDynamic(int index, const float* matrices, uint32_t count);
    // False when the key is present.
    bool AddStatic(int key, const SBox* boxes, uint32_t count);
    void RemoveStatic(int key);
    void SwitchStatic(int key, bool on);

    // The twelve edges of every box of every enabled object.
    void Draw(InspectKit* service) const;

    // The blocking meshes of the physics scene now.
    void FindBlockingMeshes();
    size_t MeshCount() const { return m_Meshes.size(); }

    bool ClipByMeshes(const D3DXVECTOR3& focus, D3DXVECTOR3& eye) override;
    bool ClipByStatic(const D3DXVECTOR3& focus, D3DXVECTOR3& eye) override;
    int ProbeDynamic(const D3DXVECTOR3& focus, D3DXVECTOR3& eye) override;

    // The box test: 0 when the eye is outside the box or the focus-eye line
    // does not meet it; otherwise the signed vertical distance (positive
    // up) to the nearer way out of the box, with t the fraction of the way
    // from the focus at which the line enters the box (0 with the focus
    // inside).
    static float BoxTest(const SBox& box, const D3DXVECTOR3& eye, const D3DXVECTOR3& focus, float& t);
    // The rest of it for an eye inside, p in the box's frame.
    static float InsideBoxTest(const SBox& box, const D3DXVECTOR3& p, const D3DXVECTOR3& focus, float& t);

    float m_fMinDist = 0;

    const std::vector<LimitObj>& Dynamic() const { return m_Dynamic; }
    const std::map<int, LimitStatic>& Static() const { return m_Static; }

private:
    // The boxes of the enabled static objects in key order, one array, and
    // where each object's boxes end: remade after any change, so that the
    // frame's test walks memory in order.
    void FlattenStatic();

    std::vector<PhyShape*> m_Meshes;
    std::vector<LimitObj> m_Dynamic;
    std::map<int, LimitStatic> m_Static;
    std::vector<SBox> m_StaticBoxes;
    std::vector<size_t> m_StaticEnds;
    bool m_bStaticDirty = false;
};
} // namespace VViewRig
