#pragma once
// The typed handles through which the collision volume manager hands its box
// data to the physics volume container ("addCbv", "SetCbvCoarse",
// "GetCbvSize", "TranslateCbv", "SetCbvSize") and to the camera manager
// ("AddLimitObj", "UpdateLimitObj"). Each handle lives in the process's
// native-object table (qfxnativeobjects.h) for the length of one call; a
// receiver looks it up under the type it expects and refuses a number that
// does not resolve.
#include <cstdint>

#include "vobject.h"

// A D3DXMATRIX: a box's transform in the body's frame.
inline constexpr uint64_t kCbvTransformHandleType = qfxMakeId(0x43425654, 0x52414e31);
// A D3DXVECTOR3: a box's half extents (read, or filled by "GetCbvSize").
inline constexpr uint64_t kCbvHalfExtentsHandleType = qfxMakeId(0x43425648, 0x414c4631);
// A D3DXVECTOR3: an offset ("TranslateCbv").
inline constexpr uint64_t kCbvVectorHandleType = qfxMakeId(0x43425656, 0x45433331);
// The first of an array of SBox (sbox.h); the count comes as its own argument.
inline constexpr uint64_t kCbvBoxArrayHandleType = qfxMakeId(0x43425642, 0x4f584131);
// The first of an array of D3DXMATRIX (world matrices of the camera boxes).
inline constexpr uint64_t kCbvMatrixArrayHandleType = qfxMakeId(0x4342564d, 0x41545231);
