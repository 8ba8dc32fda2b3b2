#pragma once
// The NPC AI's named ground regions: rectangles (turned about the vertical
// axis) and circles on the x-z plane, with random points in a region or in
// a region near a point. Heights are carried along, never tested.
//
// Every draw comes from a small linear congruential generator, so a map
// seeded alike repeats its choices (the NPCs' behaviour was tuned on that
// sequence). A region draws from the generator it is linked to, else from
// its own; the map links its regions to its generator while it asks them.
//
// "No point" is the value -100000 in x or z, as the callers test it.
//
// Built once as a static library that the game and the NPC AI link.
#include <cstdint>
#include <string>

#include "k3vector.h"

inline constexpr float kNoRegionPoint = -100000.0f;

class Region
{
public:
    // The generator: both words start at the seed; a draw gives 0..32767.
    class Rand
    {
    public:
        explicit Rand(uint32_t seed = 1) { Seed(seed); }
        void Seed(uint32_t value)
        {
            m_seed = value;
            m_state = value;
        }
        int Next()
        {
            m_state = m_state * 214013u + 2531011u;
            return static_cast<int>((m_state >> 16) & 0x7FFF);
        }

    private:
        uint32_t m_seed;
        uint32_t m_state;
    };

    // What the map's lookups test without a virtual call: the two shapes
    // of this file (their classes are final), or another kind.
    enum class Shape : uint8_t
    {
        Other,
        Rect,
        Round,
    };

    Region() = default;
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    virtual ~Region() = default;

    // 1 for a rectangle, 0 for a circle.
    virtual int Kind() const { return 1; }
    virtual bool Contains(const K3Vector3& point) const;
    virtual K3Vector3 RandomPoint();
    // A random point of the region within d of p; false (x or z at
    // kNoRegionPoint) when there is none.
    virtual bool RandomPointNear(const K3Vector3& p, float d, K3Vector3& q);
    // A random point of the region d away from p, or as near to that as
    // the region allows.
    virtual bool RandomPointAround(const K3Vector3& p, float d, K3Vector3& q);

    K3Vector3 centre{0.0f, 0.0f, 0.0f};
    int32_t id = -1;
    std::string name;
    // 0 marks a region AIMap::FindFlaggedRegion reports.
    int32_t flag = 1;
    // Drawn from instead of ownRand while set; not owned.
    Rand* linkedRand = nullptr;
    Rand ownRand;

    Shape shape() const { return m_shape; }

protected:
    explicit Region(Shape s) : m_shape(s) {}
    int Draw() { return linkedRand ? linkedRand->Next() : ownRand.Next(); }

private:
    Shape m_shape = Shape::Other;
};

class RectRgn final : public Region
{
public:
    RectRgn() : Region(Shape::Rect) {}
    int Kind() const override { return 1; }
    // Inline: the map's lookups call it directly.
    bool Contains(const K3Vector3& point) const override
    {
        float x = point.x - centre.x;
        float z = point.z - centre.z;
        if (angle != 0.0f)
            Turn(x, z);
        const float hw = width / 2;
        const float hd = depth / 2;
        return -hw <= x && x <= hw && -hd <= z && z <= hd;
    }
    K3Vector3 RandomPoint() override;
    bool RandomPointNear(const K3Vector3& p, float d, K3Vector3& q) override;
    bool RandomPointAround(const K3Vector3& p, float d, K3Vector3& q) override;

    // Extent along x and z, and the turn about the vertical axis in degrees.
    float width = 0.0f;
    float depth = 0.0f;
    float angle = 0.0f;

private:
    // The sine and cosine of -angle that Contains turns points by, kept for
    // the angle they were made from (queries by the thousand per frame).
    void Turn(float& x, float& z) const
    {
        if (m_turnAngle != angle)
            CacheTurn();
        const float nx = m_cos * x - m_sin * z;
        const float nz = m_sin * x + m_cos * z;
        x = nx;
        z = nz;
    }
    void CacheTurn() const;
    mutable float m_turnAngle = 0.0f;
    mutable float m_cos = 1.0f;
    mutable float m_sin = 0.0f;
};

class RoundRgn final : public Region
{
public:
    RoundRgn() : Region(Shape::Round) {}
    int Kind() const override { return 0; }
    bool Contains(const K3Vector3& point) const override
    {
        const float dx = point.x - centre.x;
        const float dz = point.z - centre.z;
        return dx * dx + dz * dz <= radius * radius;
    }
    K3Vector3 RandomPoint() override;
    bool RandomPointNear(const K3Vector3& p, float d, K3Vector3& q) override;
    bool RandomPointAround(const K3Vector3& p, float d, K3Vector3& q) override;

    float radius = 0.0f;

private:
    bool NearOrAround(const K3Vector3& p, float d, K3Vector3& q, bool around);
};

// Turns (x, z) by a degrees about the origin.
void RotateRegionXZ(float a, float& x, float& z);
