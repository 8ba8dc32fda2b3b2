// ksAction's script methods that choose and show the model: the role and
// show type, parts, acts and display, the file roots, effects, attachments
// and the stall; and the properties "StallModel", "setIsPlayer" and "name".
#include "ksactionmembers.h"

namespace
{
using M = script::Members<ksAction>;
using script::MemberArgs;
using script::Ret;
} // namespace

std::vector<script::MemberEntry> actionModelMembers()
{
    return {};
}

std::vector<script::MemberEntry> actionPartMembers()
{
    return {};
}

std::vector<script::MemberEntry> actionPathMembers()
{
    return {};
}

std::vector<script::MemberEntry> actionEffectMembers()
{
    return {};
}
