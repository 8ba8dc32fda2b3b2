// Item's script dispatch from gml and from C++ against live items: the order
// in which a call, a read and an assignment are answered, the values the
// runtime hands to scripts, and Item's own members (tree, loading, input,
// view, logging).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "fillimgs.h"
#include "item/itemmembers.h"
#include "itemevent.h"
#include "lumofile.h"
#include "richedit.h"
#include "scrollbar.h"
#include "scripttest.h"
#include "scriptvalues.h"
#include "shellopen.h"
#include "iotest.h"
#include "unititem.h"
#include "webpage.h"

using namespace itemtest;
using namespace scripttest;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
// An item class without a table of its own: scripts reach it through the
// general path (its virtual dispatchers).
class Plain : public Item
{
    LUMO_SCRIPT_CLASS(Plain, "Plain", Item, Item)

public:
    bool appendString(const char* text, int mode) override
    {
        // Null is recorded as a text of its own, so a test can tell it from an empty string. The
        // call then goes on to Item, so the usual effect still happens.
        appended.emplace_back(text ? text : "(null)");
        return Item::appendString(text, mode);
    }
    void __adjustPosAndSize(Item* child) override
    {
        // Noted before passing it on, so the list keeps the order in which the adjustments were
        // asked for.
        adjusted.push_back(child);
        Item::__adjustPosAndSize(child);
    }
    bool OnEvent(uint32_t message, Event* e) override
    {
        // Only the save event is recorded, as "path first second"; there source carries the
        // address of the path text. Every event, this one included, still goes on to Item.
        if (e && message == Event::EVENT_SAVE_FILE)
            saves.push_back(std::string(reinterpret_cast<const char*>(e->source)) + " " +
                            std::to_string(e->wParam) + " " + std::to_string(e->lParam));
        return Item::OnEvent(message, e);
    }
    // Does not pass the text on: the source is noted and nothing is loaded, so file names that do
    // not exist can be used.
    void setSrc(const char* text) override { srcs.emplace_back(text ? text : "(null)"); }
    // The pointer belongs to the last stored text, so it holds good only until the next setSrc.
    // Null means no source was ever set.
    const char* getSrc() override { return srcs.empty() ? nullptr : srcs.back().c_str(); }
    void setScroll(const char* text) override { scrolls.push_back(std::string("s:") + text); }
    void setVScroll(const char* text) override { scrolls.push_back(std::string("v:") + text); }
    void setHScroll(const char* text) override { scrolls.push_back(std::string("h:") + text); }

    std::vector<std::string> appended;
    std::vector<Item*> adjusted;
    std::vector<std::string> saves;
    std::vector<std::string> srcs;
    std::vector<std::string> scrolls;
};

// Time in milliseconds as the timers see it while fakeClock is installed. It moves only when a
// test adds to it.
int64_t g_now = 0;
int64_t fakeClock()
{
    return g_now;
}

// Gives the file a last-write time of its own, seconds after a fixed point,
// so a change does not depend on the file system's clock granularity.
void setWriteTime(const std::string& path, int seconds)
{
    // The base is taken anew on each call, so a later call with a larger number gives a later
    // time, at least a second on as long as the system clock is not set back.
    const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(path, base + std::chrono::seconds(seconds));
}

class ItemScript : public TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        // Registers the classes under the names scripts use; new('Plain') in LifeCycleMembers
        // depends on this.
        script::ScrivoObject::addClass("Plain", new Plain());
        script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        // The movetocursor cases are worked out from this size.
        windowA->setSize(400, 300);
        item = new Item();
        item->setParent(windowA.get(), nullptr);
        plain = new Plain();
        plain->setParent(windowA.get(), nullptr);
        // The probe's lists are guarded by this lock. They are cleared last, so lines traced while
        // the tree was being built do not count in a test.
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
        keepingprobe::g_marks.clear();
    }
    void TearDown() override
    {
        // The fixture's own references go first, because a held item survives the tidy. Only then
        // is the tree taken apart and the script engine's garbage collected, before the base class
        // ends.
        item = nullptr;
        plain = nullptr;
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // The value of a one-expression text run in it.
    static long num(Item* it, const char* code)
    {
        // -999 stands for no value, so it is not mistaken for a real 0 or -1.
        VREF v = it->lml(code);
        return v ? v->to_long() : -999;
    }
    static std::string str(Item* it, const char* code)
    {
        VREF v = it->lml(code);
        return v ? std::string(v->to_string()) : std::string("<none>");
    }
    // Calls the dispatcher directly, past the gml parser, so a test can see the state of the
    // result: called, an error, or not handled.
    static script::CFUNRESULT call(Item* it, const char* name, const script::ARGS& args = script::ARGS())
    {
        return it->script_callfunc(script::ScrivoObject::hascord(name, -1), args, nullptr);
    }
    static script::CFUNRESULT get(Item* it, const char* name)
    {
        return it->script_getvalue(script::ScrivoObject::hascord(name, -1));
    }
    static bool set(Item* it, const char* name, script::ScriptObject* value)
    {
        // Both the id and the written name are passed on; the refusal box shows the name. True
        // means the assignment was dealt with, which includes being refused.
        return it->script_setvalue(script::ScrivoObject::hascord(name, -1), value, name, it);
    }
    static std::vector<std::string> traces()
    {
        // A copy made under the lock, so the caller can compare it without holding on to it.
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        return keepingprobe::g_traced;
    }
    // Both paths scripts take: a table class's direct entries (Item) and a
    // class without a table of its own (Plain).
    std::vector<Item*> both() { return {item.get(), plain.get()}; }

    Ref<Item> item;
    Ref<Plain> plain;
};
} // namespace

// --- Dispatch ------------------------------------------------------------------

TEST_F(ItemScript, AMemberThatMustBeCalledIsRefusedWithTheCallItShouldBe)
{
    Ref<iotest::Wire> wire(new iotest::Wire("w"));
    wire->setParent(windowA.get(), nullptr);
    Ref<Plain> member(new Plain());
    // Placed under the connection, so that a tos which did run would have an io to send through.
    // The empty sent list then proves something.
    member->setParent(wire.get(), nullptr);

    member->lml("tos = 1;");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "tos 语句必须使用函数调用方式，不能直接赋值\n 正确写法 tos(1)");
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_TRUE(wire->sent.empty());
    // The refused assignment must not end up as a script variable either, as that would hide the
    // member from later reads.
    EXPECT_EQ(member->getOwnVar("tos").get(), nullptr);

    // Null shows as a single space; the name is the one written.
    boxes.clear();
    EXPECT_TRUE(set(item, "del", nullptr));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "del 语句必须使用函数调用方式，不能直接赋值\n 正确写法 del( )");
    EXPECT_TRUE(item->isActive());

    // Every name of the list, from both paths.
    const char* names[] = {"tos",
                           "too",
                           "toc",
                           "tos_new",
                           "timer",
                           "settimer",
                           "killtimer",
                           "fly2",
                           "fly",
                           "flyto",
                           "AutoNetFunToAllSub",
                           "find",
                           "setParamTimer",
                           "replaceSrc",
                           "print",
                           "printf",
                           "outAllShar",
                           "funtosub",
                           "LUMOSETLOG",
                           "movetocursor",
                           "exit",
                           "delallchild",
                           "alert",
                           "del",
                           "LUMOLOG",
                           "SETSERVER"};
    // Each name is tried on both items with the value x. The boxes are emptied each time, so one
    // box per refusal is checked exactly.
    for (Item* it : both())
        for (const char* name : names)
        {
            SCOPED_TRACE(name);
            boxes.clear();
            script::VREF v = lumo2::newStringObject("x");
            EXPECT_TRUE(set(it, name, v.get()));
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, std::string(name) +
                                         " 语句必须使用函数调用方式，不能直接赋值\n 正确写法 " + name +
                                         "(x)");
        }
    // The names include del, exit and SETSERVER: a live item and a server flag of 0 show that none
    // of these ran.
    EXPECT_TRUE(item->isActive());
    EXPECT_EQ(ItemSystem::M_ISSERVER, 0);
}

TEST_F(ItemScript, AssigningCallsTheMemberOfTheSameName)
{
    // Four spellings reach the same setter, and each step uses a new value so that one which does
    // nothing is noticed.
    for (Item* it : both())
    {
        it->lml("name = 'alpha';");
        EXPECT_STREQ(it->getName(), "alpha");
        it->lml("this.name('beta');");
        EXPECT_STREQ(it->getName(), "beta");
        it->lml("id = 'gamma';");
        EXPECT_STREQ(it->getName(), "gamma");
        it->lml("setname = 'delta';");
        EXPECT_STREQ(it->getName(), "delta");
        // Not a script variable.
        EXPECT_EQ(it->getOwnVar("name").get(), nullptr);
    }

    // An item assigned to parent moves the item under it, at the end.
    Ref<Item> other(new Item());
    // Gives windowB a child already there, so that being last differs from being the only one.
    other->setParent(windowB.get(), nullptr);
    other->setVar("target", windowB.get());
    plain->setVar("target", windowB.get());
    plain->lml("parent = target;");
    EXPECT_EQ(plain->getParent(), windowB.get());
    EXPECT_EQ(windowB->getChild()->elementAt(windowB->getChild()->size() - 1), plain.get());

    // Assigned null: a call without an argument, which renames nothing.
    EXPECT_TRUE(set(plain, "name", nullptr));
    EXPECT_STREQ(plain->getName(), "delta");
    // group = 1 makes it a group; objecttype takes the number.
    plain->lml("group = 1; objecttype = 7;");
    EXPECT_TRUE(plain->isGroup());
    EXPECT_EQ(plain->getObjectType(), 7);
    // src goes to the virtual setSrc.
    plain->lml("src = 'a.gml';");
    EXPECT_EQ(plain->srcs, std::vector<std::string>{"a.gml"});
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ItemScript, ParentWithAnythingButAnItemIsTracedAndChangesNothing)
{
    // A text is not looked up as an item's name, so 'windowB' fails like null, a number or an
    // array. Each gives exactly one trace line.
    for (const char* code : {"parent(null);", "parent(5);", "parent('windowB');", "parent([1, 2]);"})
    {
        SCOPED_TRACE(code);
        keepingprobe::g_traced.clear();
        plain->lml(code);
        EXPECT_EQ(plain->getParent(), windowA.get());
        EXPECT_EQ(traces(), std::vector<std::string>{"script set parent err:parent=NULL"});
    }
    // A loop is refused by the tree.
    Ref<Item> child(new Item());
    child->setParent(plain.get(), nullptr);
    plain->setVar("c", child.get());
    // c is plain's own child, so the move would put plain below itself.
    plain->lml("parent(c);");
    EXPECT_EQ(plain->getParent(), windowA.get());
}

TEST_F(ItemScript, PropertyReadsAnswerTheTable)
{
    for (Item* it : both())
    {
        it->setName("reader");
        it->setPos(5, 6);
        it->setSize(70, 80);
        it->setObjectType(12);
        // The reads are compared with values set through C++ just above, or with the matching
        // getter, so the script table cannot drift from the members behind it.
        EXPECT_EQ(num(it, "isobject"), 1);
        EXPECT_EQ(num(it, "this.isobject"), 1);
        EXPECT_EQ(it->lml("this").get(), it);
        EXPECT_EQ(it->lml("parent").get(), windowA.get());
        EXPECT_EQ(it->lml("window").get(), windowA.get());
        EXPECT_EQ(it->lml("screen").get(), screen.get());
        EXPECT_EQ(num(it, "isactive"), 1);
        EXPECT_EQ(str(it, "name"), "reader");
        EXPECT_EQ(num(it, "left"), 5);
        EXPECT_EQ(num(it, "top"), 6);
        EXPECT_EQ(num(it, "width"), 70);
        EXPECT_EQ(num(it, "height"), 80);
        EXPECT_EQ(num(it, "objecttype"), 12);
        it->setColor(0x123456);
        it->setAlpha(40);
        EXPECT_EQ(num(it, "color"), 0x123456);
        EXPECT_EQ(num(it, "alpha"), it->getAlpha());
        it->__setMousePos(17, 19);
        EXPECT_EQ(num(it, "mousex"), 17);
        EXPECT_EQ(num(it, "mousey"), 19);
        // Compared with what the item itself reports, as the test does not fix the size of an
        // empty document.
        int dw = 0, dh = 0;
        it->getDocumentSize(dw, dh);
        EXPECT_EQ(num(it, "DocumentWidth"), dw);
        EXPECT_EQ(num(it, "DocumentHeight"), dh);
        EXPECT_EQ(num(it, "updatecount"), num(it, "UpdateCount"));
    }
    // updatecount follows the item's count.
    frameharness::FrameHarness h(screen.get());
    // Frames have to run first, or the count could be 0 and the comparison would show little.
    h.frames(3, 10);
    EXPECT_EQ(num(item, "updatecount"), static_cast<long>(item->getUpdateCount()));
    EXPECT_GT(item->getUpdateCount(), 0u);
    EXPECT_EQ(num(item, "UpdateCount"), static_cast<long>(item->getUpdateCount()));

    // The root has no parent.
    script::CFUNRESULT r = get(screen.get(), "parent");
    EXPECT_TRUE(r.IsCall());
    EXPECT_EQ(r.value().get(), nullptr);
    // The group an item belongs to.
    windowA->setGroup(1);
    EXPECT_EQ(get(plain, "group").value().get(), windowA.get());
    // A text read: the source, empty without one.
    EXPECT_EQ(std::string(get(plain, "src").value()->to_string()), "");
}

TEST_F(ItemScript, UnknownPropertiesGetTheEnginesAnswer)
{
    for (Item* it : both())
    {
        const int id = script::ScrivoObject::hascord("noSuchProperty", -1);
        script::CFUNRESULT mine = it->script_getvalue(id);
        // The qualified name calls the engine's version directly, past the overrides. State and
        // value must both agree with it, so Item adds no answer of its own for names it does not
        // know.
        script::CFUNRESULT engine = it->script::ScrivoObject::script_getvalue(id);
        EXPECT_EQ(mine.state(), engine.state());
        EXPECT_EQ(mine.value().get(), engine.value().get());
        // A variable of that name is still read from scripts.
        it->lml("noSuchProperty = 41;");
        EXPECT_EQ(num(it, "noSuchProperty + 1"), 42);
    }
}

TEST_F(ItemScript, AppendStringIsItemSystemsAndNotInItemsOwnList)
{
    const int id = script::idOf("appendString");
    const script::MemberTable& table = Item::scriptMemberTable();
    // find looks in the class's own list only, findInherited in those of its bases as well. The
    // pair shows where the member stands, and the calls below that it is still reached.
    EXPECT_EQ(table.find(id, script::MemberKind::Method), nullptr);
    EXPECT_NE(table.findInherited(id, script::MemberKind::Method), nullptr);
    plain->lml("appendString('hello');");
    EXPECT_EQ(plain->appended, std::vector<std::string>{"hello"});
    EXPECT_TRUE(call(item, "appendString", script::ARGS("x")).IsCall());
}

TEST_F(ItemScript, TheSixAnswerBeforeAProcedureAndTheRestAfterTheChain)
{
    TempDir dir;
    const std::string file = dir / "six.gml";
    writeFile(file, "loaded = 1;");
    // With the watch off, loadex only loads the file. The switch is global, so the end of the test
    // turns it on again.
    setCheckFileOn(false);
    for (Item* it : both())
    {
        SCOPED_TRACE(it == item.get() ? "Item" : "Plain");
        // Declares procedures with the members' own names; each adds its name to ran, so the text
        // shows which of them answered instead of the member.
        it->lml("var ran = ''; var loaded = 0;"
                "void loadex(p) { ran = ran + 'loadex'; }"
                "void XEBEGINEX(t) { ran = ran + 'XEBEGINEX'; }"
                "void find(n) { ran = ran + 'find'; }"
                "void pos(x, y) { ran = ran + 'pos'; }");
        it->lml(("loadex('" + file + "');").c_str());
        it->lml("XEBEGINEX('span');");
        it->lml("find('nobody');");
        it->lml("pos(3, 4);");
        // The early members ran (the file loaded, the span opened), the
        // procedure named like Item's find answered before it, and Item2D's
        // pos answered before the procedure of its name.
        EXPECT_EQ(scripttest::var(it, "ran"), "find");
        EXPECT_EQ(scripttest::var(it, "loaded"), "1");
        EXPECT_EQ(it->getX(), 3);
        EXPECT_FALSE(keepingprobe::traced("find[nobody] err"));
        // From C++ the same order.
        EXPECT_TRUE(call(it, "find", script::ARGS("x")).IsCall());
        // The call from C++ adds a second "find" to the first.
        EXPECT_EQ(scripttest::var(it, "ran"), "findfind");
    }
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    // One span opened for each of the two items. An XEBEGINEX answered by the procedure would
    // leave no mark.
    EXPECT_EQ(keepingprobe::g_marks.size(), 2u);
    setCheckFileOn(true);
}

TEST_F(ItemScript, SplicedRowsStandAfterTheProcedure)
{
    // These names must come after a script's own procedure, so that a page can replace them. The
    // second list holds the six that a page cannot replace.
    for (const char* name : {"timer", "toEncode", "tos", "snd_stop", "getChildCount", "OpenWeb"})
    {
        SCOPED_TRACE(name);
        const script::MemberEntry* e =
            Item::scriptMemberTable().find(script::idOf(name), script::MemberKind::Method);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->tier, script::MemberTier::AfterProcedure);
    }
    for (const char* name : {"checkfilemodify", "loadex", "srcex", "importex", "XEBEGINEX", "XEEND"})
    {
        SCOPED_TRACE(name);
        const script::MemberEntry* e =
            Item::scriptMemberTable().find(script::idOf(name), script::MemberKind::Method);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->tier, script::MemberTier::BeforeProcedure);
    }
    // One entry per name and kind, though a group also wrote a setter for a
    // name the assignments call through.
    const auto& entries = Item::scriptMemberTable().entries();
    // A second setter entry under the same id would make the answer depend on which is found
    // first.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const script::MemberEntry& e) {
                                return e.id == script::idOf("snd_stop") && e.kind == script::MemberKind::Set;
                            }),
              1);
    // A procedure named like a spliced member answers in its place.
    item->lml("var r = ''; void toEncode(t) { r = 'mine'; }");
    item->lml("toEncode('a b');");
    EXPECT_EQ(scripttest::var(item, "r"), "mine");
}

// --- Values -------------------------------------------------------------------

TEST_F(ItemScript, FactoriesAreNewPerReadAndMakeNewValues)
{
    script::CFUNRESULT a = get(item, "syspoint2");
    script::CFUNRESULT b = get(item, "syspoint2");
    ASSERT_TRUE(a.hasValue());
    ASSERT_TRUE(b.hasValue());
    EXPECT_NE(a.value().get(), b.value().get());
    // Name and length are ignored, so odd values and null have to give the same kind of object.
    VREF v1 = a.value()->new_object("ignored", 99);
    VREF v2 = a.value()->new_object(nullptr, 0);
    ASSERT_TRUE(v1);
    EXPECT_NE(v1.get(), v2.get());
    // Two checks, because a cast to the smaller vector would also accept a larger one derived from
    // it. The table below does the same for syspoint3.
    EXPECT_NE(dynamic_cast<script::Vector2Object*>(v1.get()), nullptr);
    EXPECT_EQ(dynamic_cast<script::Vector3Object*>(v1.get()), nullptr);

    struct Case
    {
        const char* name;
        bool (*is)(script::ScriptObject*);
    };
    // Every row makes its object with the same meaningless name and length, so the factory alone
    // decides the type.
    const Case cases[] = {
        {"syspoint3", [](script::ScriptObject* o)
         { return dynamic_cast<script::Vector3Object*>(o) && !dynamic_cast<script::Vector4Object*>(o); }},
        {"syspoint4",
         [](script::ScriptObject* o) { return dynamic_cast<script::Vector4Object*>(o) != nullptr; }},
        {"sysarray",
         [](script::ScriptObject* o) { return dynamic_cast<script::ArrayObject*>(o) != nullptr; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        script::CFUNRESULT f = get(plain, c.name);
        ASSERT_TRUE(f.hasValue());
        VREF made = f.value()->new_object("anything", 12345);
        ASSERT_TRUE(made);
        EXPECT_TRUE(c.is(made.get()));
    }
    // The array factory ignores the name and length: a new empty array.
    VREF arr = get(item, "sysarray").value()->new_object("1,2,3", 5);
    auto* array = dynamic_cast<script::ArrayObject*>(arr.get());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->size(), 0);

    // From gml: a factory read and called.
    EXPECT_EQ(str(item, "var f = syspoint3; var v = f(1, 2, 3); return v;"), "1,2,3");
    EXPECT_EQ(str(item, "var f = sysarray; var v = f(4, 5); return v;"), "4,5");
}

TEST_F(ItemScript, TextAndNumberValues)
{
    // An empty text is a real string value and not a missing one, and null text gives the same.
    VREF empty = lumo2::newStringObject("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::string(empty->to_string()), "");
    EXPECT_EQ(empty->valueKind(), script::ValueKind::String);
    EXPECT_EQ(std::string(lumo2::newStringObject(nullptr)->to_string()), "");
    EXPECT_EQ(std::string(lumo2::newStringObject("中文")->to_string()), "中文");
    EXPECT_EQ(lumo2::newLongObject(-5)->to_long(), -5);
}

// --- Tree, identity, life cycle ------------------------------------------------

TEST_F(ItemScript, FindSearchesToTheDepthGiven)
{
    Ref<Item> child(new Item());
    child->setName("child");
    child->setParent(plain.get(), nullptr);
    Ref<Item> grand(new Item());
    grand->setName("grand");
    grand->setParent(child.get(), nullptr);

    // Without a depth the search goes below the children and reaches grand; with 0 it still sees
    // child but no longer grand.
    EXPECT_EQ(plain->lml("find('grand')").get(), grand.get());
    EXPECT_EQ(plain->lml("find('child', 0)").get(), child.get());
    // Depth 0 stays with the children.
    script::CFUNRESULT r = call(plain, "find", script::ARGS("grand"));
    EXPECT_EQ(r.value().get(), grand.get());
    script::ARGS shallow("grand");
    shallow.add(0L);
    r = call(plain, "find", shallow);
    // An error for the C++ caller. The trace names the text searched for, so a later check can
    // find the right line.
    EXPECT_TRUE(r.isError());
    EXPECT_TRUE(keepingprobe::traced("find[grand] err"));
    EXPECT_TRUE(call(plain, "find").isError());
    // A find that answers nothing is how a script asks whether an item is
    // there: null to the script, a line in the trace, nothing on the
    // terminal.
    plain->lml("var got = 'null'; if (find('nowhere')) got = 'found';");
    EXPECT_EQ(scripttest::var(plain, "got"), "null");
    EXPECT_TRUE(keepingprobe::traced("find[nowhere] err"));
    EXPECT_FALSE(keepingprobe::printed("find[nowhere] err"));
    EXPECT_FALSE(keepingprobe::printed("find[grand] err"));
}

TEST_F(ItemScript, CallsIntoChildren)
{
    // A Unit records the argument of each note call in its log, which shows which child was called
    // and with what.
    Ref<Unit> a(new Unit("a")), b(new Unit("b"));
    a->setParent(plain.get(), nullptr);
    b->setParent(plain.get(), nullptr);

    // funtosub: the child at the index, the rest of the arguments.
    plain->lml("funtosub(1, 'note', 'hi');");
    EXPECT_TRUE(a->log.empty());
    EXPECT_EQ(b->log, std::vector<std::string>{"hi"});
    // Past the children: not run, nothing called.
    script::ARGS past(2L);
    past.add("note");
    past.add("x");
    EXPECT_FALSE(call(plain, "funtosub", past).IsCall());
    script::ARGS two(0L);
    two.add("note");
    EXPECT_TRUE(call(plain, "funtosub", two).isError());
    // One entry in all: neither failed call reached a child.
    EXPECT_EQ(a->log.size() + b->log.size(), 1u);

    // funtoallsub: every child; the name alone is an error.
    script::ARGS all("note");
    all.add("all");
    script::CFUNRESULT r = call(plain, "funtoallsub", all);
    EXPECT_TRUE(r.IsCall());
    EXPECT_EQ(a->log.back(), "all");
    EXPECT_EQ(b->log.back(), "all");
    EXPECT_TRUE(call(plain, "funtoallsub", script::ARGS("note")).isError());
    // Still one entry, so the call without arguments for the children stopped before the first of
    // them.
    EXPECT_EQ(a->log.size(), 1u);
}

TEST_F(ItemScript, ProceduresOnChildren)
{
    Ref<Item> a(new Item()), b(new Item()), c(new Item());
    for (Item* it : {a.get(), b.get(), c.get()})
        it->setParent(plain.get(), nullptr);
    // The procedures add to seen instead of replacing it, so its letters show every call that got
    // through and their order.
    a->lml("var kind = 'red'; var seen = ''; void hit(x) { seen = seen + x; }");
    b->lml("var kind = 'RED'; var seen = ''; void hit(x) { seen = seen + x; }");
    // c has no variable kind.
    c->lml("var seen = ''; void hit(x) { seen = seen + x; }");
    b->setObjectType(3);

    // Without conditions each child is called, whether it has the variable or not.
    plain->lml("scriptprcallsub('hit', 'A');");
    EXPECT_EQ(scripttest::var(a, "seen"), "A");
    EXPECT_EQ(scripttest::var(c, "seen"), "A");

    // Any type, exact value: only a; c is skipped (no variable).
    plain->lml("scriptprcallsub2(-1, 'kind', 'red', 'hit', 'B');");
    EXPECT_EQ(scripttest::var(a, "seen"), "AB");
    EXPECT_EQ(scripttest::var(b, "seen"), "A");
    EXPECT_EQ(scripttest::var(c, "seen"), "A");
    // Now type and value must both fit, and only b has type 3 with 'RED'.
    plain->lml("scriptprcallsub2(3, 'kind', 'RED', 'hit', 'C');");
    EXPECT_EQ(scripttest::var(b, "seen"), "AC");
    EXPECT_EQ(scripttest::var(a, "seen"), "AB");

    // Type, variable and value without a procedure name leave nothing to call.
    script::ARGS three(-1L);
    three.add("kind");
    three.add("red");
    EXPECT_TRUE(call(plain, "scriptprcallsub2", three).isError());
    EXPECT_TRUE(call(plain, "scriptprcallsub").isError());

    // scriptprc on the item itself, the result unchanged.
    plain->lml("var got = 0; void twice(n) { got = n * 2; return n * 2; }");
    script::ARGS args("twice");
    args.add(21L);
    // The procedure sets a variable and returns a value, so the test sees both that it ran and
    // that its 42 came back untouched.
    script::CFUNRESULT r = call(plain, "scriptprc", args);
    EXPECT_EQ(r.value() ? r.value()->to_long() : -1, 42);
    EXPECT_EQ(scripttest::var(plain, "got"), "42");
    // An unknown procedure means not called, while a missing name is an error.
    EXPECT_FALSE(call(plain, "scriptprc", script::ARGS("none")).IsCall());
    EXPECT_TRUE(call(plain, "scriptprc").isError());
}

TEST_F(ItemScript, CountsOfChildrenAndParents)
{
    Ref<Item> a(new Item()), b(new Item());
    a->setParent(plain.get(), nullptr);
    b->setParent(a.get(), nullptr);
    // Only direct children count: b stands below a and is not included.
    EXPECT_EQ(num(plain, "getChildCount()"), 1);
    EXPECT_EQ(num(b, "getChildCount()"), 0);

    b->setVar("p", plain.get());
    a->setVar("p", plain.get());
    EXPECT_EQ(num(a, "getCountOfParent(p)"), 1);
    EXPECT_EQ(num(b, "getCountOfParent(p)"), 2);
    EXPECT_EQ(num(plain, "getCountOfParent(this)"), 0);
    // Without an argument (or with something not an item): up to the screen.
    EXPECT_EQ(num(b, "getCountOfParent()"), 4);
    EXPECT_EQ(num(b, "getCountOfParent(5)"), 4);
    EXPECT_EQ(call(screen.get(), "getCountOfParent").value()->to_long(), 0);

    // Detached: the items above it. Parent and child hold each other, so
    // the subtree goes by deleting and tidying its root once only the root
    // is held.
    Ref<Item> top(new Item());
    {
        Ref<Item> mid(new Item()), low(new Item());
        mid->setParent(top.get(), nullptr);
        low->setParent(mid.get(), nullptr);
        // plain is not above low, so the count ends where the parents run out: mid and top make 2.
        EXPECT_EQ(call(low, "getCountOfParent", script::ARGS(plain.get())).value()->to_long(), 2);
    }
    tearDown(top.get());
}

// A subtree outside the tree holds the screen (its items' window) and its
// parents until deletion and tidying take it apart; a reference a caller
// still holds keeps its item through a tidy, and a later tidy takes it. An
// item handed to a call as an argument keeps nothing.
TEST_F(ItemScript, DetachedSubtreeIsFreedByDeletionAndTidy)
{
    // All later checks are relative to these three counts, so what the fixture made does not
    // matter.
    const long screenRefs = screen->GetRef();
    const long plainRefs = plain->GetRef();
    const int items = ItemSystem::OBJECTCOUNT;
    Ref<Item> top(new Item());
    Ref<Item> low(new Item());
    {
        Ref<Item> mid(new Item());
        mid->setParent(top.get(), nullptr);
        low->setParent(mid.get(), nullptr);
        // Not in a window: each linked item's window is the screen.
        EXPECT_EQ(screen->GetRef(), screenRefs + 2);
        EXPECT_EQ(call(low, "getCountOfParent", script::ARGS(plain.get())).value()->to_long(), 2);
        EXPECT_EQ(call(mid, "getCountOfParent", script::ARGS(plain.get())).value()->to_long(), 1);
        // Still the old count: the argument lists were temporary and have let go of plain.
        EXPECT_EQ(plain->GetRef(), plainRefs);
    }
    // The local reference to mid is gone, yet nothing was freed, since the links in the tree still
    // hold it.
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, items + 3);

    // low is still held here: the tidy keeps it, and with it mid.
    tearDown(top.get());
    EXPECT_FALSE(low->isActive());
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, items + 3);
    // The one child is mid, which cannot go while low below it is held.
    EXPECT_EQ(top->getChild()->size(), 1);

    // Once the caller lets go, the next tidy frees both.
    low = nullptr;
    top->__tidy();
    // Only top is left, and the screen is back at its first count, so the freed items also gave up
    // their window.
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, items + 1);
    EXPECT_EQ(screen->GetRef(), screenRefs);
    // The last reference is the local one, so clearing it destroys the item.
    EXPECT_EQ(top->GetRef(), 1);
    top = nullptr;
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, items);
    EXPECT_EQ(plain->GetRef(), plainRefs);
}

TEST_F(ItemScript, LifeCycleMembers)
{
    Ref<Item> a(new Item()), b(new Item());
    a->setParent(plain.get(), nullptr);
    b->setParent(plain.get(), nullptr);
    // The items are held outside the tree, so they can still be asked for their state after
    // deletion.
    plain->lml("delallchild();");
    EXPECT_FALSE(a->isActive());
    EXPECT_FALSE(b->isActive());

    Ref<Item> gone(new Item());
    gone->setParent(plain.get(), nullptr);
    gone->lml("del();");
    EXPECT_FALSE(gone->isActive());

    // new makes an object of the class under the item, not returned.
    const int before = plain->getChild()->activeSize();
    EXPECT_TRUE(call(plain, "new", script::ARGS("Plain")).IsCall());
    EXPECT_EQ(plain->getChild()->activeSize(), before + 1);
    // The upper-case spelling does the same, so the count rises by two in all. No value comes
    // back, and a script has to find the new child through the tree.
    EXPECT_FALSE(call(plain, "NEW", script::ARGS("Plain")).hasValue());
    EXPECT_EQ(plain->getChild()->activeSize(), before + 2);

    plain->lml("CHECKUPDATEDELAY(1); enablechild(0);");
    EXPECT_TRUE(plain->getCheckUpdateDelay());
    // Asked for without its argument, neither member reads a value: as a call both need one.
    EXPECT_TRUE(call(plain, "CHECKUPDATEDELAY").isError());
    EXPECT_TRUE(call(plain, "objecttype").isError());

    // exit and type succeed and do nothing.
    for (const char* name : {"exit", "type", "setDebug"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(call(plain, name, script::ARGS("1")).IsCall());
        EXPECT_TRUE(call(plain, name).IsCall());
        EXPECT_TRUE(plain->isActive());
    }
}

TEST_F(ItemScript, ReplaySaverIsTheActiveItemOrNone)
{
    plain->lml("reggamereplaysaveobj();");
    EXPECT_EQ(ItemSaveRecord::getRecordMange(), plain.get());
    EXPECT_TRUE(keepingprobe::traced("注册录像保存者\n"));

    // An item being deleted empties the saver.
    Ref<Item> dying(new Item());
    dying->setParent(windowA.get(), nullptr);
    // The procedure runs while del is under way, when the item is no longer active. The
    // registration therefore stores null and also pushes out plain, which was registered before.
    dying->lml("void OnDelete() { reggamereplaysaveobj(); }");
    dying->del();
    EXPECT_EQ(ItemSaveRecord::getRecordMange(), nullptr);
}

// --- Loading, sources, downloads, file watches ----------------------------------

class ItemScriptWatch : public ItemScript
{
protected:
    void SetUp() override
    {
        ItemScript::SetUp();
        // Starts at the real time, taken before the clock is swapped, so timers set up so far do
        // not see a jump. From then on time stands still until advance moves it.
        g_now = xcurrentTimeMillis();
        xsetClockSource(&fakeClock);
        list = timers()->timerList(2);
        box = new LoadBox();
        box->setParent(windowA.get(), nullptr);
        // The loaded files add to this counter, so its value tells how often and with which
        // content they ran.
        box->lml("var n = 0;");
    }
    void TearDown() override
    {
        // The box is deleted and time moved on while the fake clock and the timer list still work,
        // so its watch can end. The real clock comes back last, after the tree is gone.
        box->del();
        advance(1000);
        box = nullptr;
        ItemScript::TearDown();
        xsetClockSource(nullptr);
    }
    void advance(int64_t ms)
    {
        g_now += ms;
        // The list is driven by hand with the same time the clock reports, so no test has to wait.
        list->update(g_now);
    }
    long n() { return std::stol(scripttest::var(box, "n")); }

    ixtimerlist* list = nullptr;
    Ref<LoadBox> box;
};

TEST_F(ItemScriptWatch, LoadexLoadsNowAndAgainAfterEachSave)
{
    TempDir dir;
    const std::string file = dir / "count.gml";
    writeFile(file, "n = n + 1;");
    // The stamp is set before the watch begins. The later stamps 2 and 3 then count as changes,
    // however fast the test runs.
    setWriteTime(file, 1);
    box->lml(("loadex('" + file + "');").c_str());
    EXPECT_EQ(n(), 1);
    EXPECT_TRUE(traced("检测文件修改:" + file + " 执行:[load(\"" + file + "\")]\n"));
    advance(500);
    // Time alone is no reason to load again: with the stamp unchanged the counter stays at 1.
    EXPECT_EQ(n(), 1);

    writeFile(file, "n = n + 10;");
    setWriteTime(file, 2);
    advance(500);
    // The amounts 1, 10 and 100 keep the loads apart: 11 means the first content once and the
    // second once, and 111 adds the third once.
    EXPECT_EQ(n(), 11);
    writeFile(file, "n = n + 100;");
    setWriteTime(file, 3);
    advance(500);
    EXPECT_EQ(n(), 111);
}

TEST_F(ItemScriptWatch, CheckfilemodifyReplacesTheFirstFileMarkOnly)
{
    TempDir dir;
    const std::string file = dir / "w.txt";
    writeFile(file, "x");
    setWriteTime(file, 1);
    struct Case
    {
        std::string script, watched;
    };
    // A script without the mark is watched as an empty text. With two marks the first becomes the
    // quoted file name and the second stays as written.
    const Case cases[] = {
        {"n = n + 1;", ""},
        {"f = *file*; g = *file*;", "f = \"" + file + "\"; g = *file*;"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        script::ARGS args(file.c_str());
        args.add(c.script.c_str());
        EXPECT_TRUE(call(box, "checkfilemodify", args).IsCall());
        // The trace line carries the script after the replacement, which makes it visible without
        // waiting for a change.
        EXPECT_TRUE(traced("检测文件修改:" + file + " 执行:[" + c.watched + "]\n"));
    }
    // The empty script runs nothing when the file changes.
    setWriteTime(file, 2);
    advance(500);
    // The first case would have raised n had its text been kept. The zero shows that the change
    // ran neither it nor the unreplaced original.
    EXPECT_EQ(n(), 0);
    EXPECT_TRUE(call(box, "checkfilemodify", script::ARGS(file.c_str())).isError());
}

TEST_F(ItemScriptWatch, SrcexAndImportexWatchWithTheirOwnScripts)
{
    TempDir dir;
    const std::string file = dir / "page.gml";
    writeFile(file, "imported = 1;");
    setWriteTime(file, 1);
    plain->lml(("srcex('" + file + "');").c_str());
    // The source is set at once, before any change to the file; the watch then repeats it through
    // src.
    EXPECT_EQ(plain->srcs, std::vector<std::string>{file});
    EXPECT_TRUE(traced("检测文件修改:" + file + " 执行:[src(\"" + file + "\")]\n"));
    box->lml(("importex('" + file + "');").c_str());
    // importex watches with window.load, so a later change is loaded into the window and not into
    // the item that asked.
    EXPECT_TRUE(traced("检测文件修改:" + file + " 执行:[window.load(\"" + file + "\")]\n"));
    // plain is watching too, so it is deleted and time moved on while the temporary file still
    // exists. The box gets the same treatment in TearDown.
    plain->del();
    advance(1000);
}

TEST_F(ItemScript, SourcesBasePathAndSaving)
{
    // src with two arguments does nothing and succeeds.
    script::ARGS two("a");
    two.add("b");
    EXPECT_TRUE(call(plain, "src", two).IsCall());
    EXPECT_TRUE(plain->srcs.empty());
    plain->lml("setsrc('one');");
    EXPECT_EQ(plain->srcs, std::vector<std::string>{"one"});

    // The base path is global to the process, so it is saved here and put back. Null is read as an
    // empty text, since a string cannot be built from null.
    const std::string oldBase = File::getBasePath() ? File::getBasePath() : "";
    item->lml("BASEPATH('/base/');");
    EXPECT_STREQ(File::getBasePath(), "/base/");
    File::setBasePath(oldBase.c_str());

    plain->lml("SaveToFile('f.dat');");
    plain->lml("SaveToFile('g.dat', 3, 4);");
    // The two numbers are optional and default to 0. They reach the item as the parameters of the
    // save event that Plain records.
    EXPECT_EQ(plain->saves, (std::vector<std::string>{"f.dat 0 0", "g.dat 3 4"}));
    EXPECT_TRUE(call(plain, "SaveToFile").isError());
}

TEST_F(ItemScript, DownloadOfALocalFileLoadsItInTheItem)
{
    TempDir dir;
    const std::string file = dir / "d.gml";
    writeFile(file, "got = 'yes';");
    item->lml("var got = 'no';");
    item->lml(("download('" + file + "', 'load', 0, 0, 0);").c_str());
    // Checked right after the call with no frame in between, so a local file is loaded before
    // download returns.
    EXPECT_EQ(scripttest::var(item, "got"), "yes");
    EXPECT_TRUE(call(item, "download", script::ARGS(file.c_str())).isError());
}

TEST_F(ItemScript, DownloadCountAndThreadMode)
{
    Ref<Item> a(new Item());
    a->setParent(plain.get(), nullptr);
    EXPECT_EQ(num(plain, "getdownloadbythreadcound()"), 0);
    // Two started under a and one under plain. The count covers an item and those below it: 3 for
    // plain, 2 for a alone.
    a->_downloadstart();
    a->_downloadstart();
    plain->_downloadstart();
    EXPECT_EQ(num(plain, "getdownloadbythreadcound()"), 3);
    EXPECT_EQ(num(a, "getdownloadbythreadcound()"), 2);
    // Each start needs its own end. One too few would leave the count above 0.
    a->_downloadok();
    a->_downloadok();
    plain->_downloadok();
    EXPECT_EQ(num(plain, "getdownloadbythreadcound()"), 0);
    EXPECT_TRUE(call(plain, "downloadbythread", script::ARGS(1L)).IsCall());
    EXPECT_TRUE(call(plain, "downloadbythread").isError());
}

TEST_F(ItemScript, OpenWebPassesOnlyWebAndMailAddresses)
{
    std::vector<std::string> opened;
    // The hook takes the place of the real opening, so no browser starts. It writes to a local
    // list, and the old hook has to be back before that list goes.
    lumo2::ShellOpenHook old = lumo2::SetShellOpenHook(
        [&](const std::string& address)
        {
            opened.push_back(address);
            return true;
        });
    for (const char* address :
         {"http://example.org/a", "https://example.org/b", "mailto:someone@example.org"})
    {
        SCOPED_TRACE(address);
        script::CFUNRESULT r = call(item, "OpenWeb", script::ARGS(address));
        // Asks ItemSystem's dispatcher directly, only to compare the state. The final list has
        // three entries and not six, so this second call opens nothing.
        script::CFUNRESULT chain =
            item->ItemSystem::script_callfunc(script::idOf("OpenWeb"), script::ARGS(address), nullptr);
        EXPECT_EQ(r.state(), chain.state());
    }
    for (const char* address : {"file:///etc", "/etc/passwd", "-x"})
    {
        SCOPED_TRACE(address);
        keepingprobe::g_traced.clear();
        item->lml((std::string("OpenWeb('") + address + "');").c_str());
        // The refusal is seen in the trace, and the list checked below shows that the hook was not
        // reached for these.
        EXPECT_TRUE(keepingprobe::traced(std::string("ShellOpen: refused [") + address + "]"));
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"http://example.org/a", "https://example.org/b",
                                                "mailto:someone@example.org"}));
    lumo2::SetShellOpenHook(old);
}

// --- Input, layout, view ---------------------------------------------------------

TEST_F(ItemScript, MoveToCursorHoldsOnlyTheRightAndBottomEdges)
{
    struct Case
    {
        const char* name;
        int mouseX, mouseY, w, h, dx, dy;
        int x, y;
    };
    // The parent (windowA) is 400 by 300.
    const Case cases[] = {
        {"inside", 100, 100, 50, 40, 5, 6, 105, 106},
        {"right edge", 390, 10, 50, 40, 0, 0, 350, 10},
        {"bottom edge", 10, 290, 50, 40, 0, 0, 10, 260},
        {"left of the parent", 5, 5, 50, 40, -20, -30, -15, -25},
        {"wider than the parent", 10, 10, 500, 40, 0, 0, -100, 10},
    };
    // The position is the cursor plus the offset: 100 + 5 = 105 and 100 + 6 = 106. It is held back
    // at the parent's size less the item's, so 390 becomes 400 - 50 = 350 and 290 becomes 300 - 40
    // = 260. Negative results stay: 5 - 20 = -15. An item 500 wide ends at 400 - 500 = -100, not
    // at 0.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        windowA->__setMousePos(c.mouseX, c.mouseY);
        plain->setSize(c.w, c.h);
        plain->lml(("movetocursor(" + std::to_string(c.dx) + ", " + std::to_string(c.dy) + ");").c_str());
        EXPECT_EQ(plain->getX(), c.x);
        EXPECT_EQ(plain->getY(), c.y);
    }
    plain->setPos(1, 2);
    // One number is not enough, and the position set just above stays.
    plain->lml("movetocursor(5);");
    EXPECT_EQ(plain->getX(), 1);
}

TEST_F(ItemScript, FocusMembers)
{
    EXPECT_EQ(num(plain, "isFocus()"), 0);
    // Without an argument the focus is not taken and a line is traced; the focus needs the 1.
    plain->lml("focus();");
    EXPECT_TRUE(keepingprobe::traced("setFocus err"));
    EXPECT_FALSE(plain->isFocus());
    plain->lml("setFocus(1);");
    EXPECT_TRUE(plain->isFocus());
    EXPECT_EQ(num(plain, "isFocus()"), 1);
    item->lml("focus = 1;");
    EXPECT_TRUE(item->isFocus());
    // Only one item has the focus, so giving it to item takes it away from plain.
    EXPECT_FALSE(plain->isFocus());
}

TEST_F(ItemScript, LayoutAndViewMembers)
{
    plain->lml("starttypeset(); adjustPosAndSize();");
    // Both names lead to the same virtual call, with the item itself as the argument.
    EXPECT_EQ(plain->adjusted, (std::vector<Item*>{plain.get(), plain.get()}));

    plain->lml("capturemouse(1);");
    EXPECT_TRUE(plain->getCaptureMouse());
    // The assignment is turned into a call with 0, so it switches the capture off instead of
    // making a variable.
    plain->lml("capturemouse = 0;");
    EXPECT_FALSE(plain->getCaptureMouse());

    EXPECT_EQ(num(plain, "getViewX()"), 0);
    EXPECT_EQ(num(plain, "getViewY()"), 0);
    EXPECT_EQ(num(plain, "getFramesCount()"), 0);

    Ref<Item> a(new Item()), b(new Item());
    a->setParent(windowB.get(), nullptr);
    b->setParent(windowB.get(), nullptr);
    b->lml("moveIndexOfParent(0);");
    // b was added after a, so finding it at index 0 shows that it was moved.
    EXPECT_EQ(windowB->getChild()->elementAt(0), b.get());
}

TEST_F(ItemScript, MembersKeepTheirCountRules)
{
    struct Case
    {
        const char* code;
        std::vector<std::string> scrolls;
    };
    // Exactly one text: other counts do nothing.
    const Case cases[] = {
        {"scroll('yes');", {"s:yes"}},    {"vscroll('no');", {"v:no"}},
        {"hscroll('auto');", {"h:auto"}}, {"scroll('a', 'b'); vscroll(); hscroll('x', 'y');", {}},
        {"scroll = 'yes';", {"s:yes"}},   {"vscroll = 'no'; hscroll = 'x';", {"v:no", "h:x"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        // Emptied for each case, so a call with the wrong count shows up as an empty list.
        plain->scrolls.clear();
        plain->lml(c.code);
        EXPECT_EQ(plain->scrolls, c.scrolls);
    }

    // drag takes at least one text; none given does nothing.
    plain->lml("drag();");
    EXPECT_EQ(plain->getDragMode(), 0);
    plain->lml("drag('self');");
    // The mode is remembered and not written as a number, so the test asks only that 'self'
    // differs from none and that both spellings agree.
    const int selfMode = plain->getDragMode();
    EXPECT_NE(selfMode, 0);
    plain->lml("setdrag('none');");
    EXPECT_EQ(plain->getDragMode(), 0);
    plain->lml("drag = 'self';");
    EXPECT_EQ(plain->getDragMode(), selfMode);

    // delaydel sets the time; without a number nothing.
    plain->lml("delaydel();");
    // -1 means that no deletion time is set.
    EXPECT_EQ(plain->getDelTime(), -1);
    plain->lml("delaydel(1000);");
    EXPECT_GT(plain->getDelTime(), 0);

    // SaveRecord: exactly one flag.
    item->lml("SaveRecord(1, 2);");
    EXPECT_FALSE(item->save_isSaveRcord());
    item->lml("SaveRecord(1);");
    EXPECT_TRUE(item->save_isSaveRcord());
    item->lml("SaveRecord = 0;");
    EXPECT_FALSE(item->save_isSaveRcord());

    // replaceSrc: exactly two; the first occurrence.
    plain->setSrc("a-b-a");
    plain->lml("replaceSrc('a'); replaceSrc('a', 'c', 'd');");
    // Still only the source set above, so neither wrong call reached setSrc.
    EXPECT_EQ(plain->srcs.size(), 1u);
    plain->lml("replaceSrc('a', 'c');");
    // "a-b-a" becomes "c-b-a": the second a stays. The text is read through getSrc and handed back
    // through setSrc, so the new source adds one more entry.
    EXPECT_EQ(plain->srcs.back(), "c-b-a");

    // Members that must be called are not assigned by a page attribute
    // either, and a wrong count of group changes nothing.
    plain->lml("group(1, 2);");
    EXPECT_FALSE(plain->isGroup());
    plain->lml("capturemouse(1, 2);");
    EXPECT_FALSE(plain->getCaptureMouse());
    // None of the wrong counts above raises a box; they are passed over in silence.
    EXPECT_TRUE(boxes.empty());
}

// --- Logging, tracing, messages -----------------------------------------------------

TEST_F(ItemScript, TextsAreWrittenAsValuesNeverAsFormats)
{
    plain->lml("print('100%d done');");
    plain->lml("printf('%s%s');");
    plain->lml("LUMOLOG(2, 'level %s %n');");
    // The percent signs come out unchanged. Used as a format, '%s%s' or %n would make the tracer
    // look for arguments that were never passed.
    EXPECT_EQ(traces(), (std::vector<std::string>{"100%d done", "%s%s", "level %s %n"}));
    EXPECT_TRUE(call(plain, "LUMOLOG", script::ARGS(1L)).isError());
    keepingprobe::g_traced.clear();
    plain->lml("print('a', 'b');");
    // print wants exactly one text, and with two it writes neither.
    EXPECT_TRUE(traces().empty());
}

TEST_F(ItemScript, SetLogTracesThenPassesTheNumbers)
{
    plain->lml("LUMOSETLOG(1, 2, 3);");
    // The member's own line comes first, then the one from the log itself, so the order also shows
    // that the numbers were passed on.
    EXPECT_EQ(traces(), (std::vector<std::string>{"A#Setlog 1 2 3\n", "setLog|1|2|3"}));
    script::ARGS two(1L, 2L);
    EXPECT_TRUE(call(plain, "LUMOSETLOG", two).isError());
    EXPECT_TRUE(call(plain, "LUMOOPENLOG").isError());
    // Opening the log takes one argument, and without it the call is an error.
    EXPECT_TRUE(call(plain, "LUMOOPENLOG", script::ARGS(1L)).IsCall());
}

TEST_F(ItemScript, AlertShowsCaptionAndMessage)
{
    // "@@" parts the caption from the message. Without it the whole text is the message and the
    // default caption is used.
    plain->lml("alert('Title@@the message');");
    plain->lml("alert('plain %s text');");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Title");
    EXPECT_EQ(boxes[0].text, "the message");
    EXPECT_EQ(boxes[1].caption, "提示");
    EXPECT_EQ(boxes[1].text, "plain %s text");
}

TEST_F(ItemScript, OpenSystemLogSwitchesTheTracesOnAndAnswersAsTheChain)
{
    // The log level is global and this call changes it, so the old value is put back at the end.
    const int old = g_SystemLog;
    script::CFUNRESULT r = call(plain, "opensystemlog");
    // The same call made directly on the base class. Only the states are compared, so a script
    // sees no difference between the two ways.
    script::CFUNRESULT chain =
        plain->ItemSystem::script_callfunc(script::idOf("opensystemlog"), script::ARGS(), nullptr);
    EXPECT_EQ(r.state(), chain.state());
    EXPECT_EQ(g_SystemLog, 1);
    EXPECT_TRUE(keepingprobe::traced("setLog|1|1|9"));
    g_SystemLog = old;
}

TEST_F(ItemScript, SectionMarks)
{
    plain->lml("XEBEGINEX('load'); XEEND('load');");
    // Held to the end of the test, because the marks are read in place and not copied.
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    ASSERT_EQ(keepingprobe::g_marks.size(), 2u);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(keepingprobe::g_marks[0].rfind("begin|", 0), 0u);
    EXPECT_NE(keepingprobe::g_marks[0].find("|load"), std::string::npos);
    EXPECT_EQ(keepingprobe::g_marks[1].rfind("end|", 0), 0u);
}

// A class without a table of its own sends every script call on its objects,
// inherited members included, down the general path.
TEST(ItemScriptTables, EveryPageTagAndItemClassHasATableOfItsOwn)
{
    // These classes are listed by hand, and the loop below adds what the page tags make. A new
    // class that has no tag needs an entry here to be checked.
    std::vector<std::pair<std::string, script::ScrivoObject*>> objects = {
        {"RichEdit", new RichEdit()},   {"FillImgs", new FillImgs()},   {"EditPos", new EditPos()},
        {"ScrollOneBar", new ScrollOneBar()}, {"DebugPage", new DebugPage()}, {"Item", new Item()},
    };
    size_t count = 0;
    const PageTag* tags = pageTags(count);
    for (size_t i = 0; i < count; ++i)
        objects.emplace_back(tags[i].name, tags[i].make());
    for (auto& [name, object] : objects)
    {
        // Takes hold of the bare pointer, so each object is let go at the end of its round.
        script::VREF hold(object);
        const script::MemberTable* table = object->script_memberTable();
        ASSERT_NE(table, nullptr) << name;
        // A class that forgot its own table would answer with the one inherited from its base.
        // That is not null, so only comparing the exact type finds it.
        EXPECT_TRUE(typeid(*object) == table->type()) << name;
    }
}
