#pragma once
// The library's cursor resources: the animated-cursor files that
// tools/anicursors draws at build time, by resource number.
#include <cstddef>

namespace ksc
{
struct CursorResource
{
    int id;
    const unsigned char* data;
    size_t size;
};

constexpr size_t kCursorResourceCount = 11;
extern const CursorResource kCursorResources[kCursorResourceCount];
} // namespace ksc
