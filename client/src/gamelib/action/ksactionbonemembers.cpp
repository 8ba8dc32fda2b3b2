// ksAction's bone tools and camera binding methods.
#include "ksactionmembers.h"

std::vector<script::MemberEntry> actionBoneCameraMembers()
{
    return {};
}
