// Item's own script members: each converts its arguments, checks its count
// and calls the tree, life-cycle, loading, event or 2D operation it names.
// Then the property reads every item answers, and the assignments that are
// refused (members that must be called) or turned into a call of the member
// of the same name.
#include "itemmembers.h"

#include <algorithm>
#include <string>

#include "child.h"
#include "item.h"
#include "itemsoundmembers.h"
#include "itemtextmembers.h"
#include "itemtimermembers.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "screen.h"
#include "scriptvalues.h"
#include "shellopen.h"
#include "stringmethod.h"
#include "system.h"
#include "window.h"
#include "xevent.h"

namespace
{
using M = script::Members<Item>;
using script::MemberArgs;
using script::Ret;

// The text is copied into a string the caller owns. Used as a temporary, as in setName(textOf(a,
// 0).c_str()), it lives until the end of that full statement, which is long enough for the call. A
// text needed by more than one statement has to be kept in a named std::string first, as find and
// loadex do.
std::string textOf(MemberArgs& a, int i)
{
    return std::string(a.text(i));
}
// Script numbers arrive as long and are cut to int here. Where long is wider than int the high
// bits are lost, so this suits indexes, depths, pixels and milliseconds but not values that need
// the full range. Those are read with a.toLong directly.
int intOf(MemberArgs& a, int i)
{
    return static_cast<int>(a.toLong(i));
}

// The arguments from first on, each held, for a member that passes them on.
script::ARGS rest(MemberArgs& a, int first)
{
    // For funtosub(2, "show", 5, 6) the call rest(a, 2) gives the list 5, 6. When first equals the
    // argument count the loop does not run and the list is empty, so a procedure can be called
    // with no arguments of its own.
    script::ARGS out;
    // The reference returned by a.value(i) is a temporary that ends with this statement, so the
    // list needs its own hold on the value to stay valid until the member has been called.
    for (int i = first; i < a.count(); ++i)
        out.add(a.value(i).get());
    return out;
}

// Gives null both for a missing object and for an object that is not an item, so callers need only
// one test. The two cases can't be told apart afterwards.
Item* itemOf(script::ScriptObject* o)
{
    return o ? dynamic_cast<Item*>(o) : nullptr;
}

// --- Tree, identity, life cycle -------------------------------------------

Ret name(Item& item, MemberArgs& a)
{
    // Arguments after the first are ignored, and a call with none leaves the name alone while
    // still answering ok. The assignment rows for name and setname end up here too, with the
    // assigned value as argument 0.
    if (a.count() >= 1)
        item.setName(textOf(a, 0).c_str());
    return Ret::ok();
}

// Stricter than name above: id("a", "b") changes nothing, while name("a", "b") names the item "a".
Ret id(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.setName(textOf(a, 0).c_str());
    return Ret::ok();
}

// The flag is reduced to exactly 1 or 0 before it is stored. Any count other than one leaves the
// setting as it was and still answers ok. Reading group is a separate getter row, which answers
// the group item and not this flag.
Ret group(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.setGroup(a.flag(0) ? 1 : 0);
    return Ret::ok();
}

// Only an item can be a parent: anything else is reported as no parent,
// never taken for one.
Ret parent(Item& item, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::ok();
    Item* to = itemOf(a.object(0));
    // itemOf gives null for a missing value and for an object of another kind. The item then stays
    // where it is, and the script goes on with an ok answer; the trace line is the only sign that
    // the move did not happen.
    if (!to)
    {
        ixprobe::getInstance()->trace("script set parent err:parent=NULL");
        return Ret::ok();
    }
    item.setParent(to, nullptr);
    return Ret::ok();
}

// The search starts at this item and hands the match back as an object. A call without a name is
// an error, and so is a search without a match, but only the second one leaves a trace line.
Ret find(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string wanted = textOf(a, 0);
    // Without a second argument the depth is 1000, the same limit Item::setHref uses when it looks
    // up a target by name in the window.
    const int depth = a.count() >= 2 ? intOf(a, 1) : 1000;
    Item* found = item.find(wanted.c_str(), depth);
    if (!found)
    {
        // Scripts find to ask whether an item is there (a page that may not
        // be shown): a trace line, at the page or script line that asked,
        // not a notice on the terminal.
        const std::string line = script::ScrivoObject::scriptPosition() + "find[" + wanted + "] err\n";
        // The line contains the name the script asked for, so it goes in as an argument of "%s".
        // Used as the format itself, a percent sign in the name would be read as a conversion.
        ixprobe::getInstance()->trace("%s", line.c_str());
        return Ret::err();
    }
    return Ret::object(found);
}

// The new object is made under the item, which holds it (nothing else
// would: the member does not return it).
Ret newObject(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.__NEW(__FILE__, __LINE__, textOf(a, 0).c_str(), &item, true);
    return Ret::ok();
}

// The item is not touched again after del(), so this member does not depend on how long the object
// outlives the call. Keep it that way if steps are added.
Ret del(Item& item, MemberArgs&)
{
    item.del();
    return Ret::ok();
}

// A call without an argument schedules nothing and still answers ok. The assignment delaydel = 500
// arrives here through callThrough with 500 as its one argument.
Ret delaydel(Item& item, MemberArgs& a)
{
    if (a.count() >= 1)
        item.delayDel(intOf(a, 0));
    return Ret::ok();
}

Ret delallchild(Item& item, MemberArgs&)
{
    item.delAllChild();
    return Ret::ok();
}

// Only stores the number. Scripts read it back through the getter row of the same name, and an
// assignment comes here through callThrough. Unlike name or group, a call without an argument is
// an error.
Ret objecttype(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    item.setObjectType(intOf(a, 0));
    return Ret::ok();
}

// The item it is called on plays no part: the switch belongs to ItemSystem, so calling it on one
// item has the same effect as calling it on another.
Ret setserver(Item&, MemberArgs&)
{
    ItemSystem::SETSERVER();
    return Ret::ok();
}

Ret enablechild(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.enableChild(a.toLong(0) != 0);
    return Ret::ok();
}

Ret checkupdatedelay(Item& item, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::err();
    // Only the low byte decides: 1 and 255 switch measuring on, and so does -1, whose low byte is
    // 255, but 256 has a low byte of 0 and switches it off.
    item.setCheckUpdateDelay((a.toLong(0) & 0xff) != 0);
    return Ret::ok();
}

// Plain numbers: scripts get them with no value object in between.
long getChildCount(Item& item)
{
    // An item can be without a child list, and that counts as no children. The figure is
    // activeSize(), whereas insertLml works out positions with size(), so do not take this result
    // as the length of the list.
    Child* children = item.getChild();
    return children ? children->activeSize() : 0;
}

// Steps up from the item until the given item, the screen or the top of
// its tree; without an argument, until the screen or the top.
Ret getCountOfParent(Item& item, MemberArgs& a)
{
    // An argument that is not an item becomes null here. The loop tests a non-null item each time
    // round, so null matches nothing and the call behaves as if it had no argument. An item that
    // is not above this one gives the same result: the count runs on to the screen or the top.
    Item* until = a.count() >= 1 ? itemOf(a.object(0)) : nullptr;
    long count = 0;
    for (Item* at = &item; at != Screen::screen && at != until; ++count)
    {
        // For an item in a panel in a window on the screen, the steps are panel 1, window 2,
        // screen 3, so the answer is 3. With the panel as argument it is 1, and with the item
        // itself it is 0 because the loop does not start.
        at = at->getParent();
        // Leaving here skips the ++count of the loop header, so stepping off the top of a tree
        // that is not on the screen is not counted. An item whose parent has no parent gives 1,
        // not 2.
        if (!at)
            break;
    }
    return Ret::integer(count);
}

Ret saveRecord(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.save_Record(a.flag(0) ? 1 : 0);
    return Ret::ok();
}

// The saver is one registration shared by the program, not a setting of the item. An item that is
// no longer active passes null instead of its own address, so it does not register a pointer to an
// object that is being removed. The trace line is written in both cases.
Ret regReplaySaver(Item& item, MemberArgs&)
{
    ixprobe::getInstance()->trace("注册录像保存者\n");
    ItemSaveRecord::setRecordMange(item.isActive() ? &item : nullptr);
    return Ret::ok();
}

// Shared by the rows for exit, type and setDebug. The names stay callable with whatever arguments
// a page gives, and the script gets ok instead of an error.
Ret nothing(Item&, MemberArgs&)
{
    return Ret::ok();
}

// funtosub(2, "show", 5) calls show(5) on the child at index 2. The minimum of three means that at
// least one argument for the member is required: funtosub(2, "show") is an error and calls
// nothing.
Ret funtosub(Item& item, MemberArgs& a)
{
    if (a.count() < 3)
        return Ret::err();
    const int index = intOf(a, 0);
    // This call takes the member as a number, so the name goes through System::hascord, as the
    // class names do in Item::setHref. funtoallsub below passes its name on as text.
    const int member = System::hascord(textOf(a, 1).c_str(), -1);
    const script::ARGS args = rest(a, 2);
    // The answer of the child's member becomes the answer of this call. The argument list is a
    // local that lives until the call has returned.
    return Ret(item.funtosub(index, member, args, a.extra()));
}

// Here the member name is argument 0 and its arguments start at 1, one place earlier than in
// funtosub, so the minimum is two: the name and at least one argument.
Ret funtoallsub(Item& item, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const std::string member = textOf(a, 0);
    const script::ARGS args = rest(a, 1);
    return Ret(script::CFUNRESULT(item.funtoallsub(member.c_str(), args, a.extra(), 0)));
}

// The name alone is enough, in which case the procedures run with an empty list. The answer is ok
// whatever the procedures did; a script that needs a procedure's answer has to use scriptprc on
// the item itself.
Ret scriptprcallsub(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string procedure = textOf(a, 0);
    const script::ARGS args = rest(a, 1);
    item.scriptprcallsub(procedure.c_str(), args);
    return Ret::ok();
}

// The first four arguments select the items and the procedure, and the rest is passed to it. In
// scriptprcallsub2(-1, "team", "red", "go", 7) the type is -1, the variable is team, the value is
// red, the procedure is go and its argument is 7. Exactly four arguments run the procedure with an
// empty list.
Ret scriptprcallsub2(Item& item, MemberArgs& a)
{
    if (a.count() < 4)
        return Ret::err();
    const std::string var = textOf(a, 1);
    const std::string value = textOf(a, 2);
    const std::string procedure = textOf(a, 3);
    const script::ARGS args = rest(a, 4);
    item.scriptprcallsub2(intOf(a, 0), var.c_str(), value.c_str(), procedure.c_str(), args);
    return Ret::ok();
}

// Runs on the item itself and returns the procedure's own answer, which the two members above do
// not.
Ret scriptprc(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string procedure = textOf(a, 0);
    const script::ARGS args = rest(a, 1);
    return Ret(item.scriptprc(procedure.c_str(), args));
}

// --- Loading, sources, downloads, file watches ------------------------------

// name("path"): the script a watch runs when the file changes.
std::string callWithPath(const char* member, const std::string& path)
{
    // callWithPath("load", "a.gml") gives load("a.gml"). The member may contain a dot: importex
    // passes window.load, so its script calls the member on the window.
    return std::string(member) + "(\"" + path + "\")";
}

// Turns the script text into the one the watch runs by putting the file's name in place of *file*.
// For the file a.gml, load(*file*) becomes load("a.gml"). The quotes come with the replacement, so
// the script has to write *file* without its own.
Ret checkfilemodify(Item& item, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const std::string file = textOf(a, 0);
    const std::string text = textOf(a, 1);
    qfx_singlebyte::XString script;
    StringMethod::replaceString(text.c_str(), "*file*", ("\"" + file + "\"").c_str(), script);
    CheckFile(&item, file.c_str(), script);
    return Ret::ok();
}

// Loads once at once and then sets the watch. The watch's script calls load and not loadex, so a
// change reloads the page without setting a further watch for the same file.
Ret loadex(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string path = textOf(a, 0);
    item.load(path.c_str(), 0);
    CheckFile(&item, path.c_str(), callWithPath("load", path).c_str());
    return Ret::ok();
}

// Built like loadex: the source is set now, and the watch repeats it through src, which does not
// watch. Using srcex in the script would add a watch with each change.
Ret srcex(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string path = textOf(a, 0);
    item.setSrc(path.c_str());
    CheckFile(&item, path.c_str(), callWithPath("src", path).c_str());
    return Ret::ok();
}

// The first read runs in this item through import. The watch's script is window.load with the
// path, so a later change goes through the load member of the window instead of coming back to
// this function.
Ret importex(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string path = textOf(a, 0);
    item.import(path.c_str());
    CheckFile(&item, path.c_str(), callWithPath("window.load", path).c_str());
    return Ret::ok();
}

// Takes exactly one argument; any other count leaves the source unchanged and answers ok. This
// function also serves the setsrc row, and it is what the script set by srcex calls.
Ret src(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.setSrc(textOf(a, 0).c_str());
    return Ret::ok();
}

// Both texts are needed. With one or three arguments nothing is replaced and the answer is still
// ok, so a wrong count does not show in the script.
Ret replaceSrc(Item& item, MemberArgs& a)
{
    if (a.count() == 2)
        item.replaceSrc(textOf(a, 0).c_str(), textOf(a, 1).c_str());
    return Ret::ok();
}

Ret basePath(Item&, MemberArgs& a)
{
    if (a.count() == 1)
        File::setBasePath(textOf(a, 0).c_str());
    return Ret::ok();
}

// download(address, function, number, number, background): missing numbers
// read as 0.
Ret download(Item& item, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    // Arguments 2 to 4 are read below without a test of the count, which relies on missing ones
    // reading as 0. download(address, function) alone therefore passes 0 for all three.
    const std::string address = textOf(a, 0);
    const std::string function = textOf(a, 1);
    item.download(address.c_str(), function.c_str(), intOf(a, 2), intOf(a, 3), a.toLong(4));
    return Ret::ok();
}

Ret downloadbythread(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // The low byte is stored as it is, not reduced to 1 or 0: 2 stays 2, and 256 becomes 0.
    item._setDownloadByThread(static_cast<uint8_t>(a.toLong(0) & 0xff));
    return Ret::ok();
}

// Every item the record reaches adds its downloads in progress.
Ret downloadCount(Item& item, MemberArgs&)
{
    // The record lives on this stack frame and carries the sum. outEvent has to reach the items
    // before it returns, because wParam is read straight afterwards, and no receiver may keep the
    // record's address beyond the call.
    Event e(ItemEvent::EVENT_DOWNCOUNT, 0, 0);
    item.outEvent(&e, true, false);
    return Ret::integer(static_cast<long>(e.wParam));
}

Ret loadbythread(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string file = textOf(a, 0);
    // The function name is optional. When it is left out, an empty text is passed and not a null
    // pointer.
    const std::string function = a.count() >= 2 ? textOf(a, 1) : std::string();
    File::LoadByThread(&item, file.c_str(), function.c_str());
    return Ret::ok();
}

Ret saveToFile(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // Only the file name is required. The two numbers are read without a test of the count, as in
    // download, so leaving them out passes 0 for both.
    item.SaveToFile(textOf(a, 0).c_str(), static_cast<unsigned>(a.toLong(1)), a.toLong(2));
    return Ret::ok();
}

// Only web and mail addresses reach the opener (the shell-open service
// refuses and traces the rest); the answer is the chain's for the name, so
// the table passes the call on.
Ret openWeb(Item&, MemberArgs& a)
{
    if (a.count() >= 1)
        lumo2::ShellOpen(textOf(a, 0).c_str());
    return Ret::norun();
}

// --- Input, layout, view -----------------------------------------------------

Ret setFocus(Item& item, MemberArgs& a)
{
    // Needs exactly one argument. Any other count leaves the focus where it is and writes a trace
    // line, but answers ok. Assigning null to setFocus or focus ends here too, since callThrough
    // then passes no argument.
    if (a.count() != 1)
    {
        ixprobe::getInstance()->trace("setFocus err");
        return Ret::ok();
    }
    item.setFocus(a.flag(0));
    return Ret::ok();
}

// Returns a plain long to fit the IntegerMethod0 form the table casts it to, with the truth value
// written out as 1 or 0.
long isFocus(Item& item)
{
    return item.isFocus() ? 1 : 0;
}

Ret capturemouse(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.setCaptureMouse(a.flag(0));
    return Ret::ok();
}

// The mode is passed on as text, so a script may give it as a number or as a string. What the
// modes mean is decided in setDrag, not here.
Ret drag(Item& item, MemberArgs& a)
{
    if (a.count() >= 1)
        item.setDrag(textOf(a, 0).c_str());
    return Ret::ok();
}

Ret cursor(Item& item, MemberArgs& a)
{
    if (a.count() >= 1)
        item.setCursor(textOf(a, 0).c_str());
    return Ret::ok();
}

// At the parent's last pointer position plus the offsets, held inside the
// parent's right and bottom edges only. Without a parent nothing moves.
Ret movetocursor(Item& item, MemberArgs& a)
{
    // The parent is tested together with the argument count before it is used, since the position
    // and both limits come from it.
    Item* p = item.getParent();
    if (a.count() != 2 || !p)
        return Ret::ok();
    int x = p->getMouseX() + intOf(a, 0);
    int y = p->getMouseY() + intOf(a, 1);
    // With a parent 200 wide, an item 50 wide, the pointer at 180 and an offset of 10, x is 190;
    // 190 + 50 passes 200, so x becomes 150. The left side is not limited: pointer 20 and offset
    // -30 leave x at -10. An item wider than its parent also gets a negative x, for example 40 -
    // 50 = -10.
    if (x + item.getWidth() >= p->getWidth())
        x = p->getWidth() - item.getWidth();
    if (y + item.getHeight() >= p->getHeight())
        y = p->getHeight() - item.getHeight();
    item.setPos(x, y);
    return Ret::ok();
}

// The index goes on unchecked to Item::moveIndexOfParent, so any limit on its range has to be kept
// there. Only a call without an argument is refused here.
Ret moveIndexOfParent(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    item.moveIndexOfParent(intOf(a, 0));
    return Ret::ok();
}

Ret adjustPosAndSize(Item& item, MemberArgs&)
{
    item.__adjustPosAndSize(&item);
    return Ret::ok();
}

// One body serves scroll, vscroll and hscroll. The setter is a template argument, so each instance
// is a plain function that fits a table row without carrying data. Set is a member of the base
// class Item2D and is applied to the item with .*, which still reaches an override if the setter
// is virtual.
template <void (Item2D::*Set)(const char*)> Ret scrollText(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        (item.*Set)(textOf(a, 0).c_str());
    return Ret::ok();
}

// getView gives both coordinates at once, and the template argument picks the one to return. Both
// start at 0, so a coordinate getView does not set is reported as not scrolled.
template <bool Horizontal> long viewOrigin(Item& item)
{
    int x = 0, y = 0;
    item.getView(x, y);
    return Horizontal ? x : y;
}

long framesCount(Item& item)
{
    return item.getFramesCount();
}

Ret cssClass(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.__addCssClass(textOf(a, 0).c_str());
    return Ret::ok();
}

// --- Logging, tracing, messages ---------------------------------------------

Ret print(Item&, MemberArgs& a)
{
    // Script print is for the designer: the terminal, not only the trace.
    if (a.count() == 1)
        ixprobe::getInstance()->print(textOf(a, 0).c_str());
    // A call with no argument or with several prints nothing and still answers ok. A script that
    // wants several values on one line has to join them into one text first.
    return Ret::ok();
}

// The text is passed through "%s", so percent signs in it are shown as written. Only a call with
// exactly one argument shows anything.
Ret alert(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.alert("%s", textOf(a, 0).c_str());
    return Ret::ok();
}

// The text is a value, never a format.
Ret lumolog(Item&, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    // The level is cast to unsigned, so a negative one wraps: -1 turns into the largest unsigned
    // value and not into something below 0.
    ixprobe::getInstance()->traceLevel(static_cast<unsigned>(a.toLong(0)), "%s", textOf(a, 1).c_str());
    return Ret::ok();
}

Ret lumosetlog(Item&, MemberArgs& a)
{
    // All three settings are required together. With any other count the call is an error and the
    // log keeps its present state, so no setting is changed on its own.
    if (a.count() != 3)
        return Ret::err();
    const int on = intOf(a, 0), level = intOf(a, 1), flags = intOf(a, 2);
    // Written before setLog, so this line still goes out under the old settings. After the change,
    // a call that switches the log off could suppress its own record.
    ixprobe::getInstance()->trace("A#Setlog %d %d %d\n", on, level, flags);
    ixprobe::getInstance()->setLog(on, level, flags);
    return Ret::ok();
}

// Opens nothing. Only the presence of an argument is tested, and a call without one is an error.
Ret lumoopenlog(Item&, MemberArgs& a)
{
    return a.count() >= 1 ? Ret::ok() : Ret::err();
}

// Switches the runtime's own diagnostic traces on for good; the answer is
// the chain's for the name.
Ret opensystemlog(Item&, MemberArgs&)
{
    // This is the flag Item::setHref tests before it writes its own trace lines. Nothing in these
    // members sets it back to 0. LUMOSETLOG can change the log settings made on the next line, but
    // it leaves this flag alone.
    g_SystemLog = 1;
    ixprobe::getInstance()->setLog(1, 1, 9);
    return Ret::norun();
}

// XEBEGINEX uses the instance for true and XEEND the one for false. The file and line passed are
// those of this source and not of the calling script, so it is the text that tells one stretch
// from another; give both ends the same text.
template <bool Begin> Ret mark(Item&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string text = textOf(a, 0);
    if (Begin)
        ixprobe::getInstance()->markBegin(__FILE__, __LINE__, text.c_str());
    else
        ixprobe::getInstance()->markEnd(__FILE__, __LINE__, text.c_str());
    return Ret::ok();
}

// --- Property reads -----------------------------------------------------------

Ret documentWidth(Item& item)
{
    // getDocumentSize fills width and height together, so this getter and documentHeight both ask
    // for the pair and use one half. The zeros are the answer if the call leaves them unset.
    int w = 0, h = 0;
    item.getDocumentSize(w, h);
    return Ret::integer(w);
}

Ret documentHeight(Item& item)
{
    int w = 0, h = 0;
    item.getDocumentSize(w, h);
    return Ret::integer(h);
}

Ret updateCount(Item& item)
{
    return Ret::integer(static_cast<long>(item.getUpdateCount()));
}

// The item plays no part in the answer, and nothing is cached here: each read calls newFactory
// again. A script that wants to go on working with the same object has to keep it in a variable.
template <class T> Ret factory(Item&)
{
    return Ret(script::CFUNRESULT(lumo2::newFactory<T>()));
}

Ret screenOf(Item&)
{
    return Ret::object(Screen::screen);
}
// getWindow can answer null, which Item::setHref also allows for, and that is passed on unchanged.
// Scripts on an item outside a window have to expect it.
Ret windowOf(Item& item)
{
    return Ret::object(item.getWindow());
}
Ret parentOf(Item& item)
{
    return Ret::object(item.getParent());
}
Ret groupOf(Item& item)
{
    return Ret::object(item.getGroup());
}
Ret self(Item& item)
{
    return Ret::object(&item);
}
// An item without a name answers an empty text, so scripts get a text in both cases and Ret::text
// is not given a null pointer. srcOf does the same for the source.
Ret nameOf(Item& item)
{
    return Ret::text(item.getName() ? item.getName() : "");
}

Ret srcOf(Item& item)
{
    const char* text = item.getSrc();
    return Ret::text(text ? text : "");
}

// --- Assignments ----------------------------------------------------------------

// A member that must be called: the assignment is shown as the call it
// should have been, and nothing is assigned.
bool refuse(Item& item, MemberArgs& a)
{
    // One function serves all the ITEM_REFUSE rows, so the name has to come from the call itself.
    // For timer = 5 the message shows timer(5) as the correct form; for a null value a single
    // space stands between the brackets. Returning true reports the assignment as dealt with,
    // although nothing was stored.
    const char* name = a.name() ? a.name() : "";
    script::VREF value = a.value(0);
    const std::string shown = value ? std::string(value->to_string()) : std::string(" ");
    item.alert("%s 语句必须使用函数调用方式，不能直接赋值\n 正确写法 %s(%s)", name, name, shown.c_str());
    return true;
}

// The assignment calls the member of the same name, through the item's own
// dispatcher so a derived class answers first, with the value as its one
// argument (none for null).
template <int Id> bool callThrough(Item& item, MemberArgs& a)
{
    // delaydel = 500 makes a list with the one value 500, and the dispatcher then runs delaydel as
    // if the script had written delaydel(500). For null there is no list, so the member sees a
    // count of 0; most members here then change nothing.
    script::ARGS* args = LmlScript::GetArgument("s", a.value(0).get());
    const script::Argument list = args ? script::Argument(*args) : script::Argument();
    // The member's answer is dropped. The assignment reports success even when the member answered
    // with an error, so the script does not learn of it.
    item.script_callfunc(Id, list, nullptr);
    // Released only after the call has returned, because the list handed to the member was built
    // from these arguments.
    LmlScript::DelArgs(args);
    return true;
}

// Makes an assignment row only. Where the name is callable, its method is a separate row of
// another kind, so refusing the assignment does not affect the call.
#define ITEM_REFUSE(name) M::setter(name, &refuse)
// The name has to be a string literal: its id is a template argument and must be known at compile
// time. Using the same literal for the row and for the id keeps the two from naming different
// members. The setter takes a plain function, so the id is built into one instance of callThrough
// per name.
#define ITEM_CALL(name) M::setter(name, &callThrough<script::idOf(name)>)

// These ids have to match the first six method rows in itemOwnMemberRows. The table does not mark
// those rows itself, so a method added to that block but not here is put into the later tier by
// itemMemberRows, and a renamed one has to be changed in both places.
constexpr int kEarly[] = {script::idOf("checkfilemodify"), script::idOf("loadex"),    script::idOf("srcex"),
                          script::idOf("importex"),        script::idOf("XEBEGINEX"), script::idOf("XEEND")};
} // namespace

// Compares ids, not texts, so the caller has to pass a number made the same way as script::idOf. A
// short scan is enough for a list of this size. An id that is not listed answers false.
bool isItemEarlyMember(int id)
{
    for (int early : kEarly)
        if (early == id)
            return true;
    return false;
}

// Builds the table of what scripts can use on an item: methods, then events, getters and
// assignments. A name may occur once per kind, as parent does with a method, a getter and an
// assignment, because rows are told apart by id and kind together. Aliases such as setname are
// rows of their own that point to the same function. Event rows carry no function; they name and
// describe procedures a page can define.
std::vector<script::MemberEntry> itemOwnMemberRows()
{
    // The casts to IntegerMethod0 choose the form of M::method that takes a function returning a
    // plain long. The getter lambdas state long as their result for a similar reason, so each has
    // that type whatever integer type the item's own function returns. For the ITEM_CALL rows the
    // method may come from another source's rows, as with snd or media, because the call is
    // resolved by id when the assignment runs.
    return {
        // The six answered before anything else.
        M::method("checkfilemodify", &checkfilemodify)
            .doc("(file, script) watches the file and runs the script when it changes; *file* in the script "
                 "stands for the file's name"),
        M::method("loadex", &loadex).doc("(file) loads a page into this item and watches the file"),
        M::method("srcex", &srcex)
            .doc("(file) sets the item's source from the file and sets it again when the file changes"),
        M::method("importex", &importex)
            .doc("(file) runs a gml file or page in this item, read through the game's file system; a "
                 "changed file is loaded again"),
        M::method("XEBEGINEX", &mark<true>).doc("(text) marks the start of a timed stretch in the trace"),
        M::method("XEEND", &mark<false>).doc("(text) marks the end of a timed stretch begun by XEBEGINEX"),

        M::method("name", &name).doc("(name) names the item, for find"),
        M::method("setname", &name).doc("(name) the same as name"),
        M::method("id", &id).doc("(name) the same as name, with exactly one argument"),
        M::method("group", &group)
            .doc("(on) makes the item a group (1) or not (0): the items under it find it as their group"),
        M::method("setgroup", &group).doc("(on) the same as group"),
        M::method("parent", &parent).doc("(item) moves the item under another item"),
        M::method("find", &find)
            .doc("(name, depth) the first item of that name under this one (depth levels down, all when left "
                 "out); null and a trace line naming the page when none"),
        M::method("new", &newObject).doc("(class) makes an object of the class under this item"),
        M::method("NEW", &newObject).doc("(class) the same as new"),
        M::method("del", &del).doc("() removes the item and everything under it"),
        M::method("delaydel", &delaydel).doc("(ms) removes the item after ms milliseconds"),
        M::method("delallchild", &delallchild).doc("() removes every item under this one"),
        M::method("objecttype", &objecttype)
            .doc("(number) sets the item's object type, a number scripts choose (scriptprcallsub2 picks "
                 "children by it)"),
        M::method("SETSERVER", &setserver).doc("() marks this program as the server for the whole run"),
        M::method("enablechild", &enablechild)
            .doc("(on) 0: objects made under this item are not put among its children; 1 (the default): they "
                 "are"),
        M::method("CHECKUPDATEDELAY", &checkupdatedelay)
            .doc("(on) 1 measures how long each update of the item takes, 0 stops measuring"),
        M::method("getChildCount", [](Item& item) { return getChildCount(item); })
            .doc("() how many items are directly under this one"),
        M::method("getCountOfParent", &getCountOfParent)
            .doc(
                "(item) how many steps up from this item to the given item (or to the screen when left out)"),
        M::method("SaveRecord", &saveRecord).doc("(on) records the item for replays (1) or stops (0)"),
        M::method("reggamereplaysaveobj", &regReplaySaver)
            .doc("() makes this item the one that saves replays"),
        M::method("exit", &nothing).doc("() does nothing"),
        M::method("type", &nothing).doc("() does nothing"),
        M::method("funtosub", &funtosub)
            .doc("(index, member, arguments...) calls a member of the child at index"),
        M::method("funtoallsub", &funtoallsub)
            .doc("(member, arguments...) calls a member of every item under this one, with at least one "
                 "argument"),
        M::method("scriptprcallsub", &scriptprcallsub)
            .doc("(procedure, arguments...) runs the procedure of that name in every item directly under "
                 "this one"),
        M::method("scriptprcallsub2", &scriptprcallsub2)
            .doc("(type, variable, value, procedure, arguments...) runs the procedure in the items directly "
                 "under this one whose object type is type (-1: any) and whose variable equals value (case "
                 "ignored)"),
        M::method("scriptprc", &scriptprc)
            .doc("(procedure, arguments...) runs the item's procedure of that name"),

        M::method("src", &src)
            .doc("(source) what the item shows: a text for a text item, a picture file for an image, a page "
                 "for an item"),
        M::method("setsrc", &src).doc("(source) the same as src"),
        M::method("replaceSrc", &replaceSrc)
            .doc("(old, new) replaces the first old text in the item's source with new"),
        M::method("BASEPATH", &basePath)
            .doc("(folder) the folder relative file names are read from, for the whole program"),
        M::method("download", &download)
            .doc("(address, function, 0, 0, background) fetches the address and calls the item's function "
                 "with the file when it has arrived"),
        M::method("downloadbythread", &downloadbythread)
            .doc("(on) the item's downloads run in the background (1) or not (0)"),
        M::method("getdownloadbythreadcound", &downloadCount)
            .doc("() how many downloads are in progress in this item and every item under it"),
        M::method("loadbythread", &loadbythread)
            .doc("(file, function) reads the file in the background and calls the item's function when it is "
                 "in memory"),
        M::method("SaveToFile", &saveToFile)
            .doc("(file, number, number) asks the item to save itself into the file (what is saved depends "
                 "on the item)"),
        M::method("OpenWeb", &openWeb)
            .doc("(address) opens a web or mail address in the player's browser or mail program"),

        M::method("setFocus", &setFocus).doc("() gives the item the keyboard"),
        M::method("focus", &setFocus).doc("(on) the same as setFocus"),
        M::method("isFocus", static_cast<M::IntegerMethod0>(&isFocus))
            .doc("() 1 when the item has the keyboard, else 0"),
        M::method("capturemouse", &capturemouse)
            .doc("(on) 1 sends every mouse event to this item, wherever the pointer is; 0 stops it"),
        M::method("drag", &drag).doc("(mode) lets the player drag the item with the mouse (0: not)"),
        M::method("setdrag", &drag).doc("(mode) the same as drag"),
        M::method("cursor", &cursor).doc("(name) the pointer's shape while it is over the item"),
        M::method("setcursor", &cursor).doc("(name) the same as cursor"),
        M::method("movetocursor", &movetocursor)
            .doc("(x, y) moves the item to the pointer's place in the parent plus x and y, kept inside the "
                 "parent's right and bottom edges"),
        M::method("moveIndexOfParent", &moveIndexOfParent)
            .doc("(index) moves the item to that place among its parent's children (later ones are drawn on "
                 "top)"),
        M::method("starttypeset", &adjustPosAndSize).doc("() lays out the item's children again now"),
        M::method("adjustPosAndSize", &adjustPosAndSize).doc("() the same as starttypeset"),
        M::method("scroll", &scrollText<&Item2D::setScroll>)
            .doc("(mode) scroll bars: \"no\", \"yes\" or \"auto\", or \"hclass;vclass\" to give the bars' "
                 "style classes"),
        M::method("vscroll", &scrollText<&Item2D::setVScroll>)
            .doc("(mode) the vertical scroll bar, as scroll"),
        M::method("hscroll", &scrollText<&Item2D::setHScroll>)
            .doc("(mode) the horizontal scroll bar, as scroll"),
        M::method("getViewX", static_cast<M::IntegerMethod0>(&viewOrigin<true>))
            .doc("() how far the content is scrolled across, in pixels"),
        M::method("getViewY", static_cast<M::IntegerMethod0>(&viewOrigin<false>))
            .doc("() how far the content is scrolled down, in pixels"),
        M::method("getFramesCount", static_cast<M::IntegerMethod0>(&framesCount))
            .doc("() how many frames the item's picture has (0 for items without frames)"),
        M::method("class", &cssClass).doc("(names) gives the item the style classes of a <style> block"),
        M::method("CSSCLASS", &cssClass).doc("(names) the same as class"),

        M::method("print", &print)
            .doc("(text) writes a line for the designer: on the terminal the game was started from, and in "
                 "the trace file"),
        M::method("printf", &print).doc("(text) the same as print (the text is never read as a format)"),
        M::method("alert", &alert)
            .doc("(text) a message box with the text (headless: the line goes to the log)"),
        M::method("LUMOLOG", &lumolog).doc("(level, text) writes the text into the trace file at that level"),
        M::method("LUMOSETLOG", &lumosetlog)
            .doc("(on, level, flags) switches the trace file on or off and sets its level and flags"),
        M::method("LUMOOPENLOG", &lumoopenlog).doc("(anything) does nothing"),
        M::method("opensystemlog", &opensystemlog)
            .doc("() switches on the runtime's own diagnostic trace lines for the rest of the run"),
        M::method("setDebug", &nothing).doc("(anything) does nothing"),

        M::event("OnMouseDownL", "() the left button went down over the item"),
        M::event("OnMouseUpL", "() the left button came up over the item"),
        M::event("OnClick",
                 "() a click: the left button went down and came up over the item (also after OnMouseUpR)"),
        M::event("OnLBDClick", "() a double click of the left button"),
        M::event("OnMouseDownR", "() the right button went down over the item"),
        M::event("OnMouseUpR", "() the right button came up over the item"),
        M::event("OnRBDClick", "() a double click of the right button"),
        M::event("OnMouseOver", "() the pointer came over the item"),
        M::event("OnMouseOut", "() the pointer left the item"),
        M::event("OnFocus", "() the item got the keyboard"),
        M::event("OnLostFocus", "() the item lost the keyboard"),
        M::event("OnDrag", "() the item (or the one it drags) was moved by the mouse"),
        M::event("OnSize", "() the item's size changed"),
        M::event("OnMouseUpR_Lost",
                 "() the right button came up over the item without having gone down on it"),
        M::event("OnKeyDown_ENTER", "() a key with a name went down while the item has the keyboard: ENTER, "
                                    "ESC, SPACE, F1 to F6 and F8 to F11 (OnKeyDown_ESC, OnKeyDown_F1...)"),
        M::event("OnKeyUp_ENTER", "() as OnKeyDown_ENTER, as the key comes up (OnKeyUp_ESC, OnKeyUp_F1...)"),
        M::event("OnCreated", "() the item was made and placed in its page"),
        M::event("OnDelete", "() the item is being removed"),
        M::event("OnDownloaded",
                 "(address, file) a download of the item finished: the address and the file it was saved in"),
        M::event("downloaderr", "(address) a download of the item failed"),
        M::event("OnFlyend", "() a fly, fly2 or flyto move ended"),
        M::event("getShare",
                 "() asked for the item's shared data when the group shares it: answer it as a text"),
        M::event("getSelfShare",
                 "() asked for the data the item announces of itself to its group (outAllShar): "
                 "answer it as a text"),

        M::getter("DocumentWidth", &documentWidth)
            .doc("the width of everything the item holds, scrolled parts included"),
        M::getter("DocumentHeight", &documentHeight)
            .doc("the height of everything the item holds, scrolled parts included"),
        M::getter("updatecount", &updateCount).doc("how many times the item has been updated"),
        M::getter("syspoint2", &factory<script::Vector2Object>)
            .doc("a maker of 2D points: syspoint2.new() or syspoint2(x, y)"),
        M::getter("syspoint3", &factory<script::Vector3Object>).doc("a maker of 3D points, as syspoint2"),
        M::getter("syspoint4", &factory<script::Vector4Object>).doc("a maker of 4D points, as syspoint2"),
        M::getter("sysarray", &factory<script::ArrayObject>).doc("a new empty array"),
        M::getter("screen", &screenOf).doc("the screen that holds the windows"),
        M::getter("window", &windowOf)
            .doc("the window (page root) the item is in: window.find(name) finds any item of the page"),
        M::getter("parent", &parentOf).doc("the item this one is under"),
        M::getter("group", &groupOf)
            .doc("the nearest group item above this one (this one included), null when none"),
        M::getter("this", &self).doc("the item itself"),
        M::getter("isactive", [](Item& item) -> long { return item.isActive() ? 1 : 0; })
            .doc("1 while the item is live (not being deleted), else 0"),
        M::getter("isobject", [](Item&) -> long { return 1; }).doc("always 1: the value is an object"),
        M::getter("name", &nameOf).doc("the item's name"),
        M::getter("mousex", [](Item& item) -> long { return item.getMouseX(); })
            .doc("the pointer's x in the item"),
        M::getter("mousey", [](Item& item) -> long { return item.getMouseY(); })
            .doc("the pointer's y in the item"),
        M::getter("left", [](Item& item) -> long { return item.getLeft(); })
            .doc("the left edge, in pixels of the parent"),
        M::getter("top", [](Item& item) -> long { return item.getTop(); })
            .doc("the top edge, in pixels of the parent"),
        M::getter("width", [](Item& item) -> long { return item.getWidth(); }).doc("the width in pixels"),
        M::getter("height", [](Item& item) -> long { return item.getHeight(); }).doc("the height in pixels"),
        M::getter("color", [](Item& item) -> long { return item.getColor(); })
            .doc("the colour of the item's text (0xRRGGBB)"),
        M::getter("alpha", [](Item& item) -> long { return item.getAlpha(); }).doc("the opacity, 0 to 255"),
        M::getter("objecttype", [](Item& item) -> long { return item.getObjectType(); })
            .doc("the object type set with objecttype(number)"),
        M::getter("UpdateCount", &updateCount).doc("the same as updatecount"),
        M::getter("src", &srcOf).doc("the item's source (src() reads it too)"),

        // Members that must be called, not assigned.
        ITEM_REFUSE("tos").doc("not assignable: call tos(function, data)"),
        ITEM_REFUSE("too").doc("not assignable: call too(function, data)"),
        ITEM_REFUSE("toc").doc("not assignable: call toc(function, data)"),
        ITEM_REFUSE("tos_new").doc("not assignable: call tos_new(room, class, function, data)"),
        ITEM_REFUSE("timer").doc("not assignable: call timer(...)"),
        ITEM_REFUSE("settimer").doc("not assignable: call settimer(...)"),
        ITEM_REFUSE("killtimer").doc("not assignable: call killtimer(...)"),
        ITEM_REFUSE("fly2").doc("not assignable: call fly2(...)"),
        ITEM_REFUSE("fly").doc("not assignable: call fly(...)"),
        ITEM_REFUSE("flyto").doc("not assignable: call flyto(...)"),
        ITEM_REFUSE("AutoNetFunToAllSub").doc("not assignable: call AutoNetFunToAllSub(on)"),
        ITEM_REFUSE("find").doc("not assignable: call find(name)"),
        ITEM_REFUSE("setParamTimer").doc("not assignable: call setParamTimer(...)"),
        ITEM_REFUSE("replaceSrc").doc("not assignable: call replaceSrc(old, new)"),
        ITEM_REFUSE("print").doc("not assignable: call print(text)"),
        ITEM_REFUSE("printf").doc("not assignable: call printf(text)"),
        ITEM_REFUSE("outAllShar").doc("not assignable: call outAllShar()"),
        ITEM_REFUSE("funtosub").doc("not assignable: call funtosub(index, member, ...)"),
        ITEM_REFUSE("LUMOSETLOG").doc("not assignable: call LUMOSETLOG(on, level, flags)"),
        ITEM_REFUSE("movetocursor").doc("not assignable: call movetocursor(x, y)"),
        ITEM_REFUSE("exit").doc("not assignable: call exit()"),
        ITEM_REFUSE("delallchild").doc("not assignable: call delallchild()"),
        ITEM_REFUSE("alert").doc("not assignable: call alert(text)"),
        ITEM_REFUSE("del").doc("not assignable: call del()"),
        ITEM_REFUSE("LUMOLOG").doc("not assignable: call LUMOLOG(level, text)"),
        ITEM_REFUSE("SETSERVER").doc("not assignable: call SETSERVER()"),

        // Assignments that call the member of the same name.
        ITEM_CALL("setFocus").doc("(on) calls setFocus with the value"),
        ITEM_CALL("focus").doc("(on) calls focus with the value"),
        ITEM_CALL("name").doc("(name) calls name with the value"),
        ITEM_CALL("setname").doc("(name) calls setname with the value"),
        ITEM_CALL("drag").doc("(mode) calls drag with the value"),
        ITEM_CALL("setdrag").doc("(mode) calls setdrag with the value"),
        ITEM_CALL("cursor").doc("(name) calls cursor with the value"),
        ITEM_CALL("setcursor").doc("(name) calls setcursor with the value"),
        ITEM_CALL("group").doc("(on) calls group with the value"),
        ITEM_CALL("setgroup").doc("(on) calls setgroup with the value"),
        ITEM_CALL("capturemouse").doc("(on) calls capturemouse with the value"),
        ITEM_CALL("delaydel").doc("(ms) calls delaydel with the value"),
        ITEM_CALL("id").doc("(name) calls id with the value"),
        ITEM_CALL("SaveRecord").doc("(on) calls SaveRecord with the value"),
        ITEM_CALL("enablechild").doc("(on) calls enablechild with the value"),
        ITEM_CALL("enableupdate").doc("(on) calls enableupdate with the value"),
        ITEM_CALL("scroll").doc("(mode) calls scroll with the value"),
        ITEM_CALL("vscroll").doc("(mode) calls vscroll with the value"),
        ITEM_CALL("hscroll").doc("(mode) calls hscroll with the value"),
        ITEM_CALL("new").doc("(class) calls new with the value"),
        ITEM_CALL("CSSCLASS").doc("(names) calls CSSCLASS with the value"),
        ITEM_CALL("class").doc("(names) calls class with the value"),
        ITEM_CALL("snd_max_volume").doc("(volume) calls snd_max_volume with the value"),
        ITEM_CALL("media_max_volume").doc("(volume) calls media_max_volume with the value"),
        ITEM_CALL("snd_volume").doc("(volume) calls snd_volume with the value"),
        ITEM_CALL("snd_pan").doc("(pan) calls snd_pan with the value"),
        ITEM_CALL("snd_loop").doc("(count) calls snd_loop with the value"),
        ITEM_CALL("snd").doc("(file) calls snd with the value"),
        ITEM_CALL("snd_stop").doc("(id) calls snd_stop with the value"),
        ITEM_CALL("media").doc("(file) calls media with the value"),
        ITEM_CALL("media_file").doc("(file) calls media_file with the value"),
        ITEM_CALL("media_play").doc("(id) calls media_play with the value"),
        ITEM_CALL("media_resume").doc("(id) calls media_resume with the value"),
        ITEM_CALL("media_stop").doc("(id) calls media_stop with the value"),
        ITEM_CALL("parent").doc("(item) calls parent with the value"),
        ITEM_CALL("src").doc("(source) calls src with the value"),
        ITEM_CALL("setsrc").doc("(source) calls setsrc with the value"),
        ITEM_CALL("LUMOOPENLOG").doc("(anything) calls LUMOOPENLOG with the value"),
        ITEM_CALL("objecttype").doc("(number) calls objecttype with the value"),
        ITEM_CALL("BASEPATH").doc("(folder) calls BASEPATH with the value"),
        ITEM_CALL("CHECKUPDATEDELAY").doc("(on) calls CHECKUPDATEDELAY with the value"),
    };
}

// Builds the complete table: the item's own rows first, then the contributed ones, then the tiers.
// The table is made anew with each call and returned by value, so changing the result does not
// affect later callers.
std::vector<script::MemberEntry> itemMemberRows()
{
    std::vector<script::MemberEntry> rows = itemOwnMemberRows();
    // One line per group of rows another source contributes. A group's row
    // for a name and kind already listed is left out: the assignments above
    // reach the group's method of that name anyway.
    for (const std::vector<script::MemberEntry>& group : {
             // The order of the groups matters: a row is compared with everything collected so
             // far, so of two groups offering the same name and kind the earlier one wins. The
             // three vectors are held by the braced list until the loop ends, which keeps the
             // references to group and row valid.
             itemTimerMemberRows(),
             itemTextMemberRows(),
             itemNetSoundMemberRows(),
         })
        for (const script::MemberEntry& row : group)
        {
            // Both id and kind must match. The assignment row for snd listed above would keep out
            // another assignment row for snd, but not the method row of that name, which
            // callThrough needs to have something to call.
            const bool listed = std::any_of(rows.begin(), rows.end(),
                                            [&](const script::MemberEntry& r)
                                            { return r.id == row.id && r.kind == row.kind; });
            // The row added belongs to the group and not to rows, so the vector can grow and move
            // its contents here without invalidating the reference being copied.
            if (!listed)
                rows.push_back(row);
        }
    // Runs after the merge so that methods from the other sources get the tier as well; a row
    // added after this loop would keep the tier it was built with. Getters, assignments and events
    // are left alone, and so are the methods listed in kEarly.
    for (script::MemberEntry& row : rows)
        if (row.kind == script::MemberKind::Method && !isItemEarlyMember(row.id))
            row.tier = script::MemberTier::AfterProcedure;
    return rows;
}
