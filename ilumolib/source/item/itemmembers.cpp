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

std::string textOf(MemberArgs& a, int i)
{
    return std::string(a.text(i));
}
int intOf(MemberArgs& a, int i)
{
    return static_cast<int>(a.toLong(i));
}

// The arguments from first on, each held, for a member that passes them on.
script::ARGS rest(MemberArgs& a, int first)
{
    script::ARGS out;
    for (int i = first; i < a.count(); ++i)
        out.add(a.value(i).get());
    return out;
}

Item* itemOf(script::ScriptObject* o)
{
    return o ? dynamic_cast<Item*>(o) : nullptr;
}

// --- Tree, identity, life cycle -------------------------------------------

Ret name(Item& item, MemberArgs& a)
{
    if (a.count() >= 1)
        item.setName(textOf(a, 0).c_str());
    return Ret::ok();
}

Ret id(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.setName(textOf(a, 0).c_str());
    return Ret::ok();
}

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
    if (!to)
    {
        ixprobe::getInstance()->trace("script set parent err:parent=NULL");
        return Ret::ok();
    }
    item.setParent(to, nullptr);
    return Ret::ok();
}

Ret find(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string wanted = textOf(a, 0);
    const int depth = a.count() >= 2 ? intOf(a, 1) : 1000;
    Item* found = item.find(wanted.c_str(), depth);
    if (!found)
    {
        // The designer's mistake, at the page or script line that asked.
        const std::string line = script::ScrivoObject::scriptPosition() + "find[" + wanted + "] err";
        ixprobe::getInstance()->print(line.c_str());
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

Ret del(Item& item, MemberArgs&)
{
    item.del();
    return Ret::ok();
}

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

Ret objecttype(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    item.setObjectType(intOf(a, 0));
    return Ret::ok();
}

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
    item.setCheckUpdateDelay((a.toLong(0) & 0xff) != 0);
    return Ret::ok();
}

// Plain numbers: scripts get them with no value object in between.
long getChildCount(Item& item)
{
    Child* children = item.getChild();
    return children ? children->activeSize() : 0;
}

// Steps up from the item until the given item, the screen or the top of
// its tree; without an argument, until the screen or the top.
Ret getCountOfParent(Item& item, MemberArgs& a)
{
    Item* until = a.count() >= 1 ? itemOf(a.object(0)) : nullptr;
    long count = 0;
    for (Item* at = &item; at != Screen::screen && at != until; ++count)
    {
        at = at->getParent();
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

Ret regReplaySaver(Item& item, MemberArgs&)
{
    ixprobe::getInstance()->trace("注册录像保存者\n");
    ItemSaveRecord::setRecordMange(item.isActive() ? &item : nullptr);
    return Ret::ok();
}

Ret nothing(Item&, MemberArgs&)
{
    return Ret::ok();
}

Ret funtosub(Item& item, MemberArgs& a)
{
    if (a.count() < 3)
        return Ret::err();
    const int index = intOf(a, 0);
    const int member = System::hascord(textOf(a, 1).c_str(), -1);
    const script::ARGS args = rest(a, 2);
    return Ret(item.funtosub(index, member, args, a.extra()));
}

Ret funtoallsub(Item& item, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const std::string member = textOf(a, 0);
    const script::ARGS args = rest(a, 1);
    return Ret(script::CFUNRESULT(item.funtoallsub(member.c_str(), args, a.extra(), 0)));
}

Ret scriptprcallsub(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string procedure = textOf(a, 0);
    const script::ARGS args = rest(a, 1);
    item.scriptprcallsub(procedure.c_str(), args);
    return Ret::ok();
}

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
    return std::string(member) + "(\"" + path + "\")";
}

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

Ret loadex(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string path = textOf(a, 0);
    item.load(path.c_str(), 0);
    CheckFile(&item, path.c_str(), callWithPath("load", path).c_str());
    return Ret::ok();
}

Ret srcex(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string path = textOf(a, 0);
    item.setSrc(path.c_str());
    CheckFile(&item, path.c_str(), callWithPath("src", path).c_str());
    return Ret::ok();
}

Ret importex(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string path = textOf(a, 0);
    item.import(path.c_str());
    CheckFile(&item, path.c_str(), callWithPath("window.load", path).c_str());
    return Ret::ok();
}

Ret src(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        item.setSrc(textOf(a, 0).c_str());
    return Ret::ok();
}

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
    const std::string address = textOf(a, 0);
    const std::string function = textOf(a, 1);
    item.download(address.c_str(), function.c_str(), intOf(a, 2), intOf(a, 3), a.toLong(4));
    return Ret::ok();
}

Ret downloadbythread(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    item._setDownloadByThread(static_cast<uint8_t>(a.toLong(0) & 0xff));
    return Ret::ok();
}

// Every item the record reaches adds its downloads in progress.
Ret downloadCount(Item& item, MemberArgs&)
{
    Event e(ItemEvent::EVENT_DOWNCOUNT, 0, 0);
    item.outEvent(&e, true, false);
    return Ret::integer(static_cast<long>(e.wParam));
}

Ret loadbythread(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string file = textOf(a, 0);
    const std::string function = a.count() >= 2 ? textOf(a, 1) : std::string();
    File::LoadByThread(&item, file.c_str(), function.c_str());
    return Ret::ok();
}

Ret saveToFile(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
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
    if (a.count() != 1)
    {
        ixprobe::getInstance()->trace("setFocus err");
        return Ret::ok();
    }
    item.setFocus(a.flag(0));
    return Ret::ok();
}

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
    Item* p = item.getParent();
    if (a.count() != 2 || !p)
        return Ret::ok();
    int x = p->getMouseX() + intOf(a, 0);
    int y = p->getMouseY() + intOf(a, 1);
    if (x + item.getWidth() >= p->getWidth())
        x = p->getWidth() - item.getWidth();
    if (y + item.getHeight() >= p->getHeight())
        y = p->getHeight() - item.getHeight();
    item.setPos(x, y);
    return Ret::ok();
}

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

template <void (Item2D::*Set)(const char*)> Ret scrollText(Item& item, MemberArgs& a)
{
    if (a.count() == 1)
        (item.*Set)(textOf(a, 0).c_str());
    return Ret::ok();
}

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
    return Ret::ok();
}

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
    ixprobe::getInstance()->traceLevel(static_cast<unsigned>(a.toLong(0)), "%s", textOf(a, 1).c_str());
    return Ret::ok();
}

Ret lumosetlog(Item&, MemberArgs& a)
{
    if (a.count() != 3)
        return Ret::err();
    const int on = intOf(a, 0), level = intOf(a, 1), flags = intOf(a, 2);
    ixprobe::getInstance()->trace("A#Setlog %d %d %d\n", on, level, flags);
    ixprobe::getInstance()->setLog(on, level, flags);
    return Ret::ok();
}

Ret lumoopenlog(Item&, MemberArgs& a)
{
    return a.count() >= 1 ? Ret::ok() : Ret::err();
}

// Switches the runtime's own diagnostic traces on for good; the answer is
// the chain's for the name.
Ret opensystemlog(Item&, MemberArgs&)
{
    g_SystemLog = 1;
    ixprobe::getInstance()->setLog(1, 1, 9);
    return Ret::norun();
}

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

template <class T> Ret factory(Item&)
{
    return Ret(script::CFUNRESULT(lumo2::newFactory<T>()));
}

Ret screenOf(Item&)
{
    return Ret::object(Screen::screen);
}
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
    script::ARGS* args = LmlScript::GetArgument("s", a.value(0).get());
    const script::Argument list = args ? script::Argument(*args) : script::Argument();
    item.script_callfunc(Id, list, nullptr);
    LmlScript::DelArgs(args);
    return true;
}

#define ITEM_REFUSE(name) M::setter(name, &refuse)
#define ITEM_CALL(name) M::setter(name, &callThrough<script::idOf(name)>)

constexpr int kEarly[] = {script::idOf("checkfilemodify"), script::idOf("loadex"),    script::idOf("srcex"),
                          script::idOf("importex"),        script::idOf("XEBEGINEX"), script::idOf("XEEND")};
} // namespace

bool isItemEarlyMember(int id)
{
    for (int early : kEarly)
        if (early == id)
            return true;
    return false;
}

std::vector<script::MemberEntry> itemOwnMemberRows()
{
    return {
        // The six answered before anything else.
        M::method("checkfilemodify", &checkfilemodify),
        M::method("loadex", &loadex).doc("(file) loads a page into this item and watches the file"),
        M::method("srcex", &srcex),
        M::method("importex", &importex)
            .doc("(file) runs a gml file or page in this item, read through the game's file system; a "
                 "changed file is loaded again"),
        M::method("XEBEGINEX", &mark<true>),
        M::method("XEEND", &mark<false>),

        M::method("name", &name).doc("(name) names the item, for find"),
        M::method("setname", &name),
        M::method("id", &id),
        M::method("group", &group),
        M::method("setgroup", &group),
        M::method("parent", &parent).doc("(item) moves the item under another item"),
        M::method("find", &find)
            .doc("(name, depth) the first item of that name under this one (depth levels down, all when left "
                 "out); null and an error line naming the page when none"),
        M::method("new", &newObject).doc("(class) makes an object of the class under this item"),
        M::method("NEW", &newObject),
        M::method("del", &del).doc("() removes the item and everything under it"),
        M::method("delaydel", &delaydel).doc("(ms) removes the item after ms milliseconds"),
        M::method("delallchild", &delallchild).doc("() removes every item under this one"),
        M::method("objecttype", &objecttype),
        M::method("SETSERVER", &setserver),
        M::method("enablechild", &enablechild),
        M::method("CHECKUPDATEDELAY", &checkupdatedelay),
        M::method("getChildCount", static_cast<M::IntegerMethod0>(&getChildCount))
            .doc("() how many items are directly under this one"),
        M::method("getCountOfParent", &getCountOfParent),
        M::method("SaveRecord", &saveRecord),
        M::method("reggamereplaysaveobj", &regReplaySaver),
        M::method("exit", &nothing),
        M::method("type", &nothing),
        M::method("funtosub", &funtosub)
            .doc("(index, member, arguments...) calls a member of the child at index"),
        M::method("funtoallsub", &funtoallsub)
            .doc("(member, arguments...) calls a member of every item under this one, with at least one "
                 "argument"),
        M::method("scriptprcallsub", &scriptprcallsub),
        M::method("scriptprcallsub2", &scriptprcallsub2),
        M::method("scriptprc", &scriptprc)
            .doc("(procedure, arguments...) runs the item's procedure of that name"),

        M::method("src", &src)
            .doc("(source) what the item shows: a text for a text item, a picture file for an image, a page "
                 "for an item"),
        M::method("setsrc", &src),
        M::method("replaceSrc", &replaceSrc),
        M::method("BASEPATH", &basePath),
        M::method("download", &download),
        M::method("downloadbythread", &downloadbythread),
        M::method("getdownloadbythreadcound", &downloadCount),
        M::method("loadbythread", &loadbythread),
        M::method("SaveToFile", &saveToFile),
        M::method("OpenWeb", &openWeb),

        M::method("setFocus", &setFocus).doc("() gives the item the keyboard"),
        M::method("focus", &setFocus),
        M::method("isFocus", static_cast<M::IntegerMethod0>(&isFocus)),
        M::method("capturemouse", &capturemouse),
        M::method("drag", &drag).doc("(mode) lets the player drag the item with the mouse (0: not)"),
        M::method("setdrag", &drag),
        M::method("cursor", &cursor),
        M::method("setcursor", &cursor),
        M::method("movetocursor", &movetocursor),
        M::method("moveIndexOfParent", &moveIndexOfParent),
        M::method("starttypeset", &adjustPosAndSize),
        M::method("adjustPosAndSize", &adjustPosAndSize),
        M::method("scroll", &scrollText<&Item2D::setScroll>),
        M::method("vscroll", &scrollText<&Item2D::setVScroll>),
        M::method("hscroll", &scrollText<&Item2D::setHScroll>),
        M::method("getViewX", static_cast<M::IntegerMethod0>(&viewOrigin<true>)),
        M::method("getViewY", static_cast<M::IntegerMethod0>(&viewOrigin<false>)),
        M::method("getFramesCount", static_cast<M::IntegerMethod0>(&framesCount)),
        M::method("class", &cssClass).doc("(names) gives the item the style classes of a <style> block"),
        M::method("CSSCLASS", &cssClass),

        M::method("print", &print)
            .doc("(text) writes a line for the designer: on the terminal the game was started from, and in "
                 "the trace file"),
        M::method("printf", &print),
        M::method("alert", &alert)
            .doc("(text) a message box with the text (headless: the line goes to the log)"),
        M::method("LUMOLOG", &lumolog),
        M::method("LUMOSETLOG", &lumosetlog),
        M::method("LUMOOPENLOG", &lumoopenlog),
        M::method("opensystemlog", &opensystemlog),
        M::method("setDebug", &nothing),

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

        M::getter("DocumentWidth", &documentWidth),
        M::getter("DocumentHeight", &documentHeight),
        M::getter("updatecount", &updateCount),
        M::getter("syspoint2", &factory<script::Vector2Object>),
        M::getter("syspoint3", &factory<script::Vector3Object>),
        M::getter("syspoint4", &factory<script::Vector4Object>),
        M::getter("sysarray", &factory<script::ArrayObject>).doc("a new empty array"),
        M::getter("screen", &screenOf).doc("the screen that holds the windows"),
        M::getter("window", &windowOf)
            .doc("the window (page root) the item is in: window.find(name) finds any item of the page"),
        M::getter("parent", &parentOf).doc("the item this one is under"),
        M::getter("group", &groupOf),
        M::getter("this", &self).doc("the item itself"),
        M::getter("isactive", [](Item& item) -> long { return item.isActive() ? 1 : 0; }),
        M::getter("isobject", [](Item&) -> long { return 1; }),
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
        M::getter("objecttype", [](Item& item) -> long { return item.getObjectType(); }),
        M::getter("UpdateCount", &updateCount),
        M::getter("src", &srcOf).doc("the item's source (src() reads it too)"),

        // Members that must be called, not assigned.
        ITEM_REFUSE("tos"),
        ITEM_REFUSE("too"),
        ITEM_REFUSE("toc"),
        ITEM_REFUSE("tos_new"),
        ITEM_REFUSE("timer"),
        ITEM_REFUSE("settimer"),
        ITEM_REFUSE("killtimer"),
        ITEM_REFUSE("fly2"),
        ITEM_REFUSE("fly"),
        ITEM_REFUSE("flyto"),
        ITEM_REFUSE("AutoNetFunToAllSub"),
        ITEM_REFUSE("find"),
        ITEM_REFUSE("setParamTimer"),
        ITEM_REFUSE("replaceSrc"),
        ITEM_REFUSE("print"),
        ITEM_REFUSE("printf"),
        ITEM_REFUSE("outAllShar"),
        ITEM_REFUSE("funtosub"),
        ITEM_REFUSE("LUMOSETLOG"),
        ITEM_REFUSE("movetocursor"),
        ITEM_REFUSE("exit"),
        ITEM_REFUSE("delallchild"),
        ITEM_REFUSE("alert"),
        ITEM_REFUSE("del"),
        ITEM_REFUSE("LUMOLOG"),
        ITEM_REFUSE("SETSERVER"),

        // Assignments that call the member of the same name.
        ITEM_CALL("setFocus"),
        ITEM_CALL("focus"),
        ITEM_CALL("name"),
        ITEM_CALL("setname"),
        ITEM_CALL("drag"),
        ITEM_CALL("setdrag"),
        ITEM_CALL("cursor"),
        ITEM_CALL("setcursor"),
        ITEM_CALL("group"),
        ITEM_CALL("setgroup"),
        ITEM_CALL("capturemouse"),
        ITEM_CALL("delaydel"),
        ITEM_CALL("id"),
        ITEM_CALL("SaveRecord"),
        ITEM_CALL("enablechild"),
        ITEM_CALL("enableupdate"),
        ITEM_CALL("scroll"),
        ITEM_CALL("vscroll"),
        ITEM_CALL("hscroll"),
        ITEM_CALL("new"),
        ITEM_CALL("CSSCLASS"),
        ITEM_CALL("class"),
        ITEM_CALL("snd_max_volume"),
        ITEM_CALL("media_max_volume"),
        ITEM_CALL("snd_volume"),
        ITEM_CALL("snd_pan"),
        ITEM_CALL("snd_loop"),
        ITEM_CALL("snd"),
        ITEM_CALL("snd_stop"),
        ITEM_CALL("media"),
        ITEM_CALL("media_file"),
        ITEM_CALL("media_play"),
        ITEM_CALL("media_resume"),
        ITEM_CALL("media_stop"),
        ITEM_CALL("parent"),
        ITEM_CALL("src"),
        ITEM_CALL("setsrc"),
        ITEM_CALL("LUMOOPENLOG"),
        ITEM_CALL("objecttype"),
        ITEM_CALL("BASEPATH"),
        ITEM_CALL("CHECKUPDATEDELAY"),
    };
}

std::vector<script::MemberEntry> itemMemberRows()
{
    std::vector<script::MemberEntry> rows = itemOwnMemberRows();
    // One line per group of rows another source contributes. A group's row
    // for a name and kind already listed is left out: the assignments above
    // reach the group's method of that name anyway.
    for (const std::vector<script::MemberEntry>& group : {
             itemTimerMemberRows(),
             itemTextMemberRows(),
             itemNetSoundMemberRows(),
         })
        for (const script::MemberEntry& row : group)
        {
            const bool listed = std::any_of(rows.begin(), rows.end(),
                                            [&](const script::MemberEntry& r)
                                            { return r.id == row.id && r.kind == row.kind; });
            if (!listed)
                rows.push_back(row);
        }
    for (script::MemberEntry& row : rows)
        if (row.kind == script::MemberKind::Method && !isItemEarlyMember(row.id))
            row.tier = script::MemberTier::AfterProcedure;
    return rows;
}
