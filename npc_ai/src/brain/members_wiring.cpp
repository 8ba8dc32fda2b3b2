// Wiring the brain to its body, proxy, map and physics; script loading, debugging, recording.
#include "brain/newai4.h"

void NewAI4::AddWiringMembers(MemberRows& rows)
{
    (void)rows;
}
