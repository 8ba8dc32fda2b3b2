// Camera record files (camrecord.h).
#include "camrecord.h"

#include <cstring>
#include <utility>

namespace VViewRig
{
namespace
{
// Shifting the bytes in from the highest down gives the same value on any host byte order, and p
// need not be aligned.
int64_t ReadI64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return int64_t(v);
}

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float ReadF32(const uint8_t* p)
{
    const uint32_t bits = ReadU32(p);
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

D3DXVECTOR3 ReadVec3(const uint8_t* p)
{
    return D3DXVECTOR3(ReadF32(p), ReadF32(p + 4), ReadF32(p + 8));
}
} // namespace

// Everything is read into a local record and handed over only at the end. The nameId of out is not
// touched; AddCamRecord sets it.
bool ReadCamRecord(const uint8_t* bytes, size_t size, CamRecord& out)
{
    if (!bytes || size < kCamRecHeader)
        return false;
    const int64_t duration = ReadI64(bytes);
    const int32_t count = int32_t(ReadU32(bytes + 8));
    if (count <= 0)
        return false;
    // The count is checked against the bytes before anything is made.
    const size_t n = size_t(count);
    // Dividing avoids the overflow that multiplying the count could cause. A frame needs 44 + 40 =
    // 84 bytes, so a file of 180 bytes has room for 168 / 84 = 2 frames and a count of 3 is
    // refused. Surplus bytes are accepted.
    if ((size - kCamRecHeader) / (kCamRecFrameBytes + kCamRecViewBytes) < n)
        return false;
    CamRecord record;
    record.duration = duration;
    record.frames.resize(n);
    const uint8_t* frames = bytes + kCamRecHeader;
    // The view records follow all the frame records. With n = 2 they start at byte 12 + 88 = 100,
    // which puts the first field of view at byte 108.
    const uint8_t* views = frames + kCamRecFrameBytes * n;
    for (size_t i = 0; i < n; ++i)
    {
        const uint8_t* f = frames + kCamRecFrameBytes * i;
        CamRecFrame& r = record.frames[i];
        r.time = ReadI64(f);
        r.eye = ReadVec3(f + 8);
        r.lookAt = ReadVec3(f + 20);
        r.up = ReadVec3(f + 32);
        r.fov = ReadF32(views + kCamRecViewBytes * i + 8);
    }
    out.duration = record.duration;
    out.frames.swap(record.frames);
    return true;
}

int AddCamRecord(std::vector<CamRecord>& records, int32_t nameId, const uint8_t* bytes, size_t size)
{
    CamRecord record;
    if (!ReadCamRecord(bytes, size, record))
        return -1;
    record.nameId = nameId;
    records.push_back(std::move(record));
    return int(records.size() - 1);
}
} // namespace VViewRig
