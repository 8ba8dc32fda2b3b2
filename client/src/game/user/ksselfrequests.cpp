// ksSelf's script methods that send the player's requests to the server and
// read or set the character's own fields.
#include "ksselfmembers.h"

std::vector<script::MemberEntry> selfRequestMembers()
{
    return {};
}
