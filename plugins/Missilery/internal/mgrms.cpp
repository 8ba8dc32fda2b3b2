// The emitter manager (mgrms.h).
#include "mgrms.h"

namespace VMissile
{
const script::MemberTable& CMgrMs::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CMgrMs, Item>({});
    return t;
}
} // namespace VMissile
