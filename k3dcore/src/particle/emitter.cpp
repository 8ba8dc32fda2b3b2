// The particle emitters and their registry.
//
// Random draws are fresh for every use and happen in a fixed order (the
// order a golden table of grains relies on): point and box draw position
// x, y, z, then velocity, then acceleration; the sphere its direction, the
// sign, position, speed, acceleration, gravity; the ring its angle,
// position, speed, acceleration, gravity.
#include <cmath>
#include <cstdlib>
#include <map>

#include "k3dparticle.h"
#include "k3measure.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
// Creates emitters by id and lets them give each new grain a position, speed and acceleration.
// Load fills the local fields and copies them to the world fields, SetMatrix derives the world
// fields again from the local ones, and EmitParticle reads only the world fields for whatever the
// matrix affects. Point and box work with vectors, while sphere and ring draw a unit direction and
// scale it by scalar speeds. The registry maps ids to static factories and is filled through
// _ParticleEmitFactoryBuild before CreateEmitter can find anything.
float R()
{
    return float(__rand()) * kRandUnit;
}
// The signed draw, used where a value may fall on either side of its base.
float S()
{
    return float(__rand()) * kRandSigned - 1.0f;
}

// A point by the full matrix, a direction by its upper 3 x 3 part.
K3Vector3 Point(const K3Vector3& v, const K3Matrix4& m)
{
    // Vectors are rows here, so the translation sits in the fourth row: with _41 = 10 and no
    // rotation, x = 2 becomes 12.
    return K3Vector3(v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41,
                     v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
                     v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43);
}
// Leaves out the translation, so moving the emitter does not change a speed or an extent.
K3Vector3 Direction(const K3Vector3& v, const K3Matrix4& m)
{
    return K3Vector3(v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
                     v.x * m._13 + v.y * m._23 + v.z * m._33);
}

// Per component: range·s + base, each with its own draw.
K3Vector3 Spread(const K3Vector3& range, const K3Vector3& base)
{
    // The draws go into named locals because C++ does not fix the order in which arguments are
    // evaluated; drawing inside the constructor call could swap the axes. A range of 2 on a base
    // of 5 with a draw of -0.5 gives 4.
    const float x = range.x * S() + base.x;
    const float y = range.y * S() + base.y;
    const float z = range.z * S() + base.z;
    return K3Vector3(x, y, z);
}
// The same with draws in [0, 1].
K3Vector3 Add(const K3Vector3& range, const K3Vector3& base)
{
    // One-sided, unlike Spread: a range of 2 on a base of 5 reaches from 5 to 7, and a draw of 0.5
    // gives 6.
    const float x = range.x * R() + base.x;
    const float y = range.y * R() + base.y;
    const float z = range.z * R() + base.z;
    return K3Vector3(x, y, z);
}

K3Vector3 Scaled(const K3Vector3& v, float k)
{
    return K3Vector3(v.x * k, v.y * k, v.z * k);
}

K3Vector3 Sum(const K3Vector3& a, const K3Vector3& b)
{
    return K3Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}

// Vectors are stored as 12 raw bytes.
K3Vector3 ReadVector(XbcNode* node, const char* key)
{
    // Starts at zero because the result of the read below is not checked; a key that is absent is
    // meant to give a zero vector.
    D3DVECTOR v{0, 0, 0};
    node->GetValueData(key, v);
    return K3Vector3(v);
}
void WriteVector(XbcNodeWriter* node, const char* key, const K3Vector3& v)
{
    const D3DVECTOR raw{v.x, v.y, v.z};
    node->SetValueData(key, raw);
}
float ReadFloat(XbcNode* node, const char* key)
{
    float v = 0;
    node->GetValueF(key, v);
    return v;
}

// Pos and PosAdd, each also copied to its world field (point, sphere, ring).
template <class Emitter> void LoadPlace(XbcNode* node, Emitter& e)
{
    // The world copy lets an emitter work before the first SetMatrix, as if its matrix were the
    // identity.
    e.vWorldPos = e.vPos = ReadVector(node, "Pos");
    e.vWorldPosAdd = e.vPosAdd = ReadVector(node, "PosAdd");
}
template <class Emitter> void SavePlace(XbcNodeWriter* node, const Emitter& e)
{
    // The local fields are written, not the world ones, so the current matrix does not end up in
    // the file.
    WriteVector(node, "Pos", e.vPos);
    WriteVector(node, "PosAdd", e.vPosAdd);
}

// The point's and the box's four speed vectors, each also copied to its world
// field.
void LoadSpeedVectors(XbcNode* node, _ParticlePointEmitter& e)
{
    e.vWorldSpeed = e.vSpeed = ReadVector(node, "Speed");
    e.vWorldSpeedAdd = e.vSpeedAdd = ReadVector(node, "SpeedAdd");
    e.vWorldSpeedAcc = e.vSpeedAcc = ReadVector(node, "SpeedAcc");
    e.vWorldSpeedAccAdd = e.vSpeedAccAdd = ReadVector(node, "SpeedAccAdd");
}
void SaveSpeedVectors(XbcNodeWriter* node, const _ParticlePointEmitter& e)
{
    WriteVector(node, "Speed", e.vSpeed);
    WriteVector(node, "SpeedAdd", e.vSpeedAdd);
    WriteVector(node, "SpeedAcc", e.vSpeedAcc);
    WriteVector(node, "SpeedAccAdd", e.vSpeedAccAdd);
}

// The sphere's and the ring's scalar speeds along the emission direction,
// and their gravity.
template <class Emitter> void LoadRadialSpeeds(XbcNode* node, Emitter& e)
{
    e.m_fSpeed = ReadFloat(node, "Speed");
    e.m_fSpeedAdd = ReadFloat(node, "SpeedAdd");
    e.m_fSpeedAcc = ReadFloat(node, "SpeedAcc");
    e.m_fSpeedAccAdd = ReadFloat(node, "SpeedAccAdd");
    e.m_vGravity = ReadVector(node, "Gravity");
    e.m_fGravityAdd = ReadFloat(node, "GravityAdd");
}
template <class Emitter> void SaveRadialSpeeds(XbcNodeWriter* node, const Emitter& e)
{
    node->SetValueF("Speed", e.m_fSpeed);
    node->SetValueF("SpeedAdd", e.m_fSpeedAdd);
    node->SetValueF("SpeedAcc", e.m_fSpeedAcc);
    node->SetValueF("SpeedAccAdd", e.m_fSpeedAccAdd);
    WriteVector(node, "Gravity", e.m_vGravity);
    node->SetValueF("GravityAdd", e.m_fGravityAdd);
}

// A function-local map: filled by the start-up list, destroyed at unload.
std::map<uint64_t, _ParticleEmitter::EmitFactory*>*& Registry()
{
    // The pointer itself is returned by reference, which lets RegisterEmitter create the map on
    // first use and DestroyRegistry set it back to null.
    static std::map<uint64_t, _ParticleEmitter::EmitFactory*>* registry = nullptr;
    return registry;
}
} // namespace

// ---- the registry ----

_ParticleEmitter::~_ParticleEmitter() = default;

ATL::CComPtr<IPropertyExtraction> _ParticleEmitter::CreatePropertyExtraction()
{
    return {};
}

void _ParticleEmitter::SetMatrix(const K3Matrix4& matrix)
{
    m_Matrix = matrix;
}

void _ParticleEmitter::RegisterEmitter(uint64_t id, EmitFactory* factory)
{
    if (!factory)
        return;
    auto& registry = Registry();
    if (!registry)
        registry = new std::map<uint64_t, EmitFactory*>();
    // emplace keeps the first entry, so registering an id again has no effect. The map stores the
    // pointer without owning the factory, which must outlive it.
    registry->emplace(id, factory);
}

REF<_ParticleEmitter> _ParticleEmitter::CreateEmitter(uint64_t id)
{
    auto* registry = Registry();
    // Without a registry, before the first registration or after DestroyRegistry, each id is
    // unknown and gives null.
    if (!registry)
        return nullptr;
    auto at = registry->find(id);
    if (at == registry->end())
        return nullptr;
    return REF<_ParticleEmitter>(at->second->Create());
}

void _ParticleEmitter::DestroyRegistry()
{
    delete Registry();
    // Resetting the pointer keeps later calls valid: CreateEmitter then finds no registry, and
    // RegisterEmitter would start a new one. The factories are statics and are not deleted.
    Registry() = nullptr;
}

void* _ParticleEmitFactoryBuild(unsigned which)
{
    // Made here: the start-up list runs before this file's initialisers.
    static _ParticleEmitter::EmitFactoryImpl<_ParticlePointEmitter> point;
    static _ParticleEmitter::EmitFactoryImpl<_ParticleSphereEmitter> sphere;
    static _ParticleEmitter::EmitFactoryImpl<_ParticleBoxEmitter> box;
    static _ParticleEmitter::EmitFactoryImpl<_ParticleRingEmitter> ring;
    static const std::pair<uint64_t, _ParticleEmitter::EmitFactory*> kFactories[] = {
        {kEmitIdPoint, &point},
        {kEmitIdSphere, &sphere},
        {kEmitIdBox, &box},
        {kEmitIdRing, &ring},
    };
    // An index past the table returns null and registers nothing; with four entries the valid
    // values are 0 to 3.
    if (which >= std::size(kFactories))
        return nullptr;
    _ParticleEmitter::EmitFactory* factory = kFactories[which].second;
    _ParticleEmitter::RegisterEmitter(kFactories[which].first, factory);
    return factory;
}

// ---- point ----

void _ParticlePointEmitter::PlaceSpeeds(const K3Matrix4& rotation)
{
    // Starts from the local vectors each time, so repeated SetMatrix calls do not pile up
    // rotations. Any scale in the matrix also scales the speeds.
    vWorldSpeed = Direction(vSpeed, rotation);
    vWorldSpeedAdd = Direction(vSpeedAdd, rotation);
    vWorldSpeedAcc = Direction(vSpeedAcc, rotation);
    vWorldSpeedAccAdd = Direction(vSpeedAccAdd, rotation);
}

void _ParticlePointEmitter::SetMatrix(const K3Matrix4& matrix)
{
    _ParticleEmitter::SetMatrix(matrix);
    vWorldPos = Point(vPos, matrix);
    // The spread is an extent and not a place, so it turns with the matrix but does not take its
    // translation.
    vWorldPosAdd = Direction(vPosAdd, matrix);
    PlaceSpeeds(matrix);
}

void _ParticlePointEmitter::EmitParticle(_ParticleGrain& grain, const K3Vector3& location,
                                         const _ParticleEmitInfo&)
{
    // The position scatters to both sides of the centre, while the speed and acceleration below
    // only go from their base towards base plus range. The three statements must keep their order,
    // since each one draws.
    grain.vPosition = Sum(Spread(vWorldPosAdd, vWorldPos), location);
    grain.vSpeed = Add(vWorldSpeedAdd, vWorldSpeed);
    grain.vAcc = Add(vWorldSpeedAccAdd, vWorldSpeedAcc);
}

int _ParticlePointEmitter::Load(XbcNode* node)
{
    if (!node)
        return 0;
    LoadPlace(node, *this);
    LoadSpeedVectors(node, *this);
    return 1;
}

int _ParticlePointEmitter::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    SavePlace(node, *this);
    SaveSpeedVectors(node, *this);
    return 1;
}

// ---- box ----

void _ParticleBoxEmitter::SetMatrix(const K3Matrix4& matrix)
{
    _ParticleEmitter::SetMatrix(matrix);
    // The centre moves with the matrix; the half extents stay on the world
    // axes.
    vWorldPos = Point(vPos, matrix);
    // The speeds do turn with the matrix, unlike the extents, so a rotated box emits in a rotated
    // direction from an unrotated volume.
    PlaceSpeeds(matrix);
}

int _ParticleBoxEmitter::Load(XbcNode* node)
{
    if (!node)
        return 0;
    LoadSpeedVectors(node, *this);
    // The stored size serves as the range on either side of the centre: a "BoxSize" x of 2 around
    // 10 covers 8 to 12 and is 4 wide.
    vWorldPosAdd = vPosAdd = ReadVector(node, "BoxSize");
    return 1;
}

int _ParticleBoxEmitter::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    SaveSpeedVectors(node, *this);
    WriteVector(node, "BoxSize", vPosAdd);
    return 1;
}

// ---- sphere ----

void _ParticleSphereEmitter::SetMatrix(const K3Matrix4& matrix)
{
    _ParticleEmitter::SetMatrix(matrix);
    // Only the centre and its spread follow the matrix. The radius, the scalar speeds and the
    // gravity are used as stored, so a scale in the matrix does not change them.
    vWorldPos = Point(vPos, matrix);
    vWorldPosAdd = Direction(vPosAdd, matrix);
}

void _ParticleSphereEmitter::EmitParticle(_ParticleGrain& grain, const K3Vector3& location,
                                          const _ParticleEmitInfo&)
{
    // A unit direction, not spread evenly over the sphere.
    const float a = S();
    const float t = 1.0f - a * a;
    // Scaling the draw by the root of t keeps b * b within what a left over, so the three squares
    // sum to 1. With a = 0.6, t is 0.64; a draw of 0.5 gives b = 0.4 and z * z = 0.48, and 0.36 +
    // 0.16 + 0.48 = 1. The max calls keep a rounding error below zero from turning the root into
    // NaN.
    const float b = S() * std::sqrt(std::max(t, 0.0f));
    float z = std::sqrt(std::max(t - b * b, 0.0f));
    // The root gives only z of zero or more, so one more draw picks the half of the sphere. It
    // comes before the position draws and has to stay there to keep the sequence.
    if (std::rand() & 1)
        z = -z;
    const K3Vector3 d(a, b, z);
    // The same d moves the grain out to the radius and directs its speed, so a positive speed
    // leads away from the centre.
    grain.vPosition = Sum(Sum(Spread(vWorldPosAdd, vWorldPos), Scaled(d, m_fRadius)), location);
    const float speed = m_fSpeedAdd * R() + m_fSpeed;
    grain.vSpeed = Scaled(d, speed);
    const float acc = m_fSpeedAccAdd * R() + m_fSpeedAcc;
    // Gravity varies by a factor that starts at 1: with m_fGravityAdd = 0.5 and a draw of 0.4, k
    // is 1.2 and a gravity of -10 becomes -12.
    const float k = m_fGravityAdd * R() + 1.0f;
    grain.vAcc = Sum(Scaled(d, acc), Scaled(m_vGravity, k));
}

int _ParticleSphereEmitter::Load(XbcNode* node)
{
    if (!node)
        return 0;
    LoadPlace(node, *this);
    m_fRadius = ReadFloat(node, "Radius");
    LoadRadialSpeeds(node, *this);
    return 1;
}

int _ParticleSphereEmitter::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    SavePlace(node, *this);
    node->SetValueF("Radius", m_fRadius);
    SaveRadialSpeeds(node, *this);
    return 1;
}

// ---- ring ----

void _ParticleRingEmitter::SetMatrix(const K3Matrix4& matrix)
{
    _ParticleEmitter::SetMatrix(matrix);
    // The matrix moves the centre but does not tilt the ring, because EmitParticle builds the
    // circle on the world axes.
    vWorldPos = Point(vPos, matrix);
    vWorldPosAdd = Direction(vPosAdd, matrix);
}

void _ParticleRingEmitter::EmitParticle(_ParticleGrain& grain, const K3Vector3& location,
                                        const _ParticleEmitInfo&)
{
    // s in [-1, 1]: the angles reach as far below the start as above it.
    const float theta = m_fStartAngle + (m_fEndAngle - m_fStartAngle) * S();
    const float c = std::cos(theta), s = std::sin(theta);
    K3Vector3 d;
    // The chosen axis is the one whose component stays 0, so the circle lies in the plane of the
    // other two. Values other than 0 and 1 all select z.
    switch (m_nAxis)
    {
    case 0:
        d = K3Vector3(0, c, s);
        break;
    case 1:
        d = K3Vector3(c, 0, s);
        break;
    default:
        d = K3Vector3(c, s, 0);
        break;
    }
    grain.vPosition = Sum(Sum(Spread(vWorldPosAdd, vWorldPos), Scaled(d, m_fRadius)), location);
    grain.vSpeed = Scaled(d, m_fSpeedAdd * R() + m_fSpeed);
    const float acc = m_fSpeedAccAdd * R() + m_fSpeedAcc;
    const float k = m_fGravityAdd * R() + 1.0f;
    grain.vAcc = Sum(Scaled(d, acc), Scaled(m_vGravity, k));
    // The angle is added to what the grain already has, so fAngle must be set before this call.
    if (m_bDisplaceAngle)
        grain.fAngle += theta;
}

int _ParticleRingEmitter::Load(XbcNode* node)
{
    if (!node)
        return 0;
    m_fRadius = ReadFloat(node, "Radius");
    uint32_t axis = 0;
    node->GetValueData("UprightAxis", axis);
    // The axis is held twice and both must agree: EmitParticle reads m_nAxis, while Save writes
    // eUprightAxis.
    m_nAxis = eUprightAxis = axis;
    LoadPlace(node, *this);
    LoadRadialSpeeds(node, *this);
    int32_t displace = 0;
    node->GetValueI("DisplaceAngle", displace);
    const float start = ReadFloat(node, "StartAngle");
    float end = 6.2831855f;
    // The full turn, 2 pi, is set again after a failed read, so the default does not depend on
    // what the reader left in end.
    if (!node->GetValueF("EndAngle", end))
        end = 6.2831855f;
    m_bDisplaceAngle = displace;
    m_fStartAngle = start;
    m_fEndAngle = end;
    return 1;
}

int _ParticleRingEmitter::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetValueF("Radius", m_fRadius);
    // Written as raw data and not as an integer value, because Load reads it back with
    // GetValueData.
    node->SetValueData("UprightAxis", eUprightAxis);
    SavePlace(node, *this);
    SaveRadialSpeeds(node, *this);
    node->SetValueI("DisplaceAngle", m_bDisplaceAngle);
    node->SetValueF("StartAngle", m_fStartAngle);
    node->SetValueF("EndAngle", m_fEndAngle);
    return 1;
}
} // namespace k3d
