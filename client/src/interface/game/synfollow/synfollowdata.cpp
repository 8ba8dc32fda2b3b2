/*
 * Keeps two numbers per formula id for scripts and hands them back on request. ManageSyn is the
 * only way an id enters the map; ChgCurNum changes just ids already there, and ClearMap empties
 * it. The script table checks the argument count, cuts the numbers to 32 bits and passes them to
 * the methods, which themselves turn away ids below 1. The two getters therefore tell apart an
 * invalid id (0) and one not in the map (-1).
 */
#include "interface/game/synfollow/synfollowdata.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// Script numbers are read whole and cut to the 32 bits the counters keep.
int32_t arg32(const MemberArgs& a, int i)
{
    return static_cast<int32_t>(a.toLong(i));
}
} // namespace

const script::MemberTable& SyntheticFormula::scriptMemberTable()
{
    using M = script::Members<SyntheticFormula>;
    // Built once, on the first call, and shared by all objects; each handler gets its object as an
    // argument. Surplus arguments are ignored, too few give an error.
    static const script::MemberTable t = script::MemberTable::make<SyntheticFormula, Item>({
        M::method("ManageSyn",
                  [](SyntheticFormula& s, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      s.ManageSyn(arg32(a, 0), arg32(a, 1), arg32(a, 2));
                      return Ret::ok();
                  })
            .doc("(id, add, current) adds to the formula's per number and sets its current number"),
        M::method("ChgCurNum",
                  [](SyntheticFormula& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      s.ChgCurNum(arg32(a, 0), arg32(a, 1));
                      return Ret::ok();
                  })
            .doc("(id, current) sets the current number of a formula already managed"),
        M::method("GetPerNum",
                  [](SyntheticFormula& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(s.GetPerNum(arg32(a, 0)));
                  })
            .doc("(id) the per number; -1 for a formula never managed, 0 for ids below 1"),
        M::method("GetCurrNum",
                  [](SyntheticFormula& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(s.GetCurrNum(arg32(a, 0)));
                  })
            .doc("(id) the current number; -1 for a formula never managed, 0 for ids below 1"),
        M::method("ClearMap",
                  [](SyntheticFormula& s, MemberArgs&)
                  {
                      s.ClearMap();
                      return Ret::ok();
                  })
            .doc("forgets every formula"),
    });
    return t;
}

SyntheticFormula::SyntheticFormula() = default;

SyntheticFormula::~SyntheticFormula() = default;

void SyntheticFormula::ManageSyn(int32_t id, int32_t add, int32_t current)
{
    if (id < 1)
        return;
    // For a new id this stores (add, current) as it stands; for a known one it changes nothing and
    // the branch below does the work. ManageSyn(7, 3, 1) followed by ManageSyn(7, 2, 5) leaves (5,
    // 5).
    auto [it, fresh] = m_formulas.try_emplace(id, add, current);
    if (!fresh)
    {
        // Wraps like the 32-bit counter it is rather than overflowing.
        it->second.first = static_cast<int32_t>(static_cast<uint32_t>(it->second.first) + static_cast<uint32_t>(add));
        it->second.second = current;
    }
}

void SyntheticFormula::ChgCurNum(int32_t id, int32_t current)
{
    if (id < 1)
        return;
    // Uses find because operator[] would insert an unknown id with a per number of 0, and
    // GetPerNum would then stop answering -1 for it.
    if (auto it = m_formulas.find(id); it != m_formulas.end())
        it->second.second = current;
}

// Scripts may also store negative numbers, so a -1 can be a real value as well as the sign of an
// unknown id.
int32_t SyntheticFormula::GetPerNum(int32_t id) const
{
    if (id < 1)
        return 0;
    auto it = m_formulas.find(id);
    return it == m_formulas.end() ? -1 : it->second.first;
}

int32_t SyntheticFormula::GetCurrNum(int32_t id) const
{
    // Answered before the lookup, which would find no such id and give -1 instead of 0.
    if (id < 1)
        return 0;
    auto it = m_formulas.find(id);
    return it == m_formulas.end() ? -1 : it->second.second;
}
