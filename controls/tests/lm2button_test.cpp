// Buttons, check boxes and radio buttons on a page driven through the
// window: presses from the mouse, the page's procedures, the radio group
// rule, the built-in visuals, the script methods and properties, and copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctrlpage.h"
#include "lm2button/lm2button.h"
#include "scriptvalues.h"

using namespace ctrltest;

namespace
{
// Handler attributes that report "NAME EVENT" to the panel.
std::string reports(const char* name, std::initializer_list<const char*> events)
{
    // For "ok" and OnPressed this gives the attribute OnPressed="parent.note('ok OnPressed')".
    // Each attribute starts with a space, so the result can be appended straight after another
    // one.
    std::string out;
    for (const char* e : events)
        out += std::string(" ") + e + "=\"parent.note('" + name + " " + e + "')\"";
    return out;
}

// The extra text follows the size attribute directly and has to bring its own leading space. With
// the size fixed at 60 by 20, a control at 10,10 is hit by a click at 20,20 and one at 10,40 by a
// click at 20,50.
std::string button(const char* cls, const char* name, int x, int y, const std::string& extra = "")
{
    return std::string("<") + cls + " name=" + name + " pos=\"" + std::to_string(x) + "," +
           std::to_string(y) + "\" size=\"60,20\"" + extra + "/>";
}

class Buttons : public ControlPage
{
protected:
    template <class T> T* make(const char* cls, const char* name, int x, int y, const std::string& extra = "")
    {
        // The page is asked for the control by name. A control that is missing or of another class
        // is reported with its name and returned as null.
        T* made = dynamic_cast<T*>(build(button(cls, name, x, y, extra), name));
        EXPECT_NE(made, nullptr) << name;
        return made;
    }
};

TEST_F(Buttons, AClickThroughTheWindowRunsThePagesOnPressed)
{
    auto* ok = make<LM2Button>("LM2Button", "ok", 10, 10, reports("ok", {"OnPressed"}));
    ASSERT_NE(ok->getImageChild(), nullptr);
    ASSERT_NE(ok->getTextChild(), nullptr);
    // Scripts reach the two children as MIMG and MTEXT, which must be the same objects that the
    // C++ getters return.
    EXPECT_EQ(ok->getVar("MIMG").get(), ok->getImageChild());
    EXPECT_EQ(ok->getVar("MTEXT").get(), ok->getTextChild());

    clickAt(20, 20);
    EXPECT_EQ(take(), (Log{"page:ok OnPressed"}));

    // Pressed, then the pointer leaves before the release: no press.
    moveTo(20, 20);
    // press and release carry no position. They act where the last moveTo put the pointer, so the
    // move has to come first.
    frames->press();
    EXPECT_TRUE(ok->isArmed());
    // 200,200 lies outside the button. Leaving clears the armed state, and the release then finds
    // nothing to deliver.
    moveTo(200, 200);
    EXPECT_FALSE(ok->isArmed());
    frames->release();
    EXPECT_TRUE(take().empty());

    // A release without a press on the control delivers nothing.
    moveTo(20, 20);
    frames->release();
    EXPECT_TRUE(take().empty());
}

TEST_F(Buttons, APressHeldWhileDisabledStaysArmedUntilAReleaseOnceEnabled)
{
    auto* ok =
        make<LM2Button>("LM2Button", "ok", 10, 10, reports("ok", {"OnPressed", "OnDisable", "OnEnable"}));
    moveTo(20, 20);
    frames->press();
    // The button is disabled between press and release. The release then neither runs OnPressed
    // nor clears the armed state.
    call(ok, "disable", script::ARGS("true"));
    frames->release();
    EXPECT_EQ(take(), (Log{"page:ok OnDisable"}));
    EXPECT_TRUE(ok->isArmed());

    call(ok, "disable", script::ARGS("0"));
    // No new press is made here. The one from before the disabling is still armed, so this release
    // delivers it, after OnEnable and with the pointer still on the button.
    frames->release();
    EXPECT_EQ(take(), (Log{"page:ok OnEnable", "page:ok OnPressed"}));
    EXPECT_FALSE(ok->isArmed());
}

// Notes the disabled flag as the procedures see it.
class WatchedButton : public LM2Button
{
public:
    void OnDisable() override
    {
        // The flag is noted before the base method runs, so the entry shows the state on entry to
        // the procedure.
        flagSeen.push_back(isDisabled());
        LM2Button::OnDisable();
    }
    void OnEnable() override
    {
        flagSeen.push_back(isDisabled());
        LM2Button::OnEnable();
    }
    // One entry for each call of either procedure, in call order.
    std::vector<bool> flagSeen;
};

TEST_F(Buttons, DisablingRunsItsProcedureOnlyOnAChangeAndBeforeTheFlagChanges)
{
    // This button is made with new and not from markup, since the page knows no WatchedButton.
    // Name and parent are therefore set by hand, and the parent is needed for the script's
    // parent.note.
    script::VREFT<WatchedButton> ok(new WatchedButton());
    ok->setName("ok");
    ok->setParent(page, nullptr);
    ok->lml("void OnDisable() { parent.note('OnDisable'); }\nvoid OnEnable() { parent.note('OnEnable'); }");
    // Each step starts from the state the previous one left. "true" and "1" both mean disabled, so
    // "1" after "true" is no change and runs nothing.
    struct Step
    {
        const char* value;
        Log expected;
        bool disabledAfter;
    };
    const Step steps[] = {
        {"false", {}, false}, {"true", {"page:OnDisable"}, true},
        {"1", {}, true},      {"0", {"page:OnEnable"}, false},
        {"0", {}, false},
    };
    for (const Step& s : steps)
    {
        EXPECT_FALSE(call(ok.get(), "disable", script::ARGS(s.value)).isError());
        EXPECT_EQ(take(), s.expected) << s.value;
        EXPECT_EQ(ok->isDisabled(), s.disabledAfter) << s.value;
    }
    // Each procedure ran while the old state still held.
    EXPECT_EQ(ok->flagSeen, (std::vector<bool>{false, true}));
}

TEST_F(Buttons, NewControlsTakeConsecutiveNumbersAfterThePrototypesAndCaptionThemselves)
{
    // The order of these three lines matters, as each new control takes the next number. Any
    // control made in between would break the consecutive numbers checked below.
    auto* a = make<LM2Button>("LM2Button", "a", 10, 10);
    auto* b = make<LM2CheckBox>("LM2CheckBox", "b", 10, 40);
    auto* c = make<LM2Radio>("LM2Radio", "c", 10, 70);
    // The three prototypes registered at load took 1, 2 and 3.
    EXPECT_GT(a->GetLM2ID(), 3);
    EXPECT_EQ(b->GetLM2ID(), a->GetLM2ID() + 1);
    EXPECT_EQ(c->GetLM2ID(), b->GetLM2ID() + 1);

    for (LM2Button* ctrl :
         {static_cast<LM2Button*>(a), static_cast<LM2Button*>(b), static_cast<LM2Button*>(c)})
    {
        // The text child is empty until defaultview is called. With style 1 it becomes the class
        // name followed by the number, so an LM2Button numbered 7 would read "LM2Button7".
        EXPECT_EQ(src(ctrl->getTextChild()), "") << ctrl->getClassName();
        EXPECT_FALSE(call(ctrl, "defaultview", script::ARGS(1)).isError());
        EXPECT_EQ(src(ctrl->getTextChild()), ctrl->getClassName() + std::to_string(ctrl->GetLM2ID()));
        EXPECT_EQ(ctrl->getViewStyle(), 1);
    }
    EXPECT_EQ(a->getBgColor(), 0xC8D0D4);
    EXPECT_EQ(b->getBgColor(), 0xC8D0D4);
}

TEST_F(Buttons, ABoundButtonTellsItsParentBeforeItsOwnProcedure)
{
    // The page's procedure receives the number of the button, not its name, so a parent with
    // several bound buttons can tell them apart.
    page->lml("void lm2btneventonpress(n) { note('parent heard ' + n); }");
    auto* ok =
        make<LM2Button>("LM2Button", "ok", 10, 10, " eventtoparent=true" + reports("ok", {"OnPressed"}));
    EXPECT_TRUE(ok->getEventToParent());
    clickAt(20, 20);
    // One click gives two entries, and their order is part of the rule: the parent hears first,
    // then the button's own handler runs.
    EXPECT_EQ(take(), (Log{"page:parent heard " + std::to_string(ok->GetLM2ID()), "page:ok OnPressed"}));

    // Without a parent it sends nothing and still runs its procedure.
    script::VREFT<LM2Button> orphan(new LM2Button());
    orphan->SetEventToParent(1);
    orphan->lml("void OnPressed() { pressedHere = 7; }");
    // Called directly, because a button without a parent is in no window that could deliver a
    // click.
    orphan->OnPressed();
    // The script's assignment creates the variable on the button itself. It is tested for null
    // first, so a procedure that did not run fails here instead of crashing on the next line.
    ASSERT_NE(orphan->getVar("pressedHere").get(), nullptr);
    EXPECT_EQ(orphan->getVar("pressedHere")->to_long(), 7);
    EXPECT_TRUE(take().empty());
}

TEST_F(Buttons, MethodsRefuseWrongArgumentCountsAndChangeNothing)
{
    // The group name "keep" differs from the "other" passed below, so a refused call that still
    // stored its argument would be noticed.
    auto* r = make<LM2Radio>("LM2Radio", "r", 10, 10, " groupname=keep");
    struct Case
    {
        const char* method;
        int count;
        bool error;
    };
    // classtype accepts one or more arguments, while groupname and startstate accept exactly one.
    // lm2radiouncheck is tried with one too few and one too many, as its proper form has a group
    // name and a number.
    const Case cases[] = {
        {"classtype", 0, true},  {"classtype", 1, false},      {"classtype", 3, false},
        {"disable", 0, true},    {"defaultview", 0, true},     {"eventtoparent", 0, true},
        {"groupname", 0, true},  {"groupname", 2, true},       {"startstate", 0, true},
        {"startstate", 2, true}, {"lm2radiouncheck", 1, true}, {"lm2radiouncheck", 3, true},
    };
    for (const Case& c : cases)
    {
        script::ARGS args;
        for (int i = 0; i < c.count; ++i)
            args.add("other");
        const script::CFUNRESULT result = call(r, c.method, args);
        // A refused count still answers as a call. The refusal is told by isError alone.
        EXPECT_TRUE(result.IsCall()) << c.method;
        EXPECT_EQ(result.isError(), c.error) << c.method << " " << c.count;
    }
    EXPECT_EQ(std::string(r->getGroupName()), "keep");
    EXPECT_FALSE(r->isDisabled());
    // -1 is the style of a control on which defaultview was never carried out, which differs from
    // an explicit 0.
    EXPECT_EQ(r->getViewStyle(), -1);
    EXPECT_EQ(r->getStartState(), 0);
    EXPECT_EQ(r->GetState(), 0);
}

TEST_F(Buttons, PropertiesOfTheMarkupCallTheMethodsOfTheSameName)
{
    // An attribute such as disable=true has the same effect as calling disable with "true", so the
    // values go through the same conversion.
    auto* b = make<LM2Button>("LM2Button", "b", 10, 10,
                              " disable=true defaultview=2 eventtoparent=1 classtype=any");
    EXPECT_TRUE(b->isDisabled());
    EXPECT_EQ(b->getViewStyle(), 2);
    EXPECT_TRUE(b->getEventToParent());
    auto* c = make<LM2CheckBox>("LM2CheckBox", "c", 10, 40, " groupname=g1 startstate=2");
    EXPECT_EQ(std::string(c->getGroupName()), "g1");
    EXPECT_EQ(c->getStartState(), 2);
    // The start state 2 is stored but does not act on the state, which stays 0.
    EXPECT_EQ(c->GetState(), 0);
}

TEST_F(Buttons, ACheckBoxTogglesOnClicksAndItsMethodsChangeOnlyFromTheOtherState)
{
    auto* box = make<LM2CheckBox>("LM2CheckBox", "box", 10, 10,
                                  reports("box", {"OnPressed", "OnCheck", "OnUnCheck"}));
    clickAt(20, 20);
    EXPECT_EQ(box->GetState(), 1);
    clickAt(20, 20);
    EXPECT_EQ(box->GetState(), 0);
    // OnPressed is reported as well but does not appear: a check box answers a press with OnCheck
    // or OnUnCheck in its place.
    EXPECT_EQ(take(), (Log{"page:box OnCheck", "page:box OnUnCheck"}));

    struct Step
    {
        const char* method;
        Log expected;
        int state;
    };
    // The box is unchecked at this point after its two clicks. UnCheck from 0 and the second Check
    // from 1 find the state already reached and run no procedure.
    const Step steps[] = {
        {"UnCheck", {}, 0},
        {"Check", {"page:box OnCheck"}, 1},
        {"Check", {}, 1},
        {"UnCheck", {"page:box OnUnCheck"}, 0},
    };
    for (const Step& s : steps)
    {
        EXPECT_FALSE(call(box, s.method).isError());
        EXPECT_EQ(take(), s.expected) << s.method;
        EXPECT_EQ(box->GetState(), s.state) << s.method;
    }
}

TEST_F(Buttons, AStartStateOfOnePressesTheCheckBoxOnceWhenItsCreationCompletes)
{
    auto* one =
        make<LM2CheckBox>("LM2CheckBox", "one", 10, 10, " startstate=1" + reports("one", {"OnCheck"}));
    auto* two =
        make<LM2CheckBox>("LM2CheckBox", "two", 10, 40, " startstate=2" + reports("two", {"OnCheck"}));
    // One more frame passes before the checks. A start state applied again on a later frame would
    // toggle the box back to 0 and add to the log.
    frames->frame();
    EXPECT_EQ(one->GetState(), 1);
    EXPECT_EQ(two->GetState(), 0);
    EXPECT_EQ(take(), (Log{"page:one OnCheck"}));
}

TEST_F(Buttons, BuiltInImagesAndColoursFollowTheStateOnlyWithAViewStyleAboveZero)
{
    auto* plain = make<LM2CheckBox>("LM2CheckBox", "plain", 10, 10, " defaultview=0");
    auto* styled = make<LM2CheckBox>("LM2CheckBox", "styled", 10, 40, " defaultview=1");
    // Both styles begin with the same image; the style matters only once the state changes.
    for (LM2CheckBox* box : {plain, styled})
        EXPECT_EQ(src(box->getImageChild()), "RC:/checkbox.tga");

    // The first click lands on the plain box and the second on the styled one. Both change state,
    // but only the styled box changes its image.
    clickAt(20, 20);
    clickAt(20, 50);
    EXPECT_EQ(src(plain->getImageChild()), "RC:/checkbox.tga");
    EXPECT_EQ(src(styled->getImageChild()), "RC:/checkbox_p.tga");
    clickAt(20, 50);
    EXPECT_EQ(src(styled->getImageChild()), "RC:/checkbox.tga");

    call(plain, "disable", script::ARGS("1"));
    call(styled, "disable", script::ARGS("1"));
    // The plain box keeps the text colour of a freshly made Item, so disabling has not touched it.
    EXPECT_EQ(plain->getTextChild()->getColor(), Item().getColor());
    EXPECT_EQ(styled->getTextChild()->getColor(), 0x808080);
    call(styled, "disable", script::ARGS("0"));
    // Enabling sets the text colour to 0.
    EXPECT_EQ(styled->getTextChild()->getColor(), 0);

    // A radio's images are its own, for its methods too.
    auto* radio = make<LM2Radio>("LM2Radio", "radio", 10, 70, " defaultview=1");
    // The radio inherits the check box behaviour but must use its own pictures, also when Check, a
    // method it shares with the check box, changes the state.
    EXPECT_EQ(src(radio->getImageChild()), "RC:/radio.tga");
    call(radio, "Check");
    EXPECT_EQ(src(radio->getImageChild()), "RC:/radio_p.tga");
}

class Radios : public Buttons
{
protected:
    // The radios stand in a pad of their own inside the page, so the base set-up has to make the
    // page first. setGroup marks this pad as the group in which the radios look for each other,
    // and it is the parent that logs their events with "group:".
    void SetUp() override
    {
        Buttons::SetUp();
        group = pad(page, "group", 0, 0, 400, 200);
        group->setGroup(1);
    }
    // An empty group name leaves the attribute out, which makes an unnamed radio. A frame passes
    // before the lookup, so that creation is finished when the radio is used. Null comes back if
    // it isn't found.
    LM2Radio* radio(const char* name, const char* groupName, int y)
    {
        std::string extra = reports(name, {"OnCheck", "OnUnCheck", "OnPressed"});
        if (*groupName)
            extra = std::string(" groupname=") + groupName + extra;
        group->lml(button("LM2Radio", name, 10, y, extra).c_str(), "page.lml");
        frames->frame();
        return dynamic_cast<LM2Radio*>(group->find(name, 0));
    }
    Pad* group = nullptr;
};

TEST_F(Radios, APressUnchecksTheSameAndTheUnnamedGroupAndChecksItselfEveryTime)
{
    // At heights 0, 30, 60 and 90 a click at 20,10 lands on a1 and one at 20,100 on n1.
    LM2Radio* r[] = {radio("a1", "a", 0), radio("a2", "a", 30), radio("b1", "b", 60), radio("n1", "", 90)};
    for (LM2Radio* one : r)
        ASSERT_NE(one, nullptr);
    // b1 is checked first, so the test can show that a press in group a leaves group b alone. The
    // take() after it drops this event from the log.
    call(r[2], "Check");
    take();

    clickAt(20, 10);
    // a2 and n1 were not checked and still run OnUnCheck: the rule addresses each matching radio
    // whatever its state. The others are told first, then the pressed radio runs its OnCheck.
    EXPECT_EQ(take(), (Log{"group:a2 OnUnCheck", "group:n1 OnUnCheck", "group:a1 OnCheck"}));
    EXPECT_EQ(r[0]->GetState(), 1);
    EXPECT_EQ(r[2]->GetState(), 1);

    // Pressed again: its OnCheck again, never its OnUnCheck.
    clickAt(20, 10);
    EXPECT_EQ(take(), (Log{"group:a2 OnUnCheck", "group:n1 OnUnCheck", "group:a1 OnCheck"}));

    // The unnamed radio reaches only unnamed radios.
    clickAt(20, 100);
    EXPECT_EQ(take(), (Log{"group:n1 OnCheck"}));
    // a1 stays checked beside n1, because the rule works one way: a named radio reaches unnamed
    // ones, not the reverse.
    EXPECT_EQ(r[0]->GetState(), 1);
    EXPECT_EQ(r[3]->GetState(), 1);

    // "RadioCheck" is a press.
    call(r[1], "RadioCheck");
    EXPECT_EQ(take(), (Log{"group:a1 OnUnCheck", "group:n1 OnUnCheck", "group:a2 OnCheck"}));

    // The property form of the uncheck call, from another group member.
    group->lml(
        ("var r = find('a2', 0); r.lm2radiouncheck = 'a," + std::to_string(r[0]->GetLM2ID()) + "';").c_str());
    // The property value is split at the comma into the group name and the number of the radio
    // that sends the call. a2 belongs to group a and has another number than a1, so it unchecks
    // itself and no other radio is told.
    EXPECT_EQ(take(), (Log{"group:a2 OnUnCheck"}));
    EXPECT_EQ(r[1]->GetState(), 0);
}

TEST_F(Radios, ARadioOutsideAnyGroupIgnoresPressesAndItsStartState)
{
    // A window is a group item, so a radio without one stands outside any tree.
    script::VREFT<LM2Radio> lone(new LM2Radio());
    // The script leaves a variable behind, so the test can tell whether OnCheck ran although there
    // is no parent to report to.
    lone->lml("void OnCheck() { checked = 1; }");
    call(lone, "startstate", script::ARGS(1));
    // Called by hand, as no tree completes this radio's creation. With start state 1 this is the
    // first of three ways to press it; the script method and OnPressed follow, and none may change
    // the state.
    lone->OnCreated();
    call(lone, "RadioCheck");
    lone->OnPressed();
    EXPECT_EQ(lone->GetState(), 0);
    // The variable would exist after a single run of OnCheck, so null covers all three attempts.
    EXPECT_EQ(lone->getVar("checked").get(), nullptr);
}

TEST_F(Radios, ARadioWithStartStateOneAppliesTheGroupRuleWhenCreated)
{
    LM2Radio* first = radio("first", "x", 0);
    call(first, "RadioCheck");
    take();
    LM2Radio* second = radio("second", "x", 30);
    // radio() has already let a frame pass, so the start state is set after creation, and
    // OnCreated is called once more to apply it.
    call(second, "startstate", script::ARGS(1));
    second->OnCreated();
    // The start state goes through the same group rule as a press: the earlier radio is unchecked
    // before the new one checks itself.
    EXPECT_EQ(take(), (Log{"group:first OnUnCheck", "group:second OnCheck"}));
    EXPECT_EQ(first->GetState(), 0);
    EXPECT_EQ(second->GetState(), 1);
}

TEST_F(Buttons, ACopySharesTheChildrenAndTheNumberAndAddsOneReferenceEach)
{
    auto* b = make<LM2Button>("LM2Button", "b", 10, 10, " defaultview=1 eventtoparent=1");
    Item* img = b->getImageChild();
    Item* text = b->getTextChild();
    // The counts are taken before the copy exists. Only differences are compared, so the test does
    // not depend on how many references the tree and the script variables hold.
    const long imgRefs = img->GetRef(), textRefs = text->GetRef();
    {
        // The holder deletes the copy at the end of the block, and the counts must then be back at
        // their old values. A missing reference would free children the original still uses, a
        // surplus one would keep them alive.
        script::VREFT<LM2Button> copy(new LM2Button(*b));
        EXPECT_EQ(copy->getImageChild(), img);
        EXPECT_EQ(copy->getTextChild(), text);
        EXPECT_EQ(copy->GetLM2ID(), b->GetLM2ID());
        EXPECT_EQ(copy->getViewStyle(), 1);
        EXPECT_TRUE(copy->getEventToParent());
        EXPECT_EQ(img->GetRef(), imgRefs + 1);
        EXPECT_EQ(text->GetRef(), textRefs + 1);
        // The copy is not entered in the page, and a search for the name still finds the original.
        EXPECT_EQ(page->getChild() ? page->find("b", 0) : nullptr, b);
    }
    EXPECT_EQ(img->GetRef(), imgRefs);
    EXPECT_EQ(text->GetRef(), textRefs);

    // c1 gets a group name, a start state and the state 1 while c2 keeps its defaults, so each
    // value taken over by the assignment below can be told from what c2 had.
    auto* c1 = make<LM2CheckBox>("LM2CheckBox", "c1", 10, 40, " groupname=g startstate=1");
    auto* c2 = make<LM2CheckBox>("LM2CheckBox", "c2", 10, 70);
    ASSERT_EQ(c1->GetState(), 1);
    LM2CheckBox& alias = *c1;
    *c1 = alias;
    // After the self-assignment the image of c1 is compared with that of c2, which was not
    // touched. Equal counts mean that no reference was lost or added.
    EXPECT_EQ(c1->getImageChild()->GetRef(), c2->getImageChild()->GetRef());
    EXPECT_EQ(std::string(c1->getGroupName()), "g");
    EXPECT_EQ(c1->GetState(), 1);

    // The pointer is kept because the getter returns c1's image after the assignment. c2 must give
    // up one reference to its old image and take one to the new one.
    Item* oldImage = c2->getImageChild();
    const long oldRefs = oldImage->GetRef();
    const long c1Refs = c1->getImageChild()->GetRef();
    *c2 = *c1;
    EXPECT_EQ(c2->getImageChild(), c1->getImageChild());
    EXPECT_EQ(c1->getImageChild()->GetRef(), c1Refs + 1);
    EXPECT_EQ(oldImage->GetRef(), oldRefs - 1);
    // The number is copied too, so both controls now answer to the same one. Only making a new
    // control hands out a new number.
    EXPECT_EQ(c2->GetLM2ID(), c1->GetLM2ID());
    EXPECT_EQ(std::string(c2->getGroupName()), "g");
    EXPECT_EQ(c2->GetState(), 1);
    EXPECT_EQ(c2->getStartState(), 1);
}
} // namespace

namespace
{
// Walks the chain from LM2Radio over LM2CheckBox and LM2Button to Item. Both ways of asking must
// agree on each name.
TEST_F(Buttons, ARadioAnswersToItsOwnAndItsBasesNamesAndANewObjectTakesANewNumber)
{
    auto* r = make<LM2Radio>("LM2Radio", "r", 10, 10);
    for (const char* name : {"LM2Radio", "LM2CheckBox", "LM2Button", "Item"})
    {
        EXPECT_NE(r->QueryInterface(name).get(), nullptr) << name;
        EXPECT_EQ(r->ISTHISCLASS(script::ScrivoObject::hascord(name, -1)), 1) << name;
    }
    EXPECT_EQ(r->QueryInterface("LM2PageCtrl").get(), nullptr);
    auto* box = make<LM2CheckBox>("LM2CheckBox", "box", 10, 40);
    // The relation goes one way: a check box does not pass for the radio derived from it.
    EXPECT_EQ(box->ISTHISCLASS(script::ScrivoObject::hascord("LM2Radio", -1)), 0);

    script::VREF made = r->new_object(nullptr, 0);
    // fresh only borrows the object that made holds, so made has to stay in scope while fresh is
    // used.
    auto* fresh = dynamic_cast<LM2Radio*>(made.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_GT(fresh->GetLM2ID(), box->GetLM2ID());
    // new_object gives a radio with a number of its own but without an image child, unlike the
    // controls built from markup.
    EXPECT_EQ(fresh->getImageChild(), nullptr);
    EXPECT_EQ(std::string(fresh->getClassName()), "LM2Radio");
}
} // namespace
