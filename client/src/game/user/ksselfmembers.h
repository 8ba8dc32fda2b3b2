#pragma once
// The rows of ksSelf's member table that ksselfrequests.cpp contributes.
#include <vector>

#include "ksself.h"

std::vector<script::MemberEntry> selfRequestMembers();
