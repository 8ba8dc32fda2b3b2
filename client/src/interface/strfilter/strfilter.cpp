// CStrFilter's script methods over the name character tests.
#include "strfilter.h"

#include "strtests.h"

// Gives script pages three character tests that answer 1 for a pass and 0 for a fail. The lambdas
// ignore the object they are called on and hand the argument text straight to ksc::strfilter, so a
// result depends on the arguments alone. The three entries differ in how they answer a wrong
// argument count.
const script::MemberTable& CStrFilter::scriptMemberTable()
{
    using M = script::Members<CStrFilter>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<CStrFilter, Item>({
        M::method("Filter",
                  [](CStrFilter&, MemberArgs& a)
                  {
                      if (a.count() == 1)
                          return Ret::integer(ksc::strfilter::Test1(a.text(0)) ? 1 : 0);
                      // Two arguments give a plain 0 without the text being tested; none, or more
                      // than two, give norun.
                      if (a.count() == 2)
                          return Ret::integer(0);
                      return Ret::norun();
                  })
            .doc("(text) 1 when the text holds only letters, digits and common ideographs, else 0"),
        M::method("Filter2",
                  [](CStrFilter&, MemberArgs& a) {
                      // Stricter than Filter: two arguments are norun here too.
                      return a.count() == 1 ? Ret::integer(ksc::strfilter::Test2(a.text(0)) ? 1 : 0)
                                            : Ret::norun();
                  })
            .doc("(text) 1 when the text holds only letters, digits and double-byte characters that are not "
                 "full-width punctuation, else 0"),
        M::method("Filter3", [](CStrFilter&, MemberArgs& a)
                  { return Ret::integer(a.count() >= 1 && ksc::strfilter::Test3(a.text(0)) ? 1 : 0); })
            .doc("(text) 1 when the text is ideographs or Latin letters, not both, without digits, else 0"),
    });
    return t;
}
