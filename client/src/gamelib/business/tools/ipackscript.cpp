// IPack's member table: the script methods the pages call.
#include "ipack.h"

const script::MemberTable& IPack::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<IPack, Item>({});
    return t;
}
