/*
 * Implements two script items for trying out input, one that reports it and one that produces it.
 * Each frame the first formats the mouse movement and passes it to its own script function
 * "Write"; its script methods print sequences and key codes while their flags are on. The second
 * hands its script arguments to the feeder it owns, which needs a database name and a user before
 * fed keys can reach an item. Both are driven by scripts through static member tables built on
 * first use.
 */
#include "ttinput.h"

#include <cstdio>
#include <string>

#include "gameinput.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "stringmethod.h"

namespace
{
using script::MemberArgs;
using script::Ret;

void Print(const char* format, long value)
{
    // snprintf cuts a longer text at 63 characters and a terminator. The value is narrowed to int
    // because the formats use %d.
    char text[64];
    std::snprintf(text, sizeof text, format, int(value));
    ixprobe::getInstance()->print(text);
}
} // namespace

std::string TtInput::MouseLine(float x, float y, float z)
{
    String line("mouse ");
    line += x;
    line += " ";
    line += y;
    line += " ";
    line += z;
    return line.c_str();
}

void TtInput::OnUpdate(unsigned long updateCount)
{
    const D3DXVECTOR3 move = GameInput::s_GetMouseMove();
    const std::string line = MouseLine(move.x, move.y, move.z);
    // The script called next could release the last reference to this item; this one keeps it
    // alive until the base update has returned.
    script::VREFT<Item> keep(this);
    scriptprc("Write", script::ARGS(line.c_str()));
    Item::OnUpdate(updateCount);
}

const script::MemberTable& TtInput::scriptMemberTable()
{
    using M = script::Members<TtInput>;
    static const script::MemberTable t = script::MemberTable::make<TtInput, Item>({
        M::method("SetListPrintf",
                  [](TtInput& t, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      t.SetListPrint(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(flag) whether the sequences received are printed"),
        M::method("SetKeyPrintf",
                  [](TtInput& t, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      t.SetKeyPrint(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(flag) whether the keys that go down are printed"),
        M::method("CallGameKey",
                  [](TtInput& t, MemberArgs& a)
                  {
                      if (t.ListPrint())
                          Print("ttinput 通过的序列 %d\n", a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(sequence number) prints it while the list print is on"),
        M::method("DI_ONKEYDOWN",
                  [](TtInput& t, MemberArgs& a)
                  {
                      // Another argument count prints nothing but still answers ok.
                      if (a.count() == 2 && t.KeyPrint())
                          Print(a.toLong(1) != 0 ? "手柄键码 %d\n" : "键盘键码 %d\n", a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(key code, device) prints the key while the key print is on: 0 keyboard, else joystick"),
    });
    return t;
}

bool TtInput2::OnDelete()
{
    // The feeder is given its own current user, so the comparison in RemoveUser matches and the
    // reference is gone before the base deletion runs.
    if (!m_feeder.users().empty())
        m_feeder.RemoveUser(m_feeder.users().front().user.get());
    return Item::OnDelete();
}

const script::MemberTable& TtInput2::scriptMemberTable()
{
    using M = script::Members<TtInput2>;
    static const script::MemberTable t = script::MemberTable::make<TtInput2, Item>({
        M::method("AddUser",
                  [](TtInput2& t, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      t.Feeder().SetUser(ksc::ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(item) the one item that receives the sequences fed"),
        M::method("SetDbname",
                  [](TtInput2& t, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The temporary string supplies a terminated copy that lives until SetDbname
                      // returns. Its pointer is not null, so each call builds a new list.
                      t.Feeder().SetDbname(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(database) the key sequences of the database's keydef"),
        M::method("InputTest",
                  [](TtInput2& t, MemberArgs& a)
                  {
                      // Everything starts as up, so a key not listed counts as released: after (3,
                      // 5), a call with (5) hands over key 3 as up and 5 as still down. Numbers
                      // outside 0 to 20 are ignored and duplicates change nothing.
                      bool values[kFunctionKeyCount] = {};
                      for (int i = 0; i < a.count(); ++i)
                      {
                          const long k = a.toLong(i);
                          if (k >= 0 && k < kFunctionKeyCount)
                              values[k] = true;
                      }
                      t.Feeder().Feed(values);
                      return Ret::ok();
                  })
            .doc("(function keys...) holds exactly the keys listed (0 to 20) for one update and feeds it"),
    });
    return t;
}
