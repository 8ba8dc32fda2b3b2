// The 3D model.
//
// Space is left-handed as in Direct3D: with the listener's front vector f
// and top vector t, the listener's right is t × f. A source in normal mode
// is placed in world space; in head-relative mode its position and cone
// orientation are already in the listener's frame (x right, y up, z front);
// with 3D processing disabled it plays at the centre, unattenuated.
//
// - Distance d (vector units; the distance factor only scales velocities,
//   which are stored but not used): the amplitude is
//       min / (min + rolloff × (clamp(d, min, max) − min)),
//   the inverse-distance law with the listener's rolloff factor (1 halves
//   the amplitude per doubling beyond the minimum distance; 0 turns
//   attenuation off). Beyond the maximum distance the level stays as there,
//   or is silence for buffers made with DSBCAPS_MUTE3DATMAXDISTANCE.
// - Cone: with the angle a between the source's cone orientation and the
//   direction from the source to the listener, a within half the inside
//   angle is full level, a beyond half the outside angle gets the outside
//   volume (hundredths of a decibel), and between the two the level in
//   decibels moves linearly. A zero orientation or a 360-degree inside
//   angle disables the cone.
// - Pan: s = x / d, the sine of the source's angle to the right of the
//   listener's front (0 at d = 0). The channel away from the source is
//   scaled by 1 − |s|, the near channel stays at full level: a source dead
//   ahead or behind plays equally on both, a source at the right side only
//   on the right. Front and back are not told apart.
#include "ds3d.h"

#include <algorithm>
#include <cmath>

namespace dsound_impl
{
namespace
{
struct V3
{
    float x, y, z;
};
V3 Of(const D3DVECTOR& v)
{
    return {v.x, v.y, v.z};
}
V3 Sub(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(V3 a)
{
    return std::sqrt(Dot(a, a));
}
V3 Scale(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
bool Finite(const D3DVECTOR& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The listener's orthonormal frame; degenerate orientations fall back to
// the default (front +z, top +y).
void ListenerFrame(const DS3DLISTENER& l, V3& right, V3& up, V3& front)
{
    front = Of(l.vOrientFront);
    V3 top = Of(l.vOrientTop);
    float fl = Length(front);
    if (fl < 1e-12f)
        front = {0, 0, 1};
    else
        front = Scale(front, 1 / fl);
    right = Cross(top, front);
    float rl = Length(right);
    if (rl < 1e-12f)
    {
        // Top parallel to front: take any perpendicular right.
        right = Cross(V3{0, 1, 0}, front);
        rl = Length(right);
        if (rl < 1e-12f)
            right = Cross(V3{0, 0, -1}, front), rl = Length(right);
    }
    right = Scale(right, 1 / rl);
    up = Cross(front, right);
}

float ConeGain(const DS3DBUFFER& s, V3 toListener, float distance)
{
    if (s.dwInsideConeAngle >= 360 || distance <= 0)
        return 1;
    V3 orient = Of(s.vConeOrientation);
    float ol = Length(orient);
    if (ol < 1e-12f)
        return 1;
    float c = Dot(orient, toListener) / (ol * distance);
    float angle = std::acos(std::clamp(c, -1.0f, 1.0f)) * 180.0f / float(M_PI);
    float inside = s.dwInsideConeAngle * 0.5f;
    float outside = std::max<float>(s.dwOutsideConeAngle * 0.5f, inside);
    float mb;
    if (angle <= inside)
        mb = 0;
    else if (angle >= outside || outside <= inside)
        mb = float(s.lConeOutsideVolume);
    else
        mb = float(s.lConeOutsideVolume) * (angle - inside) / (outside - inside);
    return MillibelToGain(LONG(std::lround(mb)));
}
} // namespace

DS3DBUFFER Default3DBuffer()
{
    DS3DBUFFER p{};
    p.dwSize = sizeof(DS3DBUFFER);
    p.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
    p.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
    p.vConeOrientation = {0, 0, 1};
    p.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
    p.flMinDistance = DS3D_DEFAULTMINDISTANCE;
    p.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
    p.dwMode = DS3DMODE_NORMAL;
    return p;
}

DS3DLISTENER DefaultListener()
{
    DS3DLISTENER l{};
    l.dwSize = sizeof(DS3DLISTENER);
    l.vOrientFront = {0, 0, 1};
    l.vOrientTop = {0, 1, 0};
    l.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    l.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    l.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
    return l;
}

float MillibelToGain(LONG mb)
{
    if (mb <= DSBVOLUME_MIN)
        return 0;
    return std::pow(10.0f, float(mb) / 2000.0f);
}

StereoGain PanToGain(LONG pan)
{
    if (pan > 0)
        return {MillibelToGain(-pan), 1};
    if (pan < 0)
        return {1, MillibelToGain(pan)};
    return {1, 1};
}

StereoGain Spatialize(const DS3DLISTENER& listener, const DS3DBUFFER& source, bool muteBeyondMax)
{
    if (source.dwMode == DS3DMODE_DISABLE)
        return {1, 1};

    // The source in the listener's frame, and the cone orientation there.
    V3 local;
    V3 cone;
    if (source.dwMode == DS3DMODE_HEADRELATIVE)
    {
        local = Of(source.vPosition);
        cone = Of(source.vConeOrientation);
    }
    else
    {
        V3 right, up, front;
        ListenerFrame(listener, right, up, front);
        V3 rel = Sub(Of(source.vPosition), Of(listener.vPosition));
        local = {Dot(rel, right), Dot(rel, up), Dot(rel, front)};
        V3 o = Of(source.vConeOrientation);
        cone = {Dot(o, right), Dot(o, up), Dot(o, front)};
    }

    float d = Length(local);
    float minD = source.flMinDistance;
    float maxD = std::max(source.flMaxDistance, minD);
    if (muteBeyondMax && d > maxD)
        return {0, 0};

    float clamped = std::clamp(d, minD, maxD);
    float rolloff = listener.flRolloffFactor;
    float gain = minD / (minD + rolloff * (clamped - minD));

    DS3DBUFFER coneSource = source;
    coneSource.vConeOrientation = {cone.x, cone.y, cone.z};
    gain *= ConeGain(coneSource, Scale(local, -1), d);

    float s = d > 0 ? std::clamp(local.x / d, -1.0f, 1.0f) : 0.0f;
    StereoGain g{gain, gain};
    if (s > 0)
        g.left *= 1 - s;
    else if (s < 0)
        g.right *= 1 + s;
    return g;
}

bool IsValid3DBuffer(const DS3DBUFFER& p)
{
    return p.dwSize == sizeof(DS3DBUFFER) && Finite(p.vPosition) && Finite(p.vVelocity) &&
           Finite(p.vConeOrientation) && p.dwInsideConeAngle <= DS3D_MAXCONEANGLE &&
           p.dwOutsideConeAngle <= DS3D_MAXCONEANGLE && p.lConeOutsideVolume >= DSBVOLUME_MIN &&
           p.lConeOutsideVolume <= DSBVOLUME_MAX && std::isfinite(p.flMinDistance) && p.flMinDistance > 0 &&
           std::isfinite(p.flMaxDistance) && p.flMaxDistance > 0 && p.dwMode <= DS3DMODE_DISABLE;
}

bool IsValidListener(const DS3DLISTENER& p)
{
    return p.dwSize == sizeof(DS3DLISTENER) && Finite(p.vPosition) && Finite(p.vVelocity) &&
           Finite(p.vOrientFront) && Finite(p.vOrientTop) && std::isfinite(p.flDistanceFactor) &&
           p.flDistanceFactor > 0 && p.flRolloffFactor >= DS3D_MINROLLOFFFACTOR &&
           p.flRolloffFactor <= DS3D_MAXROLLOFFFACTOR && p.flDopplerFactor >= DS3D_MINDOPPLERFACTOR &&
           p.flDopplerFactor <= DS3D_MAXDOPPLERFACTOR;
}
} // namespace dsound_impl
