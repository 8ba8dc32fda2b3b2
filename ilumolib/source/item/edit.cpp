// The input box: keys only while focused and the key item, "hot" and
// "readonly" for scripts.
#include "edit.h"

#include <string>

#include "child.h"
#include "lmlscript.h"
#include "scrivomembers.h"
#include "stringmethod.h"

Edit::Edit()
{
    setCaptureMouse(true);
}

void Edit::OnCreated()
{
    Text::OnCreated();
    setDrag("self");
}

bool Edit::OnKeyDown(int key)
{
    // Focus alone is not enough: KEYCHARITEM must also name this box, or the key is reported as
    // unhandled.
    if (!isFocus() || KEYCHARITEM != this)
        return false;
    // The script handlers below may drop the last outside reference to the box, so this one is
    // held until return.
    script::VREFT<Item> keep;
    if (GetRef() > 0)
        keep = this;
    // Backspace (8) and Delete (46) raise OnKeyChar from here, before OnKeyDown. Keys 33 to 40,
    // Page Up to Down arrow, go to KEY_INPUT without it; other keys, such as Enter (13), raise
    // just OnKeyDown.
    if (key == 8 || key == 46)
    {
        KEY_INPUT(key);
        scriptprc("OnKeyChar");
    }
    else if (key >= 33 && key <= 40)
        KEY_INPUT(key);
    scriptprc("OnKeyDown");
    return true;
}

bool Edit::OnKeyChar(int character)
{
    if (!isFocus() || KEYCHARITEM != this)
        return false;
    // Backspace came as a key already.
    if (character == 0 || character == 8)
        return false;
    script::VREFT<Item> keep;
    if (GetRef() > 0)
        keep = this;
    KEY_CHAR(character);
    scriptprc("OnKeyChar");
    return true;
}

// Turning off, or turning on without a parent, just passes the flag to setFocus and leaves
// KEYCHARITEM to it.
void Edit::setHot(bool on)
{
    Item* parent = getParent();
    if (!on || !parent)
    {
        setFocus(on);
        return;
    }
    script::VREFT<Item> keep;
    if (GetRef() > 0)
        keep = this;
    if (Child* children = parent->getChild())
        for (int i = 0; i < children->size(); ++i)
        {
            script::VREFT<Item> child(children->elementAt(i));
            if (!child)
                continue;
            child->setFocus(false);
            if (KEYCHARITEM == child.get())
                KEYCHARITEM = nullptr;
        }
    // The loop also visits this box when it is among the parent's children, so the claim must
    // follow it or be undone.
    KEYCHARITEM = this;
    setFocus(true);
}

namespace
{
using M = script::Members<Edit>;

bool flagOf(script::MemberArgs& a)
{
    return StringMethod::toBoolean(std::string(a.text(0)).c_str());
}
} // namespace

const script::MemberTable& Edit::scriptMemberTable()
{
    static const script::MemberTable table = script::MemberTable::make<Edit, Text>({
        M::event("OnKeyChar", "() a character was typed into the box (or removed by Backspace or Delete)"),
        M::event("OnKeyDown", "() a key went down while the box has the keyboard"),
        M::event("OnEnter", "() Enter was pressed in the box"),
        M::event("OnEsc", "() Escape was pressed in the box"),
        M::method("hot",
                  [](Edit& e, script::MemberArgs& a)
                  {
                      // Any count but one is an error here, while "readonly" below ignores such a
                      // call and still answers ok.
                      if (a.count() != 1)
                          return script::Ret::err();
                      e.setHot(flagOf(a));
                      return script::Ret::ok();
                  }).doc("(on) 1 takes the keyboard from the other items beside this one; 0 only gives the box the focus"),
        M::method("readonly",
                  [](Edit& e, script::MemberArgs& a)
                  {
                      if (a.count() == 1)
                          e.setReadOnly(flagOf(a));
                      return script::Ret::ok();
                  }).doc("(on) the text can be selected and copied but not changed"),
        M::setter("hot",
                  [](Edit& e, script::MemberArgs& a)
                  {
                      // Assigning hot = x becomes the call hot(x) through script_callfunc, so both
                      // forms share one path. The list built here must be released with DelArgs
                      // after the call has returned.
                      script::ARGS* args = LmlScript::GetArgument("s", a.value(0).get());
                      script::Argument list = args ? script::Argument(*args) : script::Argument();
                      e.script_callfunc(script::idOf("hot"), list, nullptr);
                      LmlScript::DelArgs(args);
                      return true;
                  }).doc("as hot(on)"),
    });
    return table;
}
