// KsFsm's network and wiring script methods: the bound items and
// interfaces, the role and its database.
#include "ksfsm.h"
#include "ksfsmmembers.h"

std::vector<script::MemberEntry> fsmWiringMembers()
{
    return {};
}
