#pragma once
// Birth regions: sets of spawn positions that the object emitter keeps
// under an integer id and its scripts ask for a place: any point, a point
// still free, the points in turn. IBirthRgn is the interface of every kind;
// EmitMulPoint is the kind made of a list of points given as text. Each
// point carries its index and an idle flag, so callers mark positions taken
// and pick among the free ones. Results are copies.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "k3vector.h"
#include "objptr.h"
#include "vobject.h"

// The type under which the emitter hands a region to scripts ("GetBirthRgn"
// answers such a handle of the region's IBirthRgn).
inline constexpr uint64_t kBirthRgnHandleType = qfxMakeId(0x42525448, 0x52474e31);

// The C library's generator cut to 0..32767, the range spawn choices and
// drop weights were made for (glibc's rand() reaches 2^31 - 1).
inline int SpawnRand()
{
    return std::rand() & 0x7FFF;
}

// A point of a region; the default record (index -1, the origin, idle) is
// the answer when there is no point to give.
struct BirthPoint
{
    int32_t index = -1;
    K3Vector3 pos{0.0f, 0.0f, 0.0f};
    bool idle = true;
};

class IBirthRgn : public IBeRefObject
{
public:
    ~IBirthRgn() override = default;

    virtual BirthPoint GetRandPoint() = 0;
    virtual BirthPoint GetNextPoint() = 0;
    virtual int32_t GetPointCount() = 0;
    virtual BirthPoint GetPoint(int32_t index) = 0;
    virtual bool Define(const char* text) = 0;
    virtual int32_t GetIdleCount() = 0;
    virtual BirthPoint GetRandIdlePoint() = 0;
    virtual void SetBusy(int32_t index) = 0;
    virtual void SetIdle(int32_t index) = 0;
    virtual bool HasIdle() = 0;

    // The key its owner keeps it under; written by the owner only.
    int32_t id = 0;
    const BirthPoint noPoint{};
};

// Points from text "x,y,z,x,y,z,...": three numbers a point; a surplus of
// one or two pieces is ignored. Random choices use SpawnRand.
class EmitMulPoint : public IBirthRgn
{
public:
    BirthPoint GetRandPoint() override;
    BirthPoint GetNextPoint() override;
    int32_t GetPointCount() override { return static_cast<int32_t>(points.size()); }
    BirthPoint GetPoint(int32_t index) override;
    // Replaces the points, all idle; the cursor of GetNextPoint stays.
    bool Define(const char* text) override;
    int32_t GetIdleCount() override { return idleCount; }
    BirthPoint GetRandIdlePoint() override;
    void SetBusy(int32_t index) override;
    void SetIdle(int32_t index) override;
    bool HasIdle() override { return idleCount > 0; }

private:
    std::vector<BirthPoint> points;
    int32_t cursor = 0;
    int32_t idleCount = 0;
};
