#pragma once
// Record kinds of the native objects that callers of a map scene's
// "FindPath" register in the process's table of native objects
// (qfxnativeobjects.h) and hand over as script integers.
#include <cstdint>
#include <deque>

#include "k3vector.h"

namespace mapscene
{
// A K3Vector3 (start and end points).
inline constexpr uint64_t kPointHandleType = (uint64_t(0x4d53504fu) << 32) | 0x494e5431u;
// A float cell.
inline constexpr uint64_t kFloatHandleType = (uint64_t(0x4d53464cu) << 32) | 0x4f415431u;
// A std::deque<K3Vector3>, the caller's point list.
inline constexpr uint64_t kPointListHandleType = (uint64_t(0x4d53504cu) << 32) | 0x49535431u;

using PointList = std::deque<K3Vector3>;
} // namespace mapscene
