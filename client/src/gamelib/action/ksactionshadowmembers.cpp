// ksAction's script methods of shadows and the ground position; all of
// them come after the deferral point (deferrable, ksactionmembers.h).
#include "ksactionmembers.h"

std::vector<script::MemberEntry> actionShadowMembers()
{
    return {};
}
