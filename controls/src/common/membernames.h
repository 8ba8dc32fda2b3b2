#pragma once
// Member names that more than one control class of the plug-in compares or
// sends, held once here. Each class interns the names only it dispatches on
// in its own source; these are interned once, when the plug-in loads
// (membernames.cpp). An id is the name's hascord, so the constants below are
// the values System::hascord gives at run time.
#include "scrivomembers.h"

namespace ctrlnames
{
// Sent by a pressed button to its parent when "eventtoparent" is set, with
// the button's number; the page control receives it.
inline constexpr int kLm2BtnEventOnPress = script::idOf("lm2btneventonpress");
// Buttons, list controls and the page control.
inline constexpr int kDefaultView = script::idOf("defaultview");
// The list controls, and the page control calling them on its target.
inline constexpr int kRowViewOff = script::idOf("rowviewoff");
inline constexpr int kGetCountPage = script::idOf("getcountpage");
// Database row and table objects.
inline constexpr int kRelease = script::idOf("Release");

// Methods the icon calls on its picture items to copy, change, start or
// step their animation.
inline constexpr const char* kPictureAnimationNames[] = {"setClipAni", "setAniloops", "setAnispeed",
                                                         "setAniIndex", "startAni"};

// Every shared name, in the order they are interned.
inline constexpr const char* kSharedNames[] = {
    "lm2btneventonpress", "defaultview",  "columclass",      "checkselect",   "currowcount",
    "curselectrow",       "fieldstr",     "rowviewoff",      "colfilter",     "refreshpos",
    "selecttype",         "typesetter",   "selectareaclass", "SetNeedReport", "FindIndexByData",
    "ClearSelectRow",     "getcountpage", "Release",
};
} // namespace ctrlnames
