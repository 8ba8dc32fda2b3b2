#pragma once
// The hit boxes of a character as other code reaches them: what an attack
// carries (HitData), one box (HitBox), the hit body's interface (IHitBody,
// handed out through QueryInterface2 with IID_IHitBody by the "HitBody"
// item and, passed on, by its parent body), and the report a hit-box world
// hands to the listeners of both sides of a hit (HitReport).
#include <cstdint>
#include <vector>

#include "d3dx9math.h"
#include "motionkit_api.h"
#include "physbody.h"

class HitBody;

// What an attack carries. The physics reads only boxId; everything else is
// the owner's, stored when the box is armed and passed back in reports.
struct HitData
{
    int32_t word0 = 0;
    int32_t boxId = 0;
    // Milliseconds.
    int32_t startTime = 0;
    int32_t endTime = 0;
    int32_t time3 = 0;
    int32_t word5 = 0;
    int32_t word6 = 0;
    int32_t word7 = 1;
    // The game reads 2 here as a projectile.
    int32_t word8 = 0;
    float matrix[16] = {};
    int32_t word25 = 0;
    std::vector<int32_t> list;
};

// One hit box: an attack box (hurtType not 0) deals hits, a hurt box
// (hurtType 0) receives them. The frame's origin is the middle of the base:
// a box spans x and z by size/2 either side and y from 0 to size.y; a
// capsule is the segment from the origin along the Y axis by size.y, with
// radius |X axis| * size.x.
class MOTIONKIT_API HitBox
{
public:
    HitBox();
    virtual ~HitBox() = default;
    HitBox(const HitBox&) = default;
    HitBox& operator=(const HitBox&) = default;

    // The local outline for debug drawing: a box's 8 corners and 12 edges,
    // a capsule's 8-sided prism of 24 edges; nothing for other shapes.
    virtual void BuildOutline();
    // Edge i's end points in the world; nothing for i out of range.
    virtual void GetOutlineEdge(int32_t i, D3DXVECTOR3* a, D3DXVECTOR3* b);
    virtual int32_t GetOutlineEdgeCount();

    // The middle of the box (origin + Y axis * size.y / 2) from world.
    D3DXVECTOR3 Center() const;

    // 0 box, 1 capsule; others never collide.
    int32_t shape = 1;
    int32_t id = 0;
    int32_t groupId = 0;
    int32_t hurtType = 0;
    bool enabled = false;
    // Until the end of the next world step.
    bool armed = false;
    char name[17] = {};
    // Index into the body's bones; negative: the model's own world matrix.
    int32_t boneIndex = -1;
    D3DXMATRIX offset;
    D3DXMATRIX world;
    // Box: full extents; capsule: x the radius, y the length.
    D3DXVECTOR3 size{0, 0, 0};
    D3DXVECTOR3 boundsMin{-10000, -10000, -10000};
    D3DXVECTOR3 boundsMax{10000, 10000, 10000};
    HitBody* owner = nullptr;
    HitData hitData;
    std::vector<D3DXVECTOR3> outlineVertices;
    std::vector<std::pair<int32_t, int32_t>> outlineEdges;
};

// A list of (groupId, hurtType) pairs.
using HurtTypeList = std::vector<std::pair<int32_t, int32_t>>;

class IHitBody
{
public:
    virtual void SetGroup(int32_t g) = 0;
    virtual void Reserved1(int32_t) = 0;
    // False, nothing changed, when the file cannot be read.
    virtual bool LoadHitBoxTable(const char* file) = 0;
    // A disabled capsule attack box on the model's own matrix; its id.
    virtual int32_t AddModelBox(float length, float radius, const D3DXMATRIX* offset, int32_t reserved) = 0;
    virtual void Reserved4(int32_t) = 0;
    virtual void RemoveBox(int32_t id) = 0;
    virtual void Reserved6(int32_t) = 0;
    // which 0: attacking and being hit; 1 attacking; 2 being hit.
    virtual void EnableBody(bool on, int32_t which) = 0;
    virtual void EnableBox(int32_t id, bool on) = 0;
    virtual void EnableGroup(int32_t groupId, bool on) = 0;
    // which 0: every box; 1 attack boxes; 2 hurt boxes.
    virtual void EnableBoxes(bool on, int32_t which) = 0;
    // Arms the box d->boxId with a copy of d and enables it.
    virtual void ArmBox(const HitData* d) = 0;
    // An id no box has answers one spare record, the same every time.
    virtual HitData* GetHitData(int32_t id) = 0;
    virtual void GetBoxCenter(int32_t id, D3DXVECTOR3* out) = 0;
    // With refresh the box is posed anew at the process clock first.
    virtual const D3DXMATRIX* GetBoxMatrix(int32_t id, bool refresh) = 0;
    virtual void SetBodyId(int32_t id) = 0;

protected:
    ~IHitBody() = default;
};

// The type under which the hit rule registers a report for the length of a
// call it hands to scripts (a projectile's "OnHit").
inline constexpr uint64_t kHitReportHandleType = qfxMakeId(0x48495452, 0x45505431);

// One hit, built for the call and valid only during it.
struct HitReport
{
    // True to the hit body's listeners, false to the attacker's.
    bool receiverWasHit = false;
    D3DXVECTOR3 contactA{0, 0, 0};
    D3DXVECTOR3 normalA{0, 0, 0};
    D3DXVECTOR3 contactB{0, 0, 0};
    D3DXVECTOR3 normalB{0, 0, 0};
    int32_t attackerBodyId = 0;
    int32_t reserved0 = 0;
    // The item above the attacking hit body (a projectile's item for its
    // box): the hit rule asks a projectile for its owner and its verdict.
    Item* attackerItem = nullptr;
    // Words 5, 6 and 0 of the attack box's HitData.
    int32_t hitWord5 = 0;
    int32_t hitWord6 = 0;
    int32_t hitWord0 = 0;
    int32_t targetBodyId = 0;
    int32_t attackGroupId = 0;
    HitBox* attackBox = nullptr;
    D3DXVECTOR3 reserved1{0, 0, 0};
    D3DXVECTOR3 attackCenter{0, 0, 0};
    int32_t targetGroupId = 0;
    HitBox* targetBox = nullptr;
    D3DXVECTOR3 reserved2{0, 0, 0};
    D3DXVECTOR3 targetCenter{0, 0, 0};
    // Where the attacker stands seen from the hit body, degrees in
    // [-180, 180]: for an unturned body 0 at -z, -90 at +x, 90 at -x.
    float hitAngle = 0;
    std::vector<int32_t> hitList;
    HitData* hitData = nullptr;
};
