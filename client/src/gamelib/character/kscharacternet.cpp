// KscCharacter: the server messages common to every character.
#include <span>

#include "iomsg.h"
#include "kscharacter.h"

std::span<const int> KscCharacter::netFunIds()
{
    return {};
}

long KscCharacter::netFun(int id, const char* data, IOMSG* msg)
{
    return Item::netFun(id, data, msg);
}
