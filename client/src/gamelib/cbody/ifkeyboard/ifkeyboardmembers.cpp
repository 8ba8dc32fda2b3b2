// The script vocabulary of IfKeyboard.
#include <string>

#include "gamelib/keyinput/gameinput.h"
#include "gamestatic/gamestatic.h"
#include "ifkeyboard.h"
#include "interface/itemarg.h"
#include "ixprobe.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// Script integers arrive as long; the members here work with int.
int n(MemberArgs& a, int i)
{
    return int(a.toLong(i));
}

// The handler runs only with at least N arguments.
template <int N, class Fn> struct Needs
{
    // Checks the count before the handler runs, so a handler wrapped with needs<1> may read
    // argument 0 without a test of its own. The handler is not stored: Fn{} builds a fresh one for
    // each call, which works only for lambdas without captures. Its outcome is not looked at, so
    // the script gets ok whenever there were enough arguments.
    Ret operator()(IfKeyboard& k, MemberArgs& a) const
    {
        if (a.count() < N)
            return Ret::err();
        Fn{}(k, a);
        return Ret::ok();
    }
};
// Takes the lambda only to deduce its type, since a lambda's type cannot be written out at the
// call; N is given explicitly, as in needs<1>(...).
template <int N, class Fn> Needs<N, Fn> needs(Fn)
{
    return {};
}

Ret setKeyboardType(IfKeyboard& k, MemberArgs& a)
{
    // The count must match exactly: a surplus argument is refused just like a missing one, and the
    // input type stays unchanged.
    if (a.count() != 1)
    {
        ixprobe::getInstance()->traceLevel(132, "IfKeyboard FUN_SETKEYBOARDTYPE args参数数目不对\n", a.count());
        return Ret::err();
    }
    k.SetKeyboardType(n(a, 0));
    return Ret::ok();
}

Ret setDbName(IfKeyboard& k, MemberArgs& a)
{
    if (a.count() != 2)
    {
        ixprobe::getInstance()->traceLevel(132, "IfKeyboard FUN_SETDBNAME args参数数目不对\n");
        return Ret::err();
    }
    // The temporary string lives until the call has returned, so the pointer is valid during
    // SetDbName but must not be kept beyond it.
    k.SetDbName(n(a, 0), std::string(a.text(1)).c_str());
    return Ret::ok();
}

// Has three outcomes: err without an argument, err when the role has no row in rolescp, and norun
// on success. Returning ok on success instead would end the call here and keep it from the item's
// own members.
Ret setBodyId(IfKeyboard& k, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    if (!k.SetBodyId(n(a, 0)))
        return Ret::err();
    // The item's own members see the call as well.
    return Ret::norun();
}

// Lets a script fire a sequence by number. It takes the same path as any other call of
// CallGameKey, so with control off the sequence is traced but does not reach the state machine.
Ret callGameKey(IfKeyboard& k, MemberArgs& a)
{
    if (a.count() != 1)
    {
        ixprobe::getInstance()->traceLevel(132, "IfKeyboard callgamekey args参数数目不对\n");
        return Ret::err();
    }
    k.CallGameKey(n(a, 0));
    return Ret::ok();
}

Ret isControl(IfKeyboard& k, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // Any non-zero number switches control on, negative ones included. The registration with the
    // game input is untouched, so switching back on needs no new registration.
    k.SetControl(a.toLong(0) != 0);
    return Ret::ok();
}

Ret nameItem(IfKeyboard& k, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // The name is set before SetParentVar, so the item already carries it when it is entered with
    // its parent.
    k.setName(std::string(a.text(0)).c_str());
    CGameStatic::SetParentVar(&k, 27);
    return Ret::ok();
}
} // namespace

const script::MemberTable& IfKeyboard::scriptMemberTable()
{
    using M = script::Members<IfKeyboard>;
    // Built once, on the first call, and shared by all instances; the handlers therefore keep no
    // state and get the instance as their first argument. Methods return a Ret, while setters
    // return a bool, which is why the setters at the end turn "not Err" into true.
    static const script::MemberTable t = script::MemberTable::make<IfKeyboard, Item>({
        M::method("SETKeyboardtype", setKeyboardType)
            .doc("(input type) takes that type's input from the game input, with the database known so far"),
        M::method("SETDBNAME", setDbName)
            .doc("(input type, database) takes that type's input and its key sequences from the database's keydef"),
        M::method("SETBODYID", setBodyId)
            .doc("(role id) the role's key-sequence database from rolescp; CFUN_ERR without the role's row"),
        M::method("ResetDbName",
                  [](IfKeyboard& k, MemberArgs&)
                  {
                      // SetDbName passes its database to the game input without storing it in the
                      // item, so DbName() still holds the one read by SetBodyId and can be put
                      // back here. The type is fixed at 0, whatever KeyboardType() says.
                      GameInput::s_SetDbname(0, k.DbName().c_str());
                      return Ret::ok();
                  })
            .doc("() gives input type 0 the role's database again"),
        M::method("OpenSelfKeyCtrl",
                  [](IfKeyboard& k, MemberArgs&)
                  {
                      // Registers under the type set earlier, so SETKeyboardtype or SETDBNAME has
                      // to come first; until then the type is -1.
                      GameInput::s_addUser(&k, k.KeyboardType());
                      GameInput::s_SimulateAllKeysUp();
                      return Ret::ok();
                  })
            .doc("() takes input again, with every function key up"),
        M::method("CloseSelfKeyCtrl",
                  [](IfKeyboard& k, MemberArgs&)
                  {
                      // The order matters: the keys are let up while this item is still a user.
                      // With the two calls swapped, it would already be gone from the game input
                      // when the releases happen.
                      GameInput::s_SimulateAllKeysUp();
                      GameInput::s_DeleteUser(&k);
                      return Ret::ok();
                  })
            .doc("() lets every function key up and stops taking input"),
        M::method("SetFsm", needs<1>([](IfKeyboard& k, MemberArgs& a) { k.SetFsmItem(ksc::ItemArgument(a, 0)); }))
            .doc("(state machine) the item whose key-sequence and direction input it feeds"),
        M::method("SETPOSMGR",
                  needs<1>([](IfKeyboard& k, MemberArgs& a) { k.SetPosmgrItem(ksc::ItemArgument(a, 0)); }))
            .doc("(position manager) the item that gets the key direction"),
        M::method("IsControl", isControl)
            .doc("(flag) 0: sequences and the direction no longer reach the state machine and the position manager"),
        M::method("SetInputPrint", needs<1>([](IfKeyboard& k, MemberArgs& a) { k.SetPrint(n(a, 0)); }))
            .doc("(flag) non-zero: fired sequences are printed too"),
        M::method("CallGameKey", callGameKey).doc("(sequence number) a fired key sequence"),
        M::method("DI_ONKEYDOWN",
                  [](IfKeyboard& k, MemberArgs& a)
                  { return a.count() >= 2 && k.OnKeyDown(n(a, 0), n(a, 1)) ? Ret::ok() : Ret::err(); })
            .doc("(key code, device) runs the key's one-shot hook; CFUN_ERR for a device other than the keyboard (0)"),
        M::method("AddKeyEvent",
                  [](IfKeyboard& k, MemberArgs& a)
                  {
                      // The count is tested first, so the arguments are read only when both exist.
                      // Err covers two cases the script cannot tell apart: too few arguments, and
                      // a key that already has a hook, whose old function then stays.
                      return a.count() >= 2 && k.AddKeyEvent(n(a, 0), std::string(a.text(1)).c_str()) ? Ret::ok()
                                                                                                     : Ret::err();
                  })
            .doc("(key code, function) the window's script function runs once when the key next goes down; "
                 "CFUN_ERR when the key has a hook"),
        M::method("DI_ShortcutKey", needs<1>([](IfKeyboard&, MemberArgs&) {})).doc("(shortcut id) nothing"),
        M::method("ReleasePause", [](IfKeyboard& k, MemberArgs&) { return k.ReleasePause(), Ret::ok(); })
            .doc("() the state machine takes input again (Acceptinput 20, 25) while function keys 5 and 6 are up"),
        M::method("DisableKey",
                  [](IfKeyboard& k, MemberArgs& a)
                  {
                      k.DisableKey(n(a, 0));
                      return Ret::ok();
                  })
            .doc("(flag) non-zero allows every function key again; 0 forbids one of function keys 4, 5, 6"),
        M::method("GetKeyType", [](IfKeyboard& k, MemberArgs&) { return Ret::integer(k.KeyboardType()); })
            .doc("() the input type, -1 until set"),
        M::method("SetUserId", needs<1>([](IfKeyboard& k, MemberArgs& a) { k.SetUserId(n(a, 0)); }))
            .doc("(id) kept"),
        M::method("SetInitDt", needs<1>([](IfKeyboard& k, MemberArgs& a) { k.SetUserId(n(a, 0)); }))
            .doc("(id) kept, as SetUserId"),
        M::method("SelfSet", [](IfKeyboard& k, MemberArgs&) { return k.SetSelf(), Ret::ok(); })
            .doc("() marks the player's own keyboard interface"),
        M::method("name", nameItem).doc("(text) names the item and makes it its parent's child 27 and variable"),
        M::setter("IsControl", [](IfKeyboard& k, MemberArgs& a) { return isControl(k, a).kind() != Ret::Err; })
            .doc("(flag) as the method IsControl"),
        M::setter("name", [](IfKeyboard& k, MemberArgs& a) { return nameItem(k, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
    });
    // Returning a reference is fine because the static table outlives the call.
    return t;
}
