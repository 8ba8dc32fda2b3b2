// The script methods of "HitBoxMgr" (phyhitworld.h).
#include "phyworld/phyhitworld.h"

namespace
{
using M = script::Members<CPhyHitWorld>;
using script::MemberArgs;
using script::Ret;
} // namespace

// The table is a function-local static, built on the first call and handed out by reference from
// then on. Each handler converts its arguments and passes them to the world. All of them answer
// ok, so a script cannot tell from the result whether its argument was of any use.
const script::MemberTable& CPhyHitWorld::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CPhyHitWorld, Item>({
        M::method("setrecid",
                  [](CPhyHitWorld& w, MemberArgs& a)
                  {
                      w.SetRecId(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(id) the record id under which a HitBoxRec records this world's boxes"),
        M::method("debug",
                  [](CPhyHitWorld& w, MemberArgs& a)
                  {
                      // The value replaces the whole flag set: 1 after 2 leaves only 1, and both
                      // kinds of box need 3.
                      w.debugFlags = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(flags) draws boxes: 1 attack boxes (red), 2 hurt boxes (green), 4 only those enabled or armed"),
        M::method("fps",
                  [](CPhyHitWorld& w, MemberArgs& a)
                  {
                      w.SetFps(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(frames per second) the step interval; 0 is taken as 1, above 1000 as 200"),
        M::method("OnlyTest",
                  [](CPhyHitWorld& w, MemberArgs& a)
                  {
                      // A call without an argument stores an empty reference, which clears the
                      // subject recorded before.
                      w.testSubject = a.count() > 0 ? a.value(0) : VREF();
                      return Ret::ok();
                  })
            .doc("(object) records the test subject"),
        M::method("SetCDDuration",
                  [](CPhyHitWorld& w, MemberArgs& a)
                  {
                      w.SetCDDuration(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(ms) detects hits for that long from now (at least)"),
        M::method("SwitchCD",
                  [](CPhyHitWorld& w, MemberArgs& a)
                  {
                      w.SwitchCD(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(on) 1 detects hits always, 0 never until switched again"),
        M::method("SetClock",
                  [](CPhyHitWorld& w, MemberArgs& a)
                  {
                      script::ScriptObject* o = a.count() > 0 ? a.object(0) : nullptr;
                      // The answer stays in a named reference until SetClock returns, so the raw
                      // pointer taken from it is backed by that reference during the call.
                      VREF as = o ? o->QueryInterface("Item") : VREF();
                      // The cast of a null pointer is null, so a missing argument and an object
                      // without an Item part both reach SetClock as nullptr.
                      w.SetClock(dynamic_cast<Item*>(as.get()));
                      return Ret::ok();
                  })
            .doc("(item) the item whose clock the world runs on while it lives; anything else: its own"),
    });
    return t;
}
