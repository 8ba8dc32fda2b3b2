// The brain's script properties.
#include "brain/newai4.h"

void NewAI4::AddPropertyMembers(MemberRows& rows)
{
    (void)rows;
}
