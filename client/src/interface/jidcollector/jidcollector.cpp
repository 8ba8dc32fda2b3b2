// JidCollector's script methods.
#include "jidcollector.h"

// Lets scripts fill and query the name-to-chat-id map. Both entries copy the script's texts into
// std::string and hand them to the member function of the same name, and the table itself is built
// once, at the first call.
const script::MemberTable& JidCollector::scriptMemberTable()
{
    using M = script::Members<JidCollector>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<JidCollector, Item>({
        M::method("AddMap",
                  [](JidCollector& j, MemberArgs& a)
                  {
                      // With fewer than two arguments the call fails and the map is left
                      // unchanged.
                      if (a.count() < 2)
                          return Ret::err();
                      j.AddMap(std::string(a.text(0)), std::string(a.text(1)));
                      return Ret::ok();
                  })
            .doc("(name, id) keeps the chat id under the name"),
        M::method("GetJid",
                  [](JidCollector& j, MemberArgs& a)
                  {
                      // A missing name gives the same empty text as an unknown one, not an error.
                      if (a.count() < 1)
                          return Ret::text("");
                      return Ret::text(j.GetJid(std::string(a.text(0))));
                  })
            .doc("(name) the chat id kept under the name (\"\" when none)"),
    });
    return t;
}
