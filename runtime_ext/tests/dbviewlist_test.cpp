// "DBViewList": made by its script name, it answers to its own class name;
// ViewList drives the list object the page put in "_LISTITEM".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editordb.h"
#include "scrivoobject.h"
#include "scriptvalue.h"
#include "scrivomembers.h"

using namespace editordb;

namespace
{
// The page's list object: records the three list methods.
class RecordingList : public script::ScrivoObject
{
public:
    // One text per call in the order received: the method name, then a colon and the arguments
    // joined by commas.
    std::vector<std::string> calls;

    // Ids other than the three list methods go on to ScrivoObject, so the object otherwise behaves
    // like a plain script object.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        std::string call;
        if (id == script::idOf("deleteall"))
            call = "deleteall";
        else if (id == script::idOf("column"))
            call = "column";
        else if (id == script::idOf("itemtext"))
            call = "itemtext";
        else
            return ScrivoObject::script_callfunc(id, args, extra);
        // The first argument is preceded by a colon and later ones by a comma, so "id" and 100
        // give "column:id,100", while a call without arguments stays the bare name.
        for (int i = 0; i < args.size(); ++i)
            call += std::string(i ? "," : ":") + static_cast<const char*>(args[i]->to_string());
        calls.push_back(call);
        // What the list answers does not matter to the caller.
        return script::CFUN_ERR;
    }
};

// The same object twice: view holds the reference, and object is a plain pointer for calling
// members, to be used only while view lives.
struct Made
{
    VREF view;
    script::ScrivoObject* object = nullptr;
};

Made makeView()
{
    Made m;
    // Created by its script name, so the test needs no C++ type for the view. The callers check
    // the pointer for null before they use it.
    m.object = script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "DBViewList", nullptr, false);
    m.view = VREF(m.object);
    return m;
}

// Passes each name as its own argument, which lets a test call ViewList with too few or too many.
script::CFUNRESULT viewList(script::ScrivoObject* view, std::initializer_list<const char*> names)
{
    script::ARGS args;
    for (const char* n : names)
        args.add(n);
    return view->fun("ViewList", args);
}
} // namespace

// The name used to create the object, "DBViewList", differs from the class name it reports,
// "CDBViewList". It must also be reachable as an "Item".
TEST(DBViewList, AScriptMadeViewListAnswersToItsClassName)
{
    Made m = makeView();
    ASSERT_NE(m.object, nullptr);
    EXPECT_STREQ(m.object->getClassName(), "CDBViewList");
    EXPECT_EQ(std::string(static_cast<const char*>(m.object->type_name())), "CDBViewList");
    EXPECT_EQ(m.object->ISTHISCLASS(script::ScrivoObject::hascord("CDBViewList", -1)), 1);
    EXPECT_NE(m.object->QueryInterface("CDBViewList").get(), nullptr);
    EXPECT_NE(m.object->QueryInterface("Item").get(), nullptr);
}

TEST(DBViewList, ViewListNeedsTwoNamesAndAListObject)
{
    Made m = makeView();
    ASSERT_NE(m.object, nullptr);
    // No list object: refused, nothing called.
    EXPECT_TRUE(viewList(m.object, {"x.mdb", "t"}).isError());

    auto* list = new RecordingList;
    // Keeps a reference for the whole test, so list->calls can be read whatever the view does with
    // its variable.
    VREF hold(list);
    m.object->setVar("_LISTITEM", list);
    // Tries zero, one and three names; exactly two are accepted.
    for (auto names : {std::initializer_list<const char*>{}, {"x.mdb"}, {"x.mdb", "t", "more"}})
        EXPECT_TRUE(viewList(m.object, names).isError()) << names.size();
    // A refused call must not touch the list at all, so the names are checked before anything is
    // emptied.
    EXPECT_TRUE(list->calls.empty());

    // Any two names empty the list; an unknown table adds nothing.
    script::CFUNRESULT r = viewList(m.object, {"nosuch.mdb", "nothing"});
    // The call succeeds although the table is unknown and the list answered "deleteall" with
    // CFUN_ERR.
    EXPECT_TRUE(r.IsCall());
    EXPECT_FALSE(r.isError());
    EXPECT_EQ(list->calls, (std::vector<std::string>{"deleteall"}));
}

TEST(DBViewList, ViewListFillsTheListWithTheTable)
{
    database();
    Made m = makeView();
    ASSERT_NE(m.object, nullptr);
    auto* list = new RecordingList;
    VREF hold(list);
    m.object->setVar("_LISTITEM", list);
    script::CFUNRESULT r = viewList(m.object, {kMoreDb, "things"});
    EXPECT_FALSE(r.isError());
    // One "deleteall", four columns and two rows, seven calls in all. The size is asserted because
    // the fixed indexes below would otherwise run past the end.
    ASSERT_EQ(list->calls.size(), 1u + 4u + 2u);
    EXPECT_EQ(list->calls[0], "deleteall");
    // The columns come before any row. The first two are not table fields; id and weight follow in
    // the table's order, each with the same second argument.
    EXPECT_EQ(std::vector<std::string>(list->calls.begin() + 1, list->calls.begin() + 5),
              (std::vector<std::string>{"column:引用计数,100", "column:序号,100", "column:id,100",
                                        "column:weight,100"}));
    // Each row: reference count, sequence number, the fields, by tabs.
    for (int i = 0; i < 2; ++i)
    {
        const std::string& row = list->calls[size_t(5 + i)];
        // Only the last two cells, id and weight, are compared: "500" and "1" for the first row,
        // "501" and "2" for the second. The reference count and sequence number in front are left
        // open.
        const std::string tail = "\t" + std::to_string(500 + i) + "\t" + std::to_string(1 + i);
        // Without this check a shorter row would make the subtraction below wrap round, and substr
        // would throw.
        ASSERT_GE(row.size(), tail.size());
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(row.rfind("itemtext:", 0), 0u) << row;
        EXPECT_EQ(row.substr(row.size() - tail.size()), tail) << row;
    }
}

TEST(DBViewList, AScriptDrivesItsListObject)
{
    // This view only provides the scope the script runs in; the one under test is created inside
    // the script.
    Made root = makeView();
    ASSERT_NE(root.object, nullptr);
    auto* list = new RecordingList;
    VREF hold(list);
    root.object->setVar("lst", list);
    // The call with one name is refused but does not stop the script, since the next call and the
    // return still run. That is why exactly one "deleteall" is expected.
    VREF made = root.object->scripttxt("var v = new DBViewList;\n"
                                       "v._LISTITEM = lst;\n"
                                       "v.ViewList(\"nosuch.mdb\");\n"
                                       "v.ViewList(\"nosuch.mdb\", \"t\");\n"
                                       "return v;\n");
    // Gives null when the script returned no object, which the next check catches. The pointer is
    // valid only as long as made holds the reference.
    auto* view = dynamic_cast<script::ScrivoObject*>(made.get());
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->getClassName(), "CDBViewList");
    EXPECT_EQ(list->calls, (std::vector<std::string>{"deleteall"}));
}
