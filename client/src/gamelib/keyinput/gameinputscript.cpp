// GameInput's script members.
#include "gameinput.h"

#include "interface/itemarg.h"
#include "ixprobe.h"
#include "joysimmouse.h"
#include "inputdevices.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// A flag method: CFUN_ERR without its argument.
template <class F> Ret withFlag(MemberArgs& a, F set)
{
    // Tested before the read, so a call without an argument leaves the flag as it was. Further
    // arguments are ignored, and every non-zero number means on: 2 and -1 both pass true to the
    // setter.
    if (a.count() < 1)
        return Ret::err();
    set(a.toLong(0) != 0);
    return Ret::ok();
}

// Serves both the method and the setter of this name. The setter turns the answer into a bool,
// false for an error, so the argument check and the spreading of the delay to the states exist
// once.
Ret setNotUpdateDirTime(GameInput& g, MemberArgs& a)
{
    ixprobe::getInstance()->traceLevel(130, "设置不判断方向的时间\n");
    // Exactly one argument is accepted, where the other members here only ask for a minimum. A
    // call with two is traced and refused too, and the old delay stays in force.
    if (a.count() != 1)
    {
        ixprobe::getInstance()->traceLevel(132, "设置不判断方向的时间错误 args的size为 %d \n", a.count());
        return Ret::err();
    }
    // Held in the item as well as handed on below, since the states keep a delay of their own.
    // Changing only this field would leave the states that already exist at their earlier value.
    g.m_holdDelay = int(a.toLong(0));
    // A type whose state has not been made answers null and is skipped. With only type 0 made, one
    // state is told and the other two turns do nothing.
    for (int t = 0; t < GameInput::kTypes; ++t)
        if (FunctionKeyState* s = g.state(t))
            s->SetHoldDelay(g.m_holdDelay);
    return Ret::ok();
}

// The mouse device's last state.
const DIMOUSESTATE2& lastMouse()
{
    // The device object's own state, not the item's m_mouseState. The two mouse queries below read
    // it without asking the device for new data, so they report what its last read left there.
    return GetMouseDevice()->m_state;
}
} // namespace

// Connects the script names to the C++ members. Each entry reads its arguments from a, usually
// checks their number first, and passes them to the instance g or to a static function. An error
// answer means that arguments were missing or miscounted; results of the called member are mostly
// not passed on, so an ok does not prove that the call had an effect.
const script::MemberTable& GameInput::scriptMemberTable()
{
    using M = script::Members<GameInput>;
    using ksc::ItemArgument;
    // Built once, at the first call, and shared by all instances. That works because the entries
    // capture nothing: the instance comes in as g at each call. The inner lambdas that capture by
    // reference are used up inside withFlag and are not stored.
    static const script::MemberTable t = script::MemberTable::make<GameInput, Item>({
        M::method("SetOnUse", [](GameInput& g, MemberArgs& a) { return withFlag(a, [&](bool on) { g.m_bOnUse = on; }); })
            .doc("(flag) input on or off: off, no frame work and no direction"),
        M::method("SetDirOnUse",
                  [](GameInput& g, MemberArgs& a) { return withFlag(a, [&](bool on) { g.m_dirOnUse = on; }); })
            .doc("(flag) the key direction on or off"),
        M::method("SetMouseOnUse",
                  [](GameInput& g, MemberArgs& a) { return withFlag(a, [&](bool on) { g.m_mouseOnUse = on; }); })
            .doc("(flag) mouse buttons pressing function keys on or off"),
        M::method("SetMouseKeyIndex",
                  [](GameInput& g, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long b = a.toLong(0);
                      // The range test guards the two-element array. Another button is ignored but
                      // still answers ok: (2, 5) changes nothing, while (1, 5) makes button 1
                      // press function key 5.
                      if (b == 0 || b == 1)
                          g.m_mouseKeys[b] = int(a.toLong(1));
                      return Ret::ok();
                  })
            .doc("(button, function key) mouse button 0 or 1 presses that function key (-1 none)"),
        M::method("ForbidMouseKey",
                  [](GameInput& g, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long b = a.toLong(0);
                      // Same two-button limit as SetMouseKeyIndex. The number is stored as given,
                      // not reduced to 0 or 1 as the on/off flags are.
                      if (b == 0 || b == 1)
                          g.m_mouseKeyForbidden[b] = int(a.toLong(1));
                      return Ret::ok();
                  })
            .doc("(button, flag) stops (1) or lets again (0) mouse button 0 or 1 press its function key"),
        M::method("SetDbname",
                  [](GameInput& g, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The bool answer is dropped, so a script gets ok even when the type or the
                      // name is refused.
                      g.SetDbname(int(a.toLong(0)), a.cstr(1));
                      return Ret::ok();
                  })
            .doc("(input type, database) the type's key sequences from keydef of that database"),
        M::method("setNotUpdateDirTime", &setNotUpdateDirTime)
            .doc("(ms) how long the direction holds after a direction key is released (50)"),
        M::setter("setNotUpdateDirTime", [](GameInput& g, MemberArgs& a) { return setNotUpdateDirTime(g, a).kind() != Ret::Err; })
            .doc("= ms: as the method"),
        M::method("addUser",
                  [](GameInput& g, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      g.addUser(ItemArgument(a, 0), int(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(item, input type) the item receives that type's key events and sequences"),
        M::method("DeleteUser",
                  [](GameInput& g, MemberArgs& a)
                  {
                      g.DeleteUser(ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(item) the item receives no more input"),
        M::method("SetExclusiveUser",
                  [](GameInput& g, MemberArgs& a)
                  {
                      // Without arguments this does nothing and answers ok, not an error as in
                      // addUser.
                      if (a.count() < 1)
                          return Ret::ok();
                      // Both optional arguments have defaults: (item) enables it for type 0,
                      // (item, 0) disables it, and (item, 1, 2) enables it for type 2.
                      const bool enable = a.count() < 2 || a.toLong(1) != 0;
                      const int type = a.count() < 3 ? 0 : int(a.toLong(2));
                      g.SetExclusiveUser(ItemArgument(a, 0), enable, type);
                      return Ret::ok();
                  })
            .doc("(item [, enable 1 [, input type 0]]) while set, only this user receives input, of its type only"),
        M::method("SimulateKeyDownOrUp",
                  [](GameInput&, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // Goes through the static function, so it acts on the live instance and not
                      // on the g the script called.
                      GameInput::s_SimulateKeyDownOrUp(int(a.toLong(0)), a.toLong(1) != 0);
                      return Ret::ok();
                  })
            .doc("(function key, down) a simulated press (a press and a release at once) or release for the sequences"),
        M::method("GetPressingKey",
                  [](GameInput& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // There may be no shortcut manager; the modifier then counts as not held and
                      // the answer is 0.
                      ShortcutKeyManager* m = g.shortcuts();
                      return Ret::integer(m && m->IsModifierDown(int(a.toLong(0))) ? 1 : 0);
                  })
            .doc("(modifier: 0 Alt, 1 Shift, 2 Ctrl) 1 while it is held"),
        M::method("GetDefineKeyByStr",
                  [](GameInput& g, MemberArgs& a)
                  { return Ret::text(a.count() < 1 ? std::string() : g.GetDefineKeyByStr(a.cstr(0))); })
            .doc("(name) the name of the key bound to the function key KEYSET gives that name; empty when none"),
        M::method("CheckMouseMove",
                  [](GameInput&, MemberArgs&)
                  { return Ret::integer(lastMouse().lX != 0 || lastMouse().lY != 0 ? 1 : 0); })
            .doc("() 1 when the mouse moved at its last read"),
        M::method("CheckMouseBtnPressing",
                  [](GameInput&, MemberArgs& a)
                  {
                      // A missing argument becomes -1, which fails the range test below and gives
                      // 0 instead of an error. The same test keeps the index inside the eight
                      // buttons of DIMOUSESTATE2.
                      const long b = a.count() < 1 ? -1 : a.toLong(0);
                      return Ret::integer(b >= 0 && b < 8 ? long(lastMouse().rgbButtons[b]) : 0);
                  })
            .doc("(button 0-7) 128 while it was down at the mouse's last read, else 0"),
        M::method("StartCheckMouseDis",
                  [](GameInput& g, MemberArgs&)
                  {
                      g.StartCheckMouseDis();
                      return Ret::ok();
                  })
            .doc("() starts a mouse distance check"),
        M::method("CheckMouseDis",
                  [](GameInput& g, MemberArgs&)
                  {
                      g.CheckMouseDis();
                      return Ret::ok();
                  })
            .doc("() the mouse move times 20 into the screen's g_Mouse_MoveX and g_Mouse_MoveY"),
        M::method("SetForbidShortcutKey",
                  [](GameInput& g, MemberArgs& a)
                  {
                      // Both arguments are needed even for mode 2, which clears the whole list, so
                      // a script still has to pass some id, as in (0, 2).
                      if (a.count() < 2)
                          return Ret::err();
                      g.SetForbidShortcutKey(int(a.toLong(0)), int(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(shortcut id, mode) 0 forbids the id, 1 allows it, 2 allows all, 3 forbids all"),
        M::method("AddShortcutUser",
                  [](GameInput& g, MemberArgs& a)
                  {
                      // Shortcut users are held in a list apart from the one addUser fills, so an
                      // item that wants both key events and shortcuts has to be added to both.
                      g.AddShortcutUser(ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(item) the item receives shortcuts (DI_ShortcutKey)"),
        M::method("DelShortcutUser",
                  [](GameInput& g, MemberArgs& a)
                  {
                      g.DelShortcutUser(ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(item) the item receives no more shortcuts"),
        M::method("AddExclusiveShortcutUser",
                  [](GameInput& g, MemberArgs& a)
                  {
                      // Exclusive shortcut users form a list, whereas SetExclusiveUser has a
                      // single slot. Several can therefore be registered at once, and each is
                      // removed by naming its item.
                      g.AddExclusiveShortcutUser(ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(item) while it is the last one added, only this item receives shortcuts"),
        M::method("DelExclusiveShortcutUser",
                  [](GameInput& g, MemberArgs& a)
                  {
                      g.DelExclusiveShortcutUser(ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(item) the item is no longer an exclusive shortcut user"),
    });
    return t;
}
