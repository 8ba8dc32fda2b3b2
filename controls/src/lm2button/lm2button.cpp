/*
 * Turns mouse presses and script calls into state changes on three controls and runs script
 * procedures to report them. A left button down arms the control, and the release calls the
 * virtual OnPressed: the button reports the press, the check box toggles, and the radio clears its
 * group before checking itself. OnCreat makes the image and text children, so styling calls made
 * earlier find none to change. State changes swap pictures or the label's colour only while the
 * view style is above zero. The member tables expose these methods to scripts, each derived table
 * extending its base's.
 */
#include "lm2button.h"

#include <cstdio>

#include "common/ctrlcounter.h"
#include "common/membernames.h"
#include "common/scriptcalls.h"
#include "images.h"
#include "lmlscript.h"
#include "stringmethod.h"
#include "text.h"

namespace
{
// The names the controls compare call ids with, interned when the plug-in
// loads so the ids are known before any page runs.
// (The names shared with other controls are interned in common/membernames.)
const bool g_interned = Lumo2CtrlInternNames({"classtype", "disable", "eventtoparent", "groupname", "startstate",
                                              "Check", "UnCheck", "lm2radiouncheck", "RadioCheck"});

constexpr int kParentPress = ctrlnames::kLm2BtnEventOnPress;
// The id broadcast to a radio group. LM2Radio's table handles it under the same name, so the two
// spellings must stay alike.
constexpr int kRadioUnCheck = script::idOf("lm2radiouncheck");

// Copies the argument into a string of its own, so the c_str() taken from the result is
// null-terminated and stays valid until the end of the calling statement.
std::string textOf(script::MemberArgs& a, int i)
{
    return std::string(a.text(i));
}
} // namespace

// ---- LM2Button ----

LM2Button::LM2Button() : m_number(nextButtonSerial()) {}

LM2Button::LM2Button(const LM2Button& other)
    : Item(), m_img(other.m_img), m_text(other.m_text), m_armed(other.m_armed), m_disabled(other.m_disabled),
      m_number(other.m_number), m_viewStyle(other.m_viewStyle), m_eventToParent(other.m_eventToParent)
{
}

// The item part stays as it was. Only the fields declared in this class are taken over, the number
// among them, so both controls then report the same number to their parents.
LM2Button& LM2Button::operator=(const LM2Button& other)
{
    if (this == &other)
        return *this;
    m_img = other.m_img;
    m_text = other.m_text;
    m_armed = other.m_armed;
    m_disabled = other.m_disabled;
    m_number = other.m_number;
    m_viewStyle = other.m_viewStyle;
    m_eventToParent = other.m_eventToParent;
    return *this;
}

LM2Button::~LM2Button() = default;

void LM2Button::OnCreat()
{
    Item::OnCreat();
    // Only absent children are made, so a copy that already shares its source's children keeps
    // them and merely publishes them under its own MIMG and MTEXT.
    if (!m_img)
        m_img = __NEW(__FILE__, __LINE__, "img", this, true);
    if (!m_text)
        m_text = __NEW(__FILE__, __LINE__, "text", this, true);
    setVar("MIMG", m_img.get());
    setVar("MTEXT", m_text.get());
}

void LM2Button::OnCreated()
{
    Item::OnCreated();
}

bool LM2Button::OnDelete()
{
    // The children are released only once the base has agreed to the deletion; a control that
    // refuses it keeps its image and label.
    if (!Item::OnDelete())
        return false;
    m_img = nullptr;
    m_text = nullptr;
    return true;
}

bool LM2Button::OnMouseDownL(MouseEvent* e, int x, int y)
{
    // Arming does not look at m_disabled; only the release does.
    m_armed = true;
    return Item::OnMouseDownL(e, x, y);
}

bool LM2Button::OnMouseUpL(MouseEvent* e, int x, int y)
{
    // A release while disabled keeps the control armed: a later release
    // once enabled still presses it.
    if (!m_disabled && m_armed)
    {
        // Disarmed before the press is reported, so one button down gives at most one press, even
        // if a handler leads to another release.
        m_armed = false;
        OnPressed();
    }
    return Item::OnMouseUpL(e, x, y);
}

void LM2Button::OnMouseOver()
{
    Item::OnMouseOver();
}

void LM2Button::OnMouseOut()
{
    // Leaving cancels the press: button down, pointer out and back in, then release reports
    // nothing.
    m_armed = false;
    Item::OnMouseOut();
}

void LM2Button::SetDisable(unsigned char disable)
{
    const bool on = disable != 0;
    // Any non-zero argument counts as on, so 1 followed by 2 is no change and runs no procedure
    // the second time.
    if (on == m_disabled)
        return;
    if (on)
    {
        // The view style starts at -1, so the label is recoloured only after DefaultView was
        // called with a positive style; otherwise its colour is left to the page.
        if (m_viewStyle > 0 && m_text)
            m_text->setColor(0x808080);
        OnDisable();
    }
    else
    {
        if (m_viewStyle > 0 && m_text)
            m_text->setColor(0);
        OnEnable();
    }
    // After the procedure: it still sees the old state.
    m_disabled = on;
}

void LM2Button::OnDisable()
{
    scriptprc("OnDisable");
}

void LM2Button::OnEnable()
{
    scriptprc("OnEnable");
}

// The parent hears of the press before the button's own procedure runs. The number passed along
// lets one handler on the parent tell its buttons apart.
void LM2Button::OnPressed()
{
    if (m_eventToParent)
        if (Item* parent = getParent())
        {
            // Holds a reference for the length of the call, so the parent cannot lose its last one
            // while its own handler is still running.
            script::VREFT<Item> keep(parent);
            parent->fun(kParentPress, script::ARGS(m_number));
        }
    scriptprc("OnPressed");
}

void LM2Button::AutoSetText()
{
    if (!m_text)
        return;
    char caption[32];
    // The output is cut to 31 characters plus the terminator. Class name LM2Button with number 7
    // gives "LM2Button7".
    std::snprintf(caption, sizeof caption, "%s%d", getClassName(), m_number);
    m_text->setSrc(caption);
}

void LM2Button::setImageSource(const char* source)
{
    if (m_img)
        m_img->setSrc(source);
}

// Every style value brings the caption, frame and face; a positive one also lets SetDisable
// recolour the label. The caption is written anew on each call, replacing text the page has set.
void LM2Button::DefaultView(int style)
{
    m_viewStyle = style;
    AutoSetText();
    for (Item* child : {m_img.get(), m_text.get()})
        if (child)
        {
            child->setHalign(50, 0);
            child->setValign(50, 0);
        }
    setBorderSize(2);
    setBgcolor(0xC8D0D4);
}

const Text* LM2Button::GetText()
{
    // The child is held as a plain Item, so the result is null when the child is absent or is not
    // a Text.
    return dynamic_cast<const Text*>(m_text.get());
}

const Images* LM2Button::GetImg()
{
    return dynamic_cast<const Images*>(m_img.get());
}

const script::MemberTable& LM2Button::scriptMemberTable()
{
    using M = script::Members<LM2Button>;
    // Built on the first call and kept for later ones. The methods answer an error when their
    // argument is missing. Each setter goes through the method of the same name by id, so a change
    // to a method also changes what an assignment in a page does.
    static const script::MemberTable t = script::MemberTable::make<LM2Button, Item>({
        M::event("OnPressed", "() the button was clicked (not while disabled)"),
        M::event("OnDisable", "() the button was greyed out"),
        M::event("OnEnable", "() the button was enabled again"),
        M::event("lm2btneventonpress", "(number) raised on the parent item after each press, with "
                                       "eventtoparent on: the button's number"),
        M::method("classtype",
                  [](LM2Button& b, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() < 1)
                          return script::Ret::err();
                      b.SetClassType(textOf(a, 0).c_str());
                      return script::Ret::ok();
                  })
            .doc("(name) kept for old pages: the button keeps no class type"),
        M::method("disable",
                  [](LM2Button& b, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() < 1)
                          return script::Ret::err();
                      b.SetDisable(StringMethod::toBoolean(textOf(a, 0).c_str()));
                      return script::Ret::ok();
                  })
            .doc("(on) greys the button out and stops it answering clicks (1), or enables it again (0)"),
        M::method("defaultview",
                  [](LM2Button& b, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() < 1)
                          return script::Ret::err();
                      // The call is virtual, so a check box or radio reached through this
                      // inherited entry lays itself out in its own way.
                      b.DefaultView(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  })
            .doc("(style) gives the button its own look: a grey face with a 2-pixel frame and a centred "
                 "label (MTEXT) and picture (MIMG)"),
        M::method("eventtoparent",
                  [](LM2Button& b, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() < 1)
                          return script::Ret::err();
                      b.SetEventToParent(StringMethod::toBoolean(textOf(a, 0).c_str()));
                      return script::Ret::ok();
                  })
            .doc("(on) also tells the parent of each press"),
        M::setter("disable", [](LM2Button& b, script::MemberArgs& a)
                  { return Lumo2CtrlSetByCall(b, a, script::idOf("disable"), "s"); })
            .doc("as disable(on): disable=1 in a page"),
        M::setter("classtype", [](LM2Button& b, script::MemberArgs& a)
                  { return Lumo2CtrlSetByCall(b, a, script::idOf("classtype"), "s"); })
            .doc("as classtype(name)"),
        M::setter("defaultview", [](LM2Button& b, script::MemberArgs& a)
                  { return Lumo2CtrlSetByCall(b, a, script::idOf("defaultview"), "s"); })
            .doc("as defaultview(style): defaultview=1 in a page"),
        M::setter("eventtoparent", [](LM2Button& b, script::MemberArgs& a)
                  { return Lumo2CtrlSetByCall(b, a, script::idOf("eventtoparent"), "s"); })
            .doc("as eventtoparent(on)"),
    });
    return t;
}

// ---- LM2CheckBox ----

LM2CheckBox::LM2CheckBox(const LM2CheckBox& other)
    : LM2Button(other), m_groupName(other.m_groupName), m_state(other.m_state),
      m_startState(other.m_startState)
{
}

LM2CheckBox& LM2CheckBox::operator=(const LM2CheckBox& other)
{
    if (this == &other)
        return *this;
    // Takes over the children, number and flags. The check state then follows as a plain field: no
    // procedure runs and no picture is swapped.
    LM2Button::operator=(other);
    m_groupName = other.m_groupName;
    m_state = other.m_state;
    m_startState = other.m_startState;
    return *this;
}

LM2CheckBox::~LM2CheckBox() = default;

void LM2CheckBox::OnCreat()
{
    LM2Button::OnCreat();
}

void LM2CheckBox::OnCreated()
{
    LM2Button::OnCreated();
    // Going through the virtual OnPressed lets a check box flip from 0 to 1 and a radio clear its
    // group as well, with OnCheck run as for a click. The start state is acted on only here, so
    // setting it later does not check the box by itself.
    if (m_startState == 1)
        OnPressed();
}

void LM2CheckBox::SetGroupName(const char* name)
{
    // A null name becomes the empty one, which on a radio matches every group.
    m_groupName = name ? name : "";
}

void LM2CheckBox::OnCheck()
{
    scriptprc("OnCheck");
}

void LM2CheckBox::OnUnCheck()
{
    scriptprc("OnUnCheck");
}

void LM2CheckBox::showStateImage(const char* source)
{
    if (m_viewStyle > 0)
        setImageSource(source);
}

// Flips the state on each press. LM2Button::OnPressed is not called, so a check box reports
// through OnCheck and OnUnCheck instead of the button's press procedure and parent event.
void LM2CheckBox::OnPressed()
{
    if (m_state == 0)
    {
        showStateImage(checkedImage());
        // Set before the procedure runs, so a script that calls UnCheck from within OnCheck finds
        // state 1 and does uncheck the box.
        m_state = 1;
        OnCheck();
    }
    else
    {
        showStateImage(uncheckedImage());
        m_state = 0;
        OnUnCheck();
    }
}

// Does nothing when already checked, so OnCheck is not repeated. On a radio this inherited call
// changes that radio alone; clearing the others takes OnPressed, which scripts reach as
// RadioCheck.
void LM2CheckBox::check()
{
    if (m_state != 0)
        return;
    showStateImage(checkedImage());
    m_state = 1;
    OnCheck();
}

void LM2CheckBox::uncheck()
{
    if (m_state != 1)
        return;
    showStateImage(uncheckedImage());
    m_state = 0;
    OnUnCheck();
}

// Replaces the button's layout rather than extending it: the picture goes to the left and the
// label beside it. The picture comes from the virtual uncheckedImage, so a radio using this code
// shows its own.
void LM2CheckBox::DefaultView(int style)
{
    m_viewStyle = style;
    AutoSetText();
    if (m_img)
    {
        m_img->setHalign(1, 2);
        m_img->setValign(50, 0);
    }
    if (m_text)
    {
        m_text->setValign(50, 0);
        // Beside the image as it is before its source is set.
        m_text->setHalign(50, m_img ? m_img->getWidth() : 0);
    }
    // The unchecked image whatever the style: only later swaps need it.
    setImageSource(uncheckedImage());
    setBorderSize(1);
    setBorderColor(0);
    setBgcolor(0xC8D0D4);
}

const script::MemberTable& LM2CheckBox::scriptMemberTable()
{
    using M = script::Members<LM2CheckBox>;
    // The groupname and startstate methods want exactly one argument, while Check and UnCheck
    // ignore whatever they are given. The startstate method only stores its number for OnCreated.
    static const script::MemberTable t = script::MemberTable::make<LM2CheckBox, LM2Button>({
        M::event("OnCheck", "() the box became checked"),
        M::event("OnUnCheck", "() the box became unchecked"),
        M::method("groupname",
                  [](LM2CheckBox& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      c.SetGroupName(textOf(a, 0).c_str());
                      return script::Ret::ok();
                  })
            .doc("(name) the group of check boxes or radio buttons this one belongs to"),
        M::method("startstate",
                  [](LM2CheckBox& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      c.m_startState = static_cast<int>(a.toLong(0));
                      return script::Ret::ok();
                  })
            .doc("(state) 1: the box starts checked"),
        M::method("Check",
                  [](LM2CheckBox& c, script::MemberArgs&) -> script::Ret
                  {
                      c.check();
                      return script::Ret::ok();
                  })
            .doc("() checks the box"),
        M::method("UnCheck",
                  [](LM2CheckBox& c, script::MemberArgs&) -> script::Ret
                  {
                      c.uncheck();
                      return script::Ret::ok();
                  })
            .doc("() unchecks the box"),
        M::setter("groupname", [](LM2CheckBox& c, script::MemberArgs& a)
                  { return Lumo2CtrlSetByCall(c, a, script::idOf("groupname"), "s"); })
            .doc("as groupname(name)"),
        M::setter("startstate", [](LM2CheckBox& c, script::MemberArgs& a)
                  { return Lumo2CtrlSetByCall(c, a, script::idOf("startstate"), "s"); })
            .doc("as startstate(state): startstate=1 in a page"),
    });
    return t;
}

// ---- LM2Radio ----

LM2Radio::LM2Radio(const LM2Radio& other) : LM2CheckBox(other) {}

LM2Radio& LM2Radio::operator=(const LM2Radio& other)
{
    // A radio adds no fields, so the base's copying and its self-assignment check cover
    // everything.
    LM2CheckBox::operator=(other);
    return *this;
}

LM2Radio::~LM2Radio() = default;

void LM2Radio::OnCreat()
{
    LM2CheckBox::OnCreat();
}

// With radios 4 and 5 in group "g" and 4 checked, pressing 5 sends ("g", 5) to both. Radio 4 drops
// to 0 and runs OnUnCheck; radio 5 drops to 0 silently, then goes to 1 and runs OnCheck. Checking
// first and sending afterwards would leave 5 unchecked. Pressing a radio that is already checked
// runs OnCheck again.
void LM2Radio::OnPressed()
{
    // Without a group nothing happens, and the pressed radio is not checked either.
    Item* group = getGroup();
    if (!group)
        return;
    // Keeps the group alive through the broadcast, during which the OnUnCheck procedures of its
    // radios run.
    script::VREFT<Item> keep(group);
    script::ARGS args(static_cast<const char*>(m_groupName));
    args.add(static_cast<long>(m_number));
    // The pressed radio lies below its group too and unchecks itself first.
    group->funtoallsub(kRadioUnCheck, args, nullptr, 0);
    showStateImage(checkedImage());
    m_state = 1;
    OnCheck();
}

void LM2Radio::groupUnCheck(const char* group, int pressedNumber)
{
    // A radio with an empty name obeys every message; one named "h" ignores a message for "g". A
    // null group is compared as the empty name.
    if (m_groupName.GetLength() == 0 || m_groupName == (group ? group : ""))
        UnCheck(pressedNumber);
}

// Separate from the script method "UnCheck", which calls uncheck(). The old state is not looked
// at, so OnUnCheck also runs on radios that were already unchecked; the pressed one is left out
// because it is about to be checked.
void LM2Radio::UnCheck(int pressedNumber)
{
    m_state = 0;
    showStateImage(uncheckedImage());
    if (pressedNumber != m_number)
        OnUnCheck();
}

void LM2Radio::DefaultView(int style)
{
    LM2CheckBox::DefaultView(style);
}

const script::MemberTable& LM2Radio::scriptMemberTable()
{
    using M = script::Members<LM2Radio>;
    static const script::MemberTable t = script::MemberTable::make<LM2Radio, LM2CheckBox>({
        M::method("lm2radiouncheck",
                  [](LM2Radio& r, script::MemberArgs& a) -> script::Ret
                  {
                      // Both values are needed: the group decides whether the message applies, and
                      // the number tells which radio was pressed and must stay silent.
                      if (a.count() != 2)
                          return script::Ret::err();
                      r.groupUnCheck(textOf(a, 0).c_str(), static_cast<int>(a.toLong(1)));
                      return script::Ret::ok();
                  })
            .doc("(group, number) unchecks this radio button when the group is its own (or it has none); "
                 "sent to the buttons of a group when one is pressed"),
        M::method("RadioCheck",
                  [](LM2Radio& r, script::MemberArgs&) -> script::Ret
                  {
                      // The same path as a click, except that m_disabled and m_armed are not
                      // consulted, so a script can check a disabled radio.
                      r.OnPressed();
                      return script::Ret::ok();
                  })
            .doc("() checks this radio button, unchecking the others of its group"),
        M::setter("lm2radiouncheck", [](LM2Radio& r, script::MemberArgs& a)
                  { return Lumo2CtrlSetByCall(r, a, script::idOf("lm2radiouncheck"), "sd"); })
            .doc("\"group,number\" as lm2radiouncheck"),
    });
    return t;
}
