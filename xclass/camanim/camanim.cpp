// Camera animation files and their sampling (camanim.h).
#include "camanim.h"

#include <cstring>

#include "lumofile.h"
#include "ixprobe.h"

namespace
{
constexpr size_t kHeader = 12;
constexpr size_t kPoseRecord = 44;
constexpr size_t kLensRecord = 40;

uint32_t Word(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float Float(const unsigned char* p)
{
    const uint32_t w = Word(p);
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}
D3DXVECTOR3 Vec(const unsigned char* p)
{
    return D3DXVECTOR3(Float(p), Float(p + 4), Float(p + 8));
}
D3DXVECTOR3 Unit(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out = v;
    if (D3DXVec3Length(&v) > 0)
        D3DXVec3Normalize(&out, &v);
    return out;
}
} // namespace

bool CameraAnim::LoadFromBytes(const void* bytes, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (!p || size < kHeader)
        return false;
    const uint64_t length = uint64_t(Word(p)) | uint64_t(Word(p + 4)) << 32;
    const uint32_t count = Word(p + 8);
    // The count is the file's word: it must fit the bytes that follow.
    if (uint64_t(count) * (kPoseRecord + kLensRecord) > size - kHeader)
        return false;
    std::vector<Key> keys(count);
    const unsigned char* pose = p + kHeader;
    const unsigned char* lens = pose + size_t(count) * kPoseRecord;
    for (uint32_t i = 0; i < count; ++i, pose += kPoseRecord, lens += kLensRecord)
    {
        Key& k = keys[i];
        k.index = int(i);
        k.time = Word(pose);
        k.eye = Vec(pose + 8);
        k.lookAt = Vec(pose + 20);
        k.up = Vec(pose + 32);
        k.dir = Unit(k.lookAt - k.eye);
        k.fov = Float(lens + 8);
    }
    m_length = length;
    m_keys = std::move(keys);
    return true;
}

bool CameraAnim::LoadCameraAnim(const char* name)
{
    if (!name || !*name)
        return true;
    File file;
    const char* data = file.load(name, "rb");
    const int size = data ? file.size() : 0;
    if (size <= 0)
        return true;
    if (!LoadFromBytes(data, size_t(size)))
        ixprobe::getInstance()->trace("camera animation %s: key count does not fit the file's %d bytes, not loaded\n", name, size);
    return true;
}

bool CameraAnim::Sample(uint32_t timeMs, Key& out) const
{
    if (m_length == 0 || m_keys.size() < 2)
        return false;
    const uint64_t t = uint64_t(timeMs / 5) % m_length;
    for (size_t i = 0; i + 1 < m_keys.size(); ++i)
    {
        const Key& a = m_keys[i];
        const Key& b = m_keys[i + 1];
        if (!(a.time <= t && t < b.time))
            continue;
        const float f = float(double(t - a.time) / double(b.time - a.time));
        out.index = a.index;
        out.time = uint32_t(t);
        out.eye = a.eye + (b.eye - a.eye) * f;
        out.lookAt = a.lookAt + (b.lookAt - a.lookAt) * f;
        out.dir = Unit(a.dir + (b.dir - a.dir) * f);
        out.up = Unit(a.up + (b.up - a.up) * f);
        out.fov = a.fov + (b.fov - a.fov) * f;
        return true;
    }
    return false;
}
