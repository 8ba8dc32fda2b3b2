// The script methods of "HitBody" (hitbody.h). The hurt-type pairs come and
// go as an array value of integers, two per box (group id, hurt type),
// never as an address.
#include <string>

#include "body/hitbody.h"
#include "body/objectpose.h"
#include "inplacevalues.h"
#include "ixprobe.h"
#include "phyworld/phyhitworld.h"

namespace
{
using M = script::Members<HitBody>;
using script::MemberArgs;
using script::Ret;

// Answers null for an index past the arguments, for a value that is no object and for an object
// that is no Item. The pointer is plain: the local reference ends with this function, and
// AddListener takes a counted one of its own.
Item* itemArg(const MemberArgs& a, int i)
{
    script::ScriptObject* o = i < a.count() ? a.object(i) : nullptr;
    VREF as = o ? o->QueryInterface("Item") : VREF();
    return dynamic_cast<Item*>(as.get());
}
} // namespace

const script::MemberTable& HitBody::scriptMemberTable()
{
    // Built on the first call and then shared by all bodies; the handlers capture nothing and get
    // their body as the argument b. Most of them answer ok whatever the call did, so a script
    // cannot tell a failed load or an unknown id from success.
    static const script::MemberTable t = script::MemberTable::make<HitBody, Item>({
        M::method("enableid",
                  [](HitBody& b, MemberArgs& a)
                  {
                      // Only a value above zero switches on; zero and negative numbers switch off,
                      // here and in the other switches. An unknown id ends at the spare box.
                      b.EnableBox(int32_t(a.toLong(0)), a.toLong(1) > 0);
                      return Ret::ok();
                  })
            .doc("(id, on) switches the box of that id"),
        M::method("enablegid",
                  [](HitBody& b, MemberArgs& a)
                  {
                      b.EnableGroup(int32_t(a.toLong(0)), a.toLong(1) > 0);
                      return Ret::ok();
                  })
            .doc("(group, on) switches every box of that box group"),
        M::method("enablehit",
                  [](HitBody& b, MemberArgs& a)
                  {
                      // The second argument is optional, and leaving it out means 0, which
                      // switches attacking and being hit together.
                      b.EnableBody(a.toLong(0) > 0, a.count() > 1 ? int32_t(a.toLong(1)) : 0);
                      return Ret::ok();
                  })
            .doc("(on [, which]) whether the body attacks and is hit: which 0 both, 1 attacking, 2 being hit"),
        M::method("UserPath",
                  [](HitBody& b, MemberArgs& a)
                  {
                      std::string p(a.count() > 0 ? a.text(0) : std::string_view());
                      // The size test comes first because back() on an empty string is undefined.
                      // It also keeps an empty path empty instead of turning it into "/";
                      // "user/data" becomes "user/data/".
                      if (p.size() > 1 && p.back() != '/' && p.back() != '\\')
                          p += '/';
                      b.userPath = p;
                      return Ret::ok();
                  })
            .doc("(path) the user's folder; a slash is added unless it ends in one"),
        M::method("SETBODYID",
                  [](HitBody& b, MemberArgs& a)
                  {
                      b.bodyId = int32_t(a.toLong(0));
                      // Traced after the assignment, so the line shows the new id together with
                      // the boxes loaded at this moment.
                      b.TraceBoxes(b.bodyId);
                      return Ret::ok();
                  })
            .doc("(id) the body's id, carried in every hit report"),
        M::method("ReloadBodyPhy",
                  [](HitBody& b, MemberArgs& a)
                  {
                      // Nothing is loaded again here: the number is only printed in front of the
                      // list of boxes.
                      b.TraceBoxes(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(n) traces the boxes"),
        M::method("SetGroup",
                  [](HitBody& b, MemberArgs& a)
                  {
                      // Holds only until the next full UpdateBoxes if the body has a parent with
                      // settings, since that copies the parent's group over it.
                      b.group = int32_t(a.toLong(0));
                      return Ret::integer(1);
                  })
            .doc("(group) the body's group; bodies of one group never hit each other; answers 1"),
        M::method("LoadFromArrowTB",
                  [](HitBody& b, MemberArgs& a)
                  {
                      b.LoadFromArrowTB(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(row) the projectile's one box from its ArrowDefine row"),
        M::method("loadhitbox",
                  [](HitBody& b, MemberArgs& a)
                  {
                      // The argument is copied into a string because the trace and the loader need
                      // a terminated C string, which a string_view does not promise.
                      const std::string file(a.count() > 0 ? a.text(0) : std::string_view());
                      // Traced before loading, so the request shows in the log even when the table
                      // cannot be read.
                      ixprobe::getInstance()->traceLevel(70, "物理 收到loadhitbox %s\n", file.c_str());
                      b.LoadHitBoxTable(file.c_str());
                      return Ret::ok();
                  })
            .doc("(file) the boxes of a hit-box table; an unreadable file changes nothing"),
        M::method("ClearAbv",
                  [](HitBody& b, MemberArgs&)
                  {
                      b.ClearBoxes();
                      return Ret::ok();
                  })
            .doc("() removes every box"),
        M::method("OnlyTestMe",
                  [](HitBody& b, MemberArgs&)
                  {
                      // A body that has joined no world has nothing to mark; the call still
                      // answers ok.
                      if (CPhyHitWorld* w = b.World())
                          w->testSubject = &b;
                      return Ret::ok();
                  })
            .doc("() makes this body its world's test subject"),
        M::method("GetHurtType",
                  [](HitBody& b, MemberArgs& a)
                  {
                      script::ScriptObject* target = a.count() > 0 ? a.object(0) : nullptr;
                      std::vector<long> list;
                      // The array's present values are read first, because the new ones are added
                      // behind them and the whole list is written back.
                      if (!target || !InPlace::readList(target, list))
                          return Ret::err();
                      HurtTypeList pairs;
                      b.GetHurtTypes(pairs);
                      // Each box adds two numbers, group first. Boxes (3, 0) and (3, 1) added to
                      // an array holding 9 give 9, 3, 0, 3, 1, and the answer is 2. A group with
                      // several boxes appears several times.
                      for (const auto& p : pairs)
                      {
                          list.push_back(p.first);
                          list.push_back(p.second);
                      }
                      // A count, so that the body passing the call on sees it answered.
                      return InPlace::writeList(target, list) ? Ret::integer(long(pairs.size())) : Ret::err();
                  })
            .doc("(array) appends group id and hurt type of every box, in box order; answers the number of boxes"),
        M::method("SetHurtType",
                  [](HitBody& b, MemberArgs& a)
                  {
                      script::ScriptObject* source = a.count() > 0 ? a.object(0) : nullptr;
                      std::vector<long> list;
                      if (!source || !InPlace::readList(source, list))
                          return Ret::err();
                      HurtTypeList pairs;
                      // Comparing i + 1 with the size drops an odd value at the end: 3, 1, 4 gives
                      // the one pair (3, 1) and the answer 1. It also holds for an empty list,
                      // where size() - 1 would wrap round to a huge number.
                      for (size_t i = 0; i + 1 < list.size(); i += 2)
                          pairs.emplace_back(int32_t(list[i]), int32_t(list[i + 1]));
                      b.SetHurtTypes(pairs);
                      return Ret::integer(long(pairs.size()));
                  })
            .doc("(array) pairs of group id and hurt type: each box of the group takes the hurt type; answers the "
                 "number of pairs"),
        M::method("bonemod",
                  [](HitBody& b, MemberArgs& a)
                  {
                      script::ScriptObject* o = a.count() > 0 ? a.object(0) : nullptr;
                      VREF as = o ? o->QueryInterface("ObjectPose") : VREF();
                      // The cast gives null for a missing argument or another kind of object, and
                      // SetPose then clears the pose. The same object is passed twice because it
                      // serves both as the pose and as the referable part that tells of its
                      // deletion.
                      auto* p = dynamic_cast<ObjectPose*>(as.get());
                      b.SetPose(p, p);
                      return Ret::ok();
                  })
            .doc("(pose) the model pose whose bones the boxes follow; anything else clears it"),
        M::method("hitworld",
                  [](HitBody& b, MemberArgs& a)
                  {
                      script::ScriptObject* o = a.count() > 0 ? a.object(0) : nullptr;
                      VREF as = o ? o->QueryInterface("CPhyHitWorld") : VREF();
                      // Null, from a missing argument or an object of another class, makes the
                      // body leave its world and join none.
                      b.JoinWorld(dynamic_cast<CPhyHitWorld*>(as.get()));
                      return Ret::ok();
                  })
            .doc("(world) leaves its world and joins this HitBoxMgr, at the end of its list"),
        M::method("hiteventto",
                  [](HitBody& b, MemberArgs& a)
                  {
                      for (int i = 0; i < a.count(); ++i)
                      {
                          Item* item = itemArg(a, i);
                          // Reset for each argument, so a pointer from the item before cannot be
                          // taken for this one's answer.
                          void* l = nullptr;
                          if (item && item->QueryInterface2(IID_IPhysicsEventListener, &l) && l)
                              b.AddListener(item, static_cast<IPhysicsEventListener*>(l));
                      }
                      return Ret::ok();
                  })
            .doc("(items ...) adds the receivers of hit reports, in order; items that receive none are left out"),
        M::method("sethb",
                  [](HitBody& b, MemberArgs& a)
                  {
                      HitData d;
                      // Keeps the low 32 bits of the millisecond clock, the width of the time
                      // fields in HitData.
                      const int32_t now = int32_t(uint32_t(uint64_t(b.currentTimeMillis())));
                      d.boxId = int32_t(a.toLong(0));
                      d.startTime = now;
                      // The end lies 1000 ms after the start. The sum is made unsigned because
                      // signed overflow is undefined: a start of 2147483000 wraps to -2147483296,
                      // so these times must be compared by their difference, not by size.
                      d.endTime = int32_t(uint32_t(now) + 1000u);
                      d.time3 = now;
                      // ArmBox copies d, so this local may end with the call.
                      b.ArmBox(&d);
                      return Ret::ok();
                  })
            .doc("(box id) arms the box for the next step of its world and enables it"),
    });
    return t;
}
