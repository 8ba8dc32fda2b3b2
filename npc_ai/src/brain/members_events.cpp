// AI events and the messages to the server.
#include "brain/newai4.h"

void NewAI4::AddEventMembers(MemberRows& rows)
{
    (void)rows;
}
