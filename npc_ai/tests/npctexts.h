#pragma once
// The plug-in's message texts from the file the build writes beside the
// test program, named at build time: the tests find it whatever folder
// they are run from.
#include "npcmindstart.h"

inline bool LoadNpcMindTexts()
{
    return NpcMindStrings().LoadStringRes(NPCMIND_STRINGS);
}
