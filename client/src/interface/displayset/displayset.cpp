// DisplaySet: the remembered account and whether to remember it.
#include "displayset.h"

#include <string>

#include "gamelib/config/myconfig.h"
#include "kscutil.h"

// Gives scripts access to two fields of the shared Myconfig record, the default account and the
// save-name value. The getters read the record directly; the setters change it and then save it,
// so this class holds no state of its own. The table is built on the first call and shared by
// later ones.
const script::MemberTable& DisplaySet::scriptMemberTable()
{
    using M = script::Members<DisplaySet>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<DisplaySet, Item>({
        M::method("GetDefaultAccounts", [](DisplaySet&, MemberArgs&)
                  { return Ret::text(Myconfig::GetInstance()->m_szDefaultAccount); })
            .doc("() the remembered account name"),
        M::method("SaveDefaultAccounts",
                  [](DisplaySet&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string text(a.text(0));
                      Myconfig* c = Myconfig::GetInstance();
                      // The limit is the size of the field itself, which is right as long as the
                      // field is an array; for a pointer, sizeof would give the pointer's size.
                      SafeStrcpy(c->m_szDefaultAccount, int(sizeof c->m_szDefaultAccount), text.c_str());
                      // Save takes no value, so the field has to be set first.
                      Myconfig::Save();
                      return Ret::ok();
                  })
            .doc("(name) remembers the account name (saved at once)"),
        M::method("GetSaveName",
                  [](DisplaySet&, MemberArgs&) { return Ret::integer(Myconfig::GetInstance()->m_iSaveName); })
            .doc("() whether the account name is remembered"),
        M::method("SetSaveName",
                  [](DisplaySet&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The number is stored as given, not reduced to 0 or 1: after
                      // SetSaveName(2), GetSaveName answers 2.
                      Myconfig::GetInstance()->m_iSaveName = int32_t(a.toLong(0));
                      Myconfig::Save();
                      return Ret::ok();
                  })
            .doc("(on) whether to remember the account name (saved at once)"),
    });
    return t;
}
