#pragma once
// The engine's small value types: the seven drives and their weights, the
// vector, segment, box and sphere, and the engine's constants.
//
// Drive order, everywhere: curiosity, honour, safety, hunger, thirst,
// weakness, hate. Curiosity, honour and hate are desires (a high value drives
// behaviour); safety, hunger, thirst and weakness are levels (a low value
// does). Decision kind k (1 to 7) belongs to drive index k - 1; kind 0 is
// idling.
//
// All distances are measured on the ground plane: y is height and is left
// out of every distance.
#include <cstdint>

#include "mindcore_api.h"

// Decision kinds.
enum AIDecisionKind : int32_t
{
    AIKIND_IDLE = 0,
    AIKIND_CURIOSITY = 1,
    AIKIND_HONOUR = 2,
    AIKIND_SAFETY = 3,
    AIKIND_HUNGER = 4,
    AIKIND_THIRST = 5,
    AIKIND_WEAKNESS = 6,
    AIKIND_HATE = 7,
};

// Number of drives.
inline constexpr int AI_DRIVE_COUNT = 7;

struct AIPriority;

// Seven drive values and an intrusive reference count. The same record holds
// an NPC's drive levels, what an event offers, and intermediate scores. The
// count is 0 after every constructor and in every operator result; heap
// objects shared through AIRefPtr are freed by release.
class MINDCORE_API AIAttr
{
public:
    float curiosity = 0;
    float honour = 0;
    float safety = 0;
    float hunger = 0;
    float thirst = 0;
    float weakness = 0;
    float hate = 0;
    int32_t refCount = 0;

    AIAttr() = default;
    AIAttr(float curiosity, float honour, float safety, float hunger, float thirst, float weakness,
           float hate);
    // Copies the values of *other (all zero for null).
    explicit AIAttr(const AIAttr* other);
    AIAttr(const AIAttr& other);
    // Copies the seven values; the target keeps its own count.
    AIAttr& operator=(const AIAttr& other);

    bool operator==(const AIAttr& other) const;

    AIAttr operator+(const AIAttr& other) const;
    AIAttr operator-(const AIAttr& other) const;
    AIAttr operator*(const AIPriority& weights) const;
    AIAttr operator+(float value) const;
    AIAttr operator*(float value) const;
    AIAttr& operator+=(const AIAttr& other);

    // Drive i in drive order (0 to 6).
    float& operator[](int i);
    float operator[](int i) const;

    // The index of the largest value plus one (the decision kind, 1 to 7);
    // ties keep the earlier index. The value goes to out.
    int FindMaxValues(float& out) const;
    // What an event's offer means to this NPC: desires add to the offer,
    // levels add their deficit (maxValue - level) to it.
    AIAttr ComputeEventAffectMe(const AIAttr& offer) const;

    long addRef();
    // Drops one reference; at 0 or below the object is deleted and 0
    // returned. The position arguments are accepted for the callers' sake.
    long release(const char* file, unsigned line, const char* function);
};

// The NPC's personal weight of each drive, in drive order.
struct MINDCORE_API AIPriority
{
    float curiosity = 0;
    float honour = 0;
    float safety = 0;
    float hunger = 0;
    float thirst = 0;
    float weakness = 0;
    float hate = 0;

    AIPriority() = default;
    AIPriority(float curiosity, float honour, float safety, float hunger, float thirst, float weakness,
               float hate);

    float& operator[](int i);
    float operator[](int i) const;
    bool operator==(const AIPriority& other) const;
    // Adds other element by element.
    AIPriority& operator+=(const AIPriority& other);
};

class MINDCORE_API AIVector3
{
public:
    float x = 0;
    float y = 0;
    float z = 0;

    AIVector3() = default;
    AIVector3(float x, float y, float z) : x(x), y(y), z(z) {}

    bool operator==(const AIVector3& other) const;
    AIVector3 operator+(const AIVector3& other) const;
    AIVector3 operator-(const AIVector3& other) const;
    AIVector3 operator*(float value) const;
    AIVector3 operator/(float value) const;
    // True only when the relation holds on all three coordinates.
    bool operator<(const AIVector3& other) const;
    bool operator<=(const AIVector3& other) const;
    bool operator>(const AIVector3& other) const;
    bool operator>=(const AIVector3& other) const;

    // Scales to length 1; a zero vector stays zero.
    AIVector3& normalize();
    // Distance on the ground plane (x and z).
    float ComputeDistance(const AIVector3& other) const;
};

class MINDCORE_API AILine3D
{
public:
    AIVector3 start{0, 0, 0};
    AIVector3 end{1, 1, 1};

    AILine3D() = default;
    AILine3D(float xa, float ya, float za, float xb, float yb, float zb);
    AILine3D(const AIVector3& start, const AIVector3& end);

    void setLine(const float& xa, const float& ya, const float& za, const float& xb, const float& yb,
                 const float& zb);
    void setLine(const AIVector3& start, const AIVector3& end);
    void setLine(const AILine3D& line);

    // Equal also when reversed.
    bool operator==(const AILine3D& other) const;
    bool operator!=(const AILine3D& other) const;

    // Length on the ground plane.
    float getLength() const;
    AIVector3 getMiddle() const;
    AIVector3 getVector() const;
};

class MINDCORE_API AIBoundingBox
{
public:
    AIVector3 minimum{-0.5f, -0.5f, -0.5f};
    AIVector3 maximum{0.5f, 0.5f, 0.5f};

    AIBoundingBox() = default;
    AIBoundingBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    AIBoundingBox(const AIVector3& minimum, const AIVector3& maximum);
    // A box around centre reaching halfX, halfY, halfZ to each side.
    AIBoundingBox(const AIVector3& centre, float halfX, float halfY, float halfZ);
    AIBoundingBox& operator=(const AIBoundingBox& other) = default;
    AIBoundingBox(const AIBoundingBox& other) = default;

    // Every test counts the boundary as inside.
    bool IsPointInside(const AIVector3& point) const;
    bool IntersectsWithBox(const AIBoundingBox& other) const;
    // This box lies inside other.
    bool IsFullInside(const AIBoundingBox& other) const;
    bool IntersectsWithLine(const AILine3D& line) const;
    // Separating-axis test of the segment middle +- direction * halfLength
    // (direction of length 1) against the box.
    bool intersectsWithLine(const AIVector3& middle, const AIVector3& direction, float halfLength) const;

    AIVector3 GetCenter() const;
    AIVector3 GetExtent() const;
    void GetSize(float& x, float& y, float& z) const;
};

class MINDCORE_API AIBoundingSphere
{
public:
    AIVector3 center;
    float radius = 0;

    AIBoundingSphere() = default;
    AIBoundingSphere(const AIVector3& center, float radius);
    AIBoundingSphere(float x, float y, float z, float radius);
    AIBoundingSphere& operator=(const AIBoundingSphere& other) = default;
    AIBoundingSphere(const AIBoundingSphere& other) = default;

    void SetSphereRadius(float radius);
    // Adds delta; a negative radius becomes 0. Returns the new radius.
    float AddSphereRadius(float delta);
    void SetSphereCenter(const AIVector3& center);
    // Moves the centre by delta and returns the new centre.
    AIVector3 MoveSphereCenter(const AIVector3& delta);
    // True when the ground-plane distance of the centres is below either
    // radius (the radii are not added).
    bool IntersectsWithSphere(const AIBoundingSphere& other) const;
};

// The engine's constants, one process-wide instance.
class MINDCORE_API AIEngConfig
{
public:
    int32_t updatePeriod = 5000;     // ms an NPC accumulates before its drives decay
    float maxRange = 1000.0f;        // events this far or farther are not scored
    float maxValue = 100.0f;         // full scale of a drive
    float hungerThreshold = 65.0f;   // eating only at hunger <= this
    float thirstThreshold = 65.0f;   // drinking only at thirst <= this
    float safetyThreshold = 55.0f;   // seeking safety only at safety <= this
    float weaknessThreshold = 65.0f; // resting only at weakness <= this

    AIEngConfig() = default;
    AIEngConfig& operator=(const AIEngConfig& other) = default;
    AIEngConfig(const AIEngConfig& other) = default;

    static AIEngConfig& Instance();
};
