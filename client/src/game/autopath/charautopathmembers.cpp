// The script vocabulary of CharAutoPath. Methods that need arguments answer
// CFUN_ERR with too few and change nothing; "ClearSet", "SETBODYID" and
// "setRoleId" go on to the item's own members after their work.
#include "fsminterface.h"
#include "game/autopath/charautopath.h"
#include "posmgrinterface.h"

// Lets scripts drive a CharAutoPath by binding member names to small functions that check the
// argument count, convert the arguments and then call the object or write its private fields
// through friendship. The returned value steers the caller: an error for too few arguments, ok
// when the work is done, or norun to hand the same call on to the inherited member. The functions
// keep no state of their own, so one table built on first use serves every object of the class.
// The state machine and position manager setters store an interface pointer together with a
// counted reference, and the two must change together.
struct CharAutoPathMembers
{
    using M = script::Members<CharAutoPath>;
    using MemberArgs = script::MemberArgs;
    using Ret = script::Ret;

    static float f(MemberArgs& a, int i) { return float(a.toDouble(i)); }

    // Asks the item for one of its interfaces and, on success, puts a counted reference to that
    // item into the holder. The returned pointer is raw and points into the item, so the caller
    // must store the holder beside it. A null object, an object that is no Item or a refused id
    // gives null and leaves the holder as it came in.
    template <class Face>
    static Face* faceOf(script::ScriptObject* object, uint64_t iid, script::VREFT<Item>& holder)
    {
        auto* item = object ? dynamic_cast<Item*>(object) : nullptr;
        void* part = nullptr;
        if (!item || item->QueryInterface2(iid, &part) <= 0 || !part)
            return nullptr;
        holder = script::VREFT<Item>(item);
        // The void pointer carries no type, so this cast is right only while the caller pairs Face
        // with the id of that same interface.
        return static_cast<Face*>(part);
    }

    static Ret setFsm(CharAutoPath& s, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        auto* item = dynamic_cast<Item*>(a.object(0));
        // An argument that is no item keeps the present state machine. An item that lacks the
        // interface goes on and clears it, because faceOf then returns null with an empty holder.
        if (!item)
            return Ret::ok();
        script::VREFT<Item> holder;
        s.m_pFsm = faceOf<FsmInterface>(item, FsmInterface::kId, holder);
        s.m_fsmItem = holder;
        return Ret::ok();
    }

    // Unlike setFsm, this has no early way out for a missing object: passing null detaches the
    // current manager, leaving both the pointer and its holder empty.
    static Ret setPosMgr(CharAutoPath& s, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        script::VREFT<Item> holder;
        s.m_pPosmgr = faceOf<PosmgrInterface>(a.object(0), PosmgrInterface::kId, holder);
        s.m_posmgrItem = holder;
        return Ret::ok();
    }

    // Answers with a bool so that the method and the setter of the same name can share it; the
    // method entry turns false into the script error.
    static bool checkScope(CharAutoPath& s, MemberArgs& a)
    {
        if (a.count() < 1)
            return false;
        s.m_fCheckScope = f(a, 0);
        return true;
    }

    static bool minPathDis(CharAutoPath& s, MemberArgs& a)
    {
        if (a.count() < 1)
            return false;
        s.m_fMinPathDis = f(a, 0);
        return true;
    }

    static const script::MemberTable& table()
    {
        // Built on the first call and kept for the life of the program. The functions in it
        // capture nothing and receive the object as a parameter, which is what lets all instances
        // share the table.
        static const script::MemberTable t = script::MemberTable::make<CharAutoPath, Item>({
            M::method("AutoPathByArea",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          if (a.count() < 4)
                              return Ret::err();
                          // The text is copied so that it stays valid for the whole call. With
                          // exactly four arguments null is passed instead of the empty copy, and
                          // null means that there is no arrival script.
                          const std::string script = a.count() > 4 ? std::string(a.cstr(4)) : std::string();
                          s.AutoPathByArea(int(a.toLong(0)), K3Vector3(f(a, 1), f(a, 2), f(a, 3)),
                                           a.count() > 4 ? script.c_str() : nullptr);
                          return Ret::ok();
                      })
                .doc("(area, x, y, z [, script]) walks to a point of the area, over other areas when needed"),
            M::method("AddVNPCArea",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          if (a.count() < 2)
                              return Ret::err();
                          // Pairs are appended without a search for an earlier one, so adding the
                          // same definition twice leaves two entries, in the order of the calls.
                          s.m_villageNpcAreas.emplace_back(int32_t(a.toLong(0)), int32_t(a.toLong(1)));
                          return Ret::ok();
                      })
                .doc("(NPC definition id, area) the area an NPC of that definition lives in"),
            M::method("OnEnterArea",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // One argument must be present, but its value is not read or passed on.
                          s.OnEnterArea();
                          return Ret::ok();
                      })
                .doc("(any) starts the next leg of a route after an area change"),
            M::method("IsCheckKeyDown",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          s.m_bCheckKeyDown = a.toLong(0) != 0;
                          return Ret::ok();
                      })
                .doc("(on) whether a movement key stops the walk"),
            M::method("AutoPathEnable",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // Only the flag changes here; a walk already under way is not stopped by
                          // this call.
                          s.m_bEnabled = a.toLong(0) != 0;
                          return Ret::ok();
                      })
                .doc("(on) off refuses every new walk"),
            M::method("CheckScope", [](CharAutoPath& s, MemberArgs& a)
                      { return checkScope(s, a) ? Ret::ok() : Ret::err(); })
                .doc("(value) kept; nothing reads it"),
            M::method("MinPathDis", [](CharAutoPath& s, MemberArgs& a)
                      { return minPathDis(s, a) ? Ret::ok() : Ret::err(); })
                .doc("(distance) shorter new walks are refused; a nearer NPC is greeted without walking"),
            M::method("SetNpcFPath",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          if (a.count() < 3)
                              return Ret::err();
                          const std::string script(a.cstr(2));
                          s.SetNpcFPath(int(a.toLong(0)), int(a.toLong(1)), script.c_str());
                          return Ret::ok();
                      })
                .doc("(NPC role id or -1, NPC definition id, script) walks to the NPC; the script greets it"),
            M::method("SetCurArea",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // The stop comes first so that the old walk ends while its own area is
                          // still the current one; SetCurArea then replaces the data that walk was
                          // using.
                          s.StopAutoPath();
                          s.SetCurArea(int(a.toLong(0)));
                          return Ret::ok();
                      })
                .doc("(area) stops the walk and takes the area's mesh, origin and physics"),
            M::method("StopAutoPath",
                      [](CharAutoPath& s, MemberArgs&)
                      {
                          s.StopAutoPath();
                          return Ret::ok();
                      })
                .doc("() stops the walk; \"AutoPathEnd\" on the big map"),
            M::method("ClearSet",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          // A call without arguments skips the switch yet still returns norun, so
                          // the inherited member decides how to answer it.
                          if (a.count() >= 1)
                              s.SwitchTo(int(a.toLong(0)));
                          return Ret::norun();
                      })
                .doc("(state) the state machine switches to it; then the item's own member answers"),
            M::method("SETBODYID",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          if (a.count() >= 1)
                              s.m_nBodyId = int32_t(a.toLong(0));
                          return Ret::norun();
                      })
                .doc("(id) the body's rolescp key; then the item's own member answers"),
            M::method("setRoleId",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          // Stricter than "SETBODYID": two arguments are refused as well, and then
                          // neither the id is changed nor the inherited member reached.
                          if (a.count() != 1)
                              return Ret::err();
                          s.m_nBodyId = int32_t(a.toLong(0));
                          return Ret::norun();
                      })
                .doc("(id) as \"SETBODYID\"; CFUN_ERR unless exactly one argument"),
            M::method("SetFsm", setFsm).doc("(state machine item) the machine that walks and stands"),
            M::method("SetPosMgr", setPosMgr).doc("(position manager item) the manager that turns the body"),
            M::method("addNode",
                      [](CharAutoPath& s, MemberArgs& a)
                      {
                          if (a.count() < 3)
                              return Ret::err();
                          // The node goes to the end of the list exactly as given; the next index,
                          // the target and the walking flag stay as they are.
                          s.m_nodes.emplace_back(f(a, 0), f(a, 1), f(a, 2));
                          return Ret::ok();
                      })
                .doc("(x, y, z) appends a node to the path"),
            M::setter("CheckScope", checkScope).doc("(value) as the method"),
            M::setter("MinPathDis", minPathDis).doc("(distance) as the method"),
        });
        return t;
    }
};

const script::MemberTable& CharAutoPath::scriptMemberTable()
{
    return CharAutoPathMembers::table();
}
