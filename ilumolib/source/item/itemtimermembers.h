#pragma once
// The script members of Item that start and stop its timers and fly
// animations (timer, settimer, timer2, settimer2, killtimer, setParamTimer,
// setxtimer, killxtimer, fly, fly2, flyto), as rows for Item's member table.
#include <vector>

#include "lumo2_api.h"
#include "scrivomembers.h"

LUMO2_API std::vector<script::MemberEntry> itemTimerMemberRows();
