#pragma once
// The names the picking plug-in calls or reads on registered objects, as
// compile-time name ids (the same as hascord of their bytes).
#include "scrivomembers.h"

namespace VPicking
{
inline constexpr int kIdPickGetInterface = script::idOf("PickGetInterface");
inline constexpr int kIdPickOnMouseClick = script::idOf("PickOnMouseClick");
inline constexpr int kIdPickOnMouseUnclick = script::idOf("PickOnMouseUnclick");
inline constexpr int kIdPickOnMouseEnter = script::idOf("PickOnMouseEnter");
inline constexpr int kIdPickOnMouseLeave = script::idOf("PickOnMouseLeave");
inline constexpr int kIdPickOnMouseMove = script::idOf("PickOnMouseMove");
inline constexpr int kIdAniCtrl = script::idOf("AniCtrl");
} // namespace VPicking
