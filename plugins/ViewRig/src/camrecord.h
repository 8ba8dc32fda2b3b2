#pragma once
// Camera record files: a path of timed camera poses (eye, look-at point,
// up vector, field of view) that the record camera interpolates.
//
// The file, little-endian, no magic, read field by field:
//   0   8        duration in milliseconds (64-bit integer)
//   8   4        frame count n (32-bit integer)
//   12  44 x n   frame records: time (64-bit), eye, look-at, up (3 floats each)
//   .   40 x n   view records: the field of view at offset 8 (float), the
//                rest not read
// A count of 0 or below, or one the file's bytes cannot hold, is refused
// before anything is allocated; a refused file adds nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "d3dx9math.h"

namespace VViewRig
{
struct CamRecFrame
{
    int64_t time = 0;
    D3DXVECTOR3 eye{0, 0, 0};
    D3DXVECTOR3 lookAt{0, 0, 0};
    D3DXVECTOR3 up{0, 1, 0};
    float fov = 0;
};

struct CamRecord
{
    int32_t nameId = 0;
    int64_t duration = 0;
    std::vector<CamRecFrame> frames;
};

inline constexpr size_t kCamRecHeader = 12;
inline constexpr size_t kCamRecFrameBytes = 44;
inline constexpr size_t kCamRecViewBytes = 40;

// The record in the bytes; false (out untouched) for a refused file.
bool ReadCamRecord(const uint8_t* bytes, size_t size, CamRecord& out);

// Appends the record read from the bytes; its index, or -1 with the list
// left as it was.
int AddCamRecord(std::vector<CamRecord>& records, int32_t nameId, const uint8_t* bytes, size_t size);
} // namespace VViewRig
