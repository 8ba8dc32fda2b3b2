// Target tracking (msptrack.h).
#include "msptrack.h"

namespace VMissile
{
const script::MemberTable& CMspTrack::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CMspTrack, Item>({});
    return t;
}
} // namespace VMissile
