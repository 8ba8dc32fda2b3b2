#pragma once
// What the two maps share: map positions come from table rows that other
// players' and the server's updates write, so every float-to-pixel step goes
// through one saturating conversion (a value that is not finite moves
// nothing; a finite value far off the screen is held there), and the items the maps
// point to are held counted but read through the tree's destroyed test, so
// an item its page deleted reads as missing and is never touched again.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "item.h"
#include "scriptobject.h"
#include "util/liveref.h"

namespace smallmap
{
// How far off the screen a placement may lie: the tree's own position
// arithmetic (offsets added and negated while painting) stays inside int.
constexpr int kFarPixels = 1 << 20;
// Truncation toward zero to an int; none for a value that is not finite,
// the nearest of +-kFarPixels for one beyond them (a point behind the
// camera projects to -FLT_MAX).
inline std::optional<int> TruncPixel(double v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    if (v >= double(kFarPixels))
        return kFarPixels;
    if (v <= -double(kFarPixels))
        return -kFarPixels;
    return int(v);
}
// v + 0.5 truncated toward zero, as the small map rounds.
inline std::optional<int> NearestPixel(double v)
{
    return TruncPixel(v + 0.5);
}
// Moves the item to the two pixels when both exist; false (the item where
// it was) otherwise.
inline bool PlaceAt(Item* item, std::optional<int> x, std::optional<int> y)
{
    if (!item || !x || !y)
        return false;
    item->setPos(*x, *y);
    return true;
}
inline bool PlaceTrunc(Item* item, double x, double y)
{
    return PlaceAt(item, TruncPixel(x), TruncPixel(y));
}
inline bool PlaceNearest(Item* item, double x, double y)
{
    return PlaceAt(item, NearestPixel(x), NearestPixel(y));
}
// A world position or heading read from a row that a map can show: finite
// and within the range of int (anything else is a broken update).
inline bool Usable(double v)
{
    return std::isfinite(v) && std::fabs(v) < 2147483648.0;
}
// A scale the maps divide or multiply by: finite and not 0.
inline bool UsableScale(double v)
{
    return std::isfinite(v) && v != 0.0;
}

// An item the map points to but does not own.
template <class T> using HeldItem = LiveRef<T>;
} // namespace smallmap
