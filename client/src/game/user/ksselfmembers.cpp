// ksSelf's script members.
#include "ksself.h"

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<ksSelf>;
} // namespace

const script::MemberTable& ksSelf::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<ksSelf, KscCharacter>({
        // Setting the name goes through the character's own "name" method.
        M::setter("name",
                  [](ksSelf& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return false;
                      const char* text = a.cstr(0);
                      s.fun("name", script::ARGS(text ? text : ""));
                      return true;
                  })
            .doc("the character's name (set through its name method)"),
    });
    return t;
}
