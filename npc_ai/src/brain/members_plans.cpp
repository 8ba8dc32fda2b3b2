// Plans, actions and movement settings.
#include "brain/newai4.h"

void NewAI4::AddPlanMembers(MemberRows& rows)
{
    (void)rows;
}
