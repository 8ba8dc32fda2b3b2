// KscCharacter's script members.
#include "interface/itemarg.h"
#include "kscharacter.h"

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<KscCharacter>;

// A setter: an error without arguments; the field stays unless the argument
// is an item.
template <void (KscCharacter::*Set)(Item*)> Ret setter(KscCharacter& c, MemberArgs& a)
{
    // The member pointer is a template argument, so each instantiation is a separate plain
    // function the table can hold without state. Only a missing argument is an error: a call whose
    // argument is no item still returns ok, so a script can't tell from the result whether
    // anything was bound.
    if (a.count() < 1)
        return Ret::err();
    (c.*Set)(ksc::ItemArgument(a, 0));
    return Ret::ok();
}
} // namespace

const script::MemberTable& KscCharacter::scriptMemberTable()
{
    // Built on the first call and then shared by all characters, so entries must not hold anything
    // belonging to one character; each gets its character as the parameter c.
    static const script::MemberTable t = script::MemberTable::make<KscCharacter, Item>({
        M::method("SeverSetpos",
                  [](KscCharacter& c, MemberArgs& a)
                  {
                      // The area has no default, so a call without arguments fails here before
                      // anything is asked of the server.
                      if (a.count() < 1)
                          return Ret::err();
                      // A missing entrance becomes -1: SeverSetpos(5) asks for area 5 with
                      // entrance -1, SeverSetpos(5, 2) for entrance 2. Both values are narrowed
                      // from long to 32 bits.
                      c.SeverSetpos(int32_t(a.toLong(0)), a.count() > 1 ? int32_t(a.toLong(1)) : -1);
                      return Ret::ok();
                  })
            .doc("(area [, entrance]) asks the server to move the character into the area (entrance -1: the "
                 "area's own)"),
        M::method("SetPhysics", setter<&KscCharacter::SetPhysics>).doc("(item) binds the physics body"),
        M::method("SetPartsMgr", setter<&KscCharacter::SetPartsMgr>).doc("(item) binds the parts manager"),
        M::method("SetFsm", setter<&KscCharacter::SetFsm>).doc("(item) binds the state machine"),
        M::method("SetEntrancePos", setter<&KscCharacter::SetEntrancePos>)
            .doc("(item) binds the map's entrance-position manager"),
        M::method("SetPosMgr", setter<&KscCharacter::SetPosMgr>).doc("(item) binds the position manager"),
        M::method("SetSound", setter<&KscCharacter::SetSound>).doc("(item) binds the body's sound manager"),
        M::method("SetIAIData", setter<&KscCharacter::SetIAIData>)
            .doc("(item) keeps a reference to the AI proxy's data set"),
        M::method("TestMsg",
                  [](KscCharacter& c, MemberArgs&)
                  {
                      c.TestMsg();
                      return Ret::ok();
                  })
            .doc("sends an empty package"),
        M::getter("GetDeadState", [](KscCharacter& c) { return Ret::integer(c.GetDeadState()); })
            .doc("1 while the character is dead, else 0"),
    });
    return t;
}
