#pragma once
// What the library's entry shares with the rest of the library.
#include "ixgraphics.h"

class xgraphics;

namespace flatrender
{
// The build date: the interface version callers present, and the text
// published beside the object.
inline constexpr char kBuildDate[] = FLATRENDER_BUILD_DATE;

// The process's drawing object, made when the library loads; null when its
// allocation failed.
xgraphics* graphics();
} // namespace flatrender
