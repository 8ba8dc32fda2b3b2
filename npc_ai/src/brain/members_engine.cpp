// The AI engine's drives, hate and groups.
#include "brain/newai4.h"

void NewAI4::AddEngineMembers(MemberRows& rows)
{
    (void)rows;
}
