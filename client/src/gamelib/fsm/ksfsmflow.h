#pragma once
// The two halves of KsFsm's flow vocabulary: the state flow methods
// (ksfsmflow.cpp) and the cool-down, counter and key-block methods
// (ksfsmcooldown.cpp). fsmFlowMembers() joins them.
#include <vector>

#include "scrivomembers.h"

std::vector<script::MemberEntry> fsmStateFlowMembers();
std::vector<script::MemberEntry> fsmCooldownMembers();
