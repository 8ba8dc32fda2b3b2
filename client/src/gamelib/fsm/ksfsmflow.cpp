// KsFsm's flow, cool-down, counter and key-block script methods.
#include "ksfsm.h"
#include "ksfsmmembers.h"

std::vector<script::MemberEntry> fsmFlowMembers()
{
    return {};
}
