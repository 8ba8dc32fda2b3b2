// Targets, vision and players.
#include "brain/newai4.h"

void NewAI4::AddTargetMembers(MemberRows& rows)
{
    (void)rows;
}
