// "EditorData" as a designer's script uses it: entries published from gml
// over a target's variables and functions, their rules and values as a
// property editor reads them, the group written back as script text, the
// objects found by kind, and the property set's references.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "aidata/editordata.h"
#include "npcscript.h"
#include "qfxnativeobjects.h"

namespace
{
namespace fs = std::filesystem;

// A target with a variable speed (3) and hp (7) behind getHp/setHp, and an
// editor data object over it.
class EditorScript : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        // speed is a plain variable, while hp is reached through getHp and setHp, so both kinds of
        // entry have a target. The function nothing returns no value, for the getter case. range
        // describes a numeric span and pick a list of choices, the two forms of rule.
        Run("npc = new DataTarget { var speed = 3; var hp = 7;"
            "  function getHp() { return hp; } function setHp(v) { hp = v; } function nothing() { } };"
            "ed = new EditorData; ed.targetobj = npc;"
            "range = new DataDesc; range.min = \"0\"; range.max = \"100\"; range.step = \"5\";"
            "pick = new DataDesc; pick.constraints = \"Low,1;High,2\";");
        ed = Var<EditorDataObj>("ed");
        ASSERT_NE(ed, nullptr);
    }
    // Null means the group was never begun, and a pointer to an empty vector means it was begun
    // but holds no entries. The tests tell the two apart. The pointer leads into the object's own
    // map, so later script calls show through it.
    std::vector<PropertyDescribe*>* Group(const char* name)
    {
        auto it = ed->GetGroups().find(name);
        return it == ed->GetGroups().end() ? nullptr : &it->second;
    }
    // Null when the group is absent or the index is past its end. The downcast is unchecked and
    // relies on the group's entries having been made by the EditorVar and EditorCmd calls.
    AIScriptEditableVar* Entry(const char* group, size_t i)
    {
        auto* list = Group(group);
        return list && i < list->size() ? static_cast<AIScriptEditableVar*>((*list)[i]) : nullptr;
    }
    // The text starts as "<unset>" so that a GetValue that returns 1 without writing is not
    // mistaken for one that gives an empty string.
    std::string Value(PropertyDescribe* p)
    {
        qfx_singlebyte::XString v("<unset>");
        EXPECT_EQ(p->GetValue(v), 1);
        return static_cast<const char*>(v);
    }

    // Not owned here: SetUp borrows it from the script variable of the same name.
    EditorDataObj* ed = nullptr;
};

TEST_F(EditorScript, EntriesNeedTheirArgumentsAndJoinTheCurrentGroup)
{
    // The shortest accepted calls have three arguments for EditorVar_rw, two for EditorCmd_r and
    // four for EditorCmd_rw; one fewer makes no entry. For a variable, name holds the variable,
    // and for a command it holds the getter, which may be empty.
    const struct
    {
        const char* call;
        bool made;
        uint32_t flags;
        const char* name;
        const char* setter;
        const char* caption;
        const char* editor;
    } cases[] = {
        {"ed.EditorVar_rw(\"speed\", \"Speed\", \"move speed\");", true, 7, "speed", "", "Speed", ""},
        {"ed.EditorVar_rw(\"speed\", \"Speed\", \"move speed\", \"Slider\", range);", true, 7, "speed", "", "Speed",
         "Slider"},
        {"ed.EditorVar_rw(\"speed\", \"Speed\");", false, 0, "", "", "", ""},
        {"ed.EditorCmd_r(\"Hp\", \"hit points\");", true, 9, "", "", "Hp", ""},
        {"ed.EditorCmd_r(\"Hp\", \"hit points\", \"getHp\", pick);", true, 9, "getHp", "", "Hp", ""},
        {"ed.EditorCmd_r(\"Hp\");", false, 0, "", "", "", ""},
        {"ed.EditorCmd_rw(\"Hp\", \"hit points\", \"getHp\", \"setHp\");", true, 11, "getHp", "setHp", "Hp", ""},
        {"ed.EditorCmd_rw(\"Hp\", \"hit points\", \"getHp\", \"setHp\", \"Edit\", range);", true, 11, "getHp",
         "setHp", "Hp", "Edit"},
        {"ed.EditorCmd_rw(\"Hp\", \"hit points\", \"getHp\");", false, 0, "", "", "", ""},
    };
    for (const auto& c : cases)
    {
        // Beginning "g" again in each round empties it, so entry 0 can only come from this case's
        // call, and a refused call leaves the size at 0.
        Run(std::string("ed.BeginGroup(\"g\");") + c.call);
        auto* list = Group("g");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->size(), c.made ? 1u : 0u) << c.call;
        if (!c.made)
            continue;
        AIScriptEditableVar* e = Entry("g", 0);
        EXPECT_EQ(e->flags, c.flags) << c.call;
        EXPECT_EQ(e->name, c.name) << c.call;
        EXPECT_EQ(e->setter, c.setter) << c.call;
        EXPECT_STREQ(e->GetName(), c.caption) << c.call;
        EXPECT_STREQ(e->GetEditor(), c.editor) << c.call;
        // Bit 2 of the flags marks a writable entry: 7 & 2 and 11 & 2 are both 2, so IsReadOnly
        // gives 0, while 9 & 2 is 0 and gives 1.
        EXPECT_EQ(e->IsReadOnly(), (c.flags & 2) ? 0 : 1) << c.call;
        EXPECT_STREQ(e->GetDescribe(), c.flags == 7 ? "move speed" : "hit points") << c.call;
        EXPECT_EQ(e->IsRealloc(), 0);
        EXPECT_EQ(e->GetChild(), nullptr);
    }
}

TEST_F(EditorScript, ASecondBeginGroupEmptiesItAndEntriesOutsideAGroupAreNotKept)
{
    // Beginning "other" switches groups without an EndGroup for "move". The entry captioned "Lost"
    // comes after EndGroup, when no group is current.
    Run("ed.BeginGroup(\"move\"); ed.EditorVar_rw(\"speed\", \"Speed\", \"s\"); ed.EditorVar_rw(\"hp\", \"Hp\", \"h\");"
        "ed.BeginGroup(\"other\"); ed.EditorVar_rw(\"hp\", \"Hp\", \"h\"); ed.EndGroup();"
        "ed.EditorVar_rw(\"speed\", \"Lost\", \"s\");");
    ASSERT_EQ(Group("move")->size(), 2u);
    ASSERT_EQ(Group("other")->size(), 1u);
    // Still two: the entry made outside a group did not create a group of its own either.
    EXPECT_EQ(ed->GetGroups().size(), 2u);
    Run("ed.BeginGroup(\"move\");");
    EXPECT_TRUE(Group("move")->empty());
    EXPECT_EQ(Group("other")->size(), 1u);
    Run("ed.EditorCmd_r(\"Hp\", \"h\", \"getHp\");");
    EXPECT_EQ(Group("move")->size(), 1u) << "the emptied group is current again";
}

TEST_F(EditorScript, RulesComeFromTheDataDesc)
{
    // The entries differ only in the last argument: a DataDesc with constraints, one with a range,
    // none at all, a number, and an object of another class. The last two must give an empty rule
    // rather than an error.
    Run("ed.BeginGroup(\"g\");"
        "ed.EditorVar_rw(\"speed\", \"S\", \"s\", \"\", pick);"
        "ed.EditorVar_rw(\"speed\", \"S\", \"s\", \"\", range);"
        "ed.EditorVar_rw(\"speed\", \"S\", \"s\");"
        "ed.EditorVar_rw(\"speed\", \"S\", \"s\", \"\", 5);"
        "ed.EditorCmd_r(\"Hp\", \"h\", \"getHp\", npc);");
    EXPECT_STREQ(Entry("g", 0)->GetRule(),
                 "<Enum>\n<List Text='Low' Value='1' />\n<List Text='High' Value='2' />\n</Enum>\n");
    EXPECT_STREQ(Entry("g", 1)->GetRule(), "Min=0 Max=100 Step=5");
    EXPECT_STREQ(Entry("g", 2)->GetRule(), "");
    EXPECT_STREQ(Entry("g", 3)->GetRule(), "") << "a number is no DataDesc";
    EXPECT_STREQ(Entry("g", 4)->GetRule(), "") << "an item is no DataDesc";
    // A long value is cut to one piece's length.
    Run("range.max = \"" + std::string(200, '9') + "\";");
    // Entry 1 was made and read before range.max changed, so GetRule works from the DataDesc as it
    // is now, not from a copy taken with the entry. The whole rule is 127 characters, fewer than
    // the 200 digits put in.
    EXPECT_EQ(std::string(Entry("g", 1)->GetRule()).size(), 127u);
}

TEST_F(EditorScript, ValuesAreReadAndWrittenThroughTheTarget)
{
    Run("ed.BeginGroup(\"g\");"
        "ed.EditorVar_rw(\"speed\", \"S\", \"s\");"
        "ed.EditorCmd_rw(\"Hp\", \"h\", \"getHp\", \"setHp\");"
        "ed.EditorCmd_r(\"Hp\", \"h\", \"getHp\");"
        "ed.EditorVar_rw(\"missing\", \"M\", \"m\");"
        "ed.EditorCmd_r(\"N\", \"n\", \"nothing\");"
        "ed.EditorCmd_r(\"E\", \"e\");");
    PropertyDescribe* var = Entry("g", 0);
    PropertyDescribe* pair = Entry("g", 1);
    PropertyDescribe* readOnly = Entry("g", 2);
    EXPECT_EQ(Value(var), "3");
    EXPECT_EQ(Value(pair), "7");
    EXPECT_EQ(Value(Entry("g", 3)), "") << "a missing variable";
    EXPECT_EQ(Value(Entry("g", 4)), "") << "a getter that returns nothing";
    EXPECT_EQ(Value(Entry("g", 5)), "") << "no getter";
    EXPECT_EQ(var->SetValue("9"), 1);
    EXPECT_EQ(Value(var), "9");
    EXPECT_EQ(pair->SetValue("12"), 1);
    EXPECT_EQ(Value(pair), "12");
    // SetValue returns 1 even though nothing is written, so the return value does not tell whether
    // the target changed; only reading it back does.
    EXPECT_EQ(readOnly->SetValue("40"), 1);
    EXPECT_EQ(Value(pair), "12") << "a read-only command has no setter";
    // Looks at the target's own variable, past the entries, to show that the setter changed the
    // object itself.
    script::VREF hp = Var<DataTarget>("npc")->getOwnVar("hp");
    ASSERT_TRUE(hp);
    EXPECT_EQ(std::string(hp->to_string()), "12");
}

TEST_F(EditorScript, SaveVarWToFileWritesTheWritableEntriesAsScript)
{
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/npcdata_editorXXXXXX";
    const fs::path folder = mkdtemp(name);
    const fs::path file = folder / "out.gml";
    // Opens the file anew on each call, so it sees what the latest save left. Binary mode keeps
    // tabs and line ends as written.
    auto read = [&]
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    Run("ed.BeginGroup(\"move\");"
        "ed.EditorVar_rw(\"speed\", \"Speed\", \"move speed\");"
        "ed.EditorCmd_r(\"Hp\", \"hit points\", \"getHp\");"
        "ed.BeginGroup(\"fight\");"
        "ed.EditorCmd_rw(\"Hp\", \"hit points\", \"getHp\", \"setHp\");"
        "ed.EditorVar_rw(\"\", \"Empty\", \"no name\");"
        "ed.EditorVar_rw(\"missing\", \"M\", \"\");");
    Run("ed.SaveVarWToFile(\"move\", \"" + file.string() + "\");");
    // The getter-only Hp entry is left out, since there is no setter to write it back with.
    EXPECT_EQ(read(), "\tspeed = 3; //move speed\n");
    Run("ed.SaveVarWToFile(\"fight\", \"" + file.string() + "\");");
    // A command becomes a call of its setter with the getter's current value, here setHp(7). The
    // entry with an empty name is skipped, but a missing variable is still written, with nothing
    // after the equals sign.
    EXPECT_EQ(read(), "\tsetHp(7);//hit points\n\tmissing = ; //\n");
    Run("ed.SaveVarWToFile(\"nosuch\", \"" + file.string() + "\");");
    // The file held the "fight" text before this call, so an unknown group still truncates it, and
    // does so without a message box.
    EXPECT_EQ(read(), "") << "emptied, nothing written";
    EXPECT_TRUE(hooks.boxes.empty());

    // The parent folder "no" does not exist, so the file cannot be opened. That gives one message
    // box, and the folder is not created.
    Run("r = ed.SaveVarWToFile(\"move\", \"" + (folder / "no" / "dir.gml").string() + "\");");
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0], NpcMindText(10));
    EXPECT_EQ(hooks.captions[0], "Note");
    EXPECT_FALSE(fs::exists(folder / "no"));
    fs::remove_all(folder);
}

TEST_F(EditorScript, EnumAllListsTheObjectsOfOneKindAndStrtoobjGivesThemBack)
{
    // gamma sits in a variable of another object, so finding it shows that EnumAll searches below
    // the root it is given and not only among the root's own variables.
    Run("a = new EditorData { findtype = \"npc\"; enumname = \"alpha\"; };"
        "b = new EditorData { findtype = \"boss\"; enumname = \"beta\"; };"
        "box = new DataTarget { var inner = new EditorData { findtype = \"npc\"; enumname = \"gamma\"; }; };"
        "list = ed.EnumAll(this, \"npc\"); bosses = ed.EnumAll(this, \"boss\"); none = ed.EnumAll(this, \"x\");"
        "norooted = ed.EnumAll();");
    EditorDataObj* a = Var<EditorDataObj>("a");
    EditorDataObj* b = Var<EditorDataObj>("b");
    script::VREF inner = Var<DataTarget>("box")->getOwnVar("inner");
    auto* c = dynamic_cast<EditorDataObj*>(inner.get());
    ASSERT_TRUE(a && b && c);
    // Each object gives its enumname, a comma and its number, with semicolons between objects.
    // With numbers 4 and 9 the text would be "alpha,4;gamma,9".
    EXPECT_EQ(Text("list"), "alpha," + std::to_string(a->Number()) + ";gamma," + std::to_string(c->Number()));
    EXPECT_EQ(Text("bosses"), "beta," + std::to_string(b->Number()));
    EXPECT_EQ(Text("none"), "");
    // Without a root the result is no value at all, unlike the empty string for a kind that
    // matches nothing.
    EXPECT_EQ(Text("norooted"), "<none>");
    EXPECT_EQ(ed->findtype, "Unknown") << "the default kind";

    // The number is accepted both as a number and as text, the form in which it stands in
    // EnumAll's list.
    Run("back = ed.strtoobj(" + std::to_string(c->Number()) + "); back2 = ed.strtoobj(\"" +
        std::to_string(b->Number()) + "\");");
    EXPECT_EQ(Var<EditorDataObj>("back"), c);
    EXPECT_EQ(Var<EditorDataObj>("back2"), b);

    // Numbers that name no live editor data object.
    int other = 0;
    // A live handle in the native object table under a different type id: strtoobj must check the
    // type as well as find the number.
    qfx::NativeCallHandle foreign(qfxMakeId(1, 2), &other);
    // Taken before del, because a must not be used once the object is gone.
    const std::string stale = std::to_string(a->Number());
    Run("a.del(); a = 0;");
    for (const std::string& n : {stale, std::to_string(foreign.handle()), std::string("0"), std::string("-3"),
                                 std::string("\"junk\"")})
    {
        Run("gone = 1; gone = ed.strtoobj(" + n + ");");
        EXPECT_EQ(Text("gone"), "<none>") << n;
    }
}

TEST_F(EditorScript, ThePropertySetAnswersItsInterfaceAndTheLastReleaseDestroysTheObject)
{
    void* part = nullptr;
    ASSERT_EQ(ed->QueryInterface2(IID_VIPropertyEditAble, &part), 1);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(ed->QueryInterface2(qfxMakeId(0x473819D6, 0xEC7E9CAE), &none), 0) << "the words swapped";
    auto* editable = static_cast<VIPropertyEditAble*>(part);
    void* again = nullptr;
    EXPECT_EQ(editable->QueryInterface(IID_VIPropertyEditAble, &again), 1);
    EXPECT_EQ(again, part);
    // again holds a reference, part does not: hold one for part too.
    editable->AddRef();

    IPropertyExtraction* set = editable->CreatePropertyExtraction();
    ASSERT_NE(set, nullptr);
    // The set hands out the object's own map, not a copy, so entries added later are visible
    // through it.
    EXPECT_EQ(set->GetPropertySet(), &ed->GetGroups());
    void* out = nullptr;
    // Success is S_OK, which is 0, here, while the editable part's QueryInterface above reports
    // success as 1.
    EXPECT_EQ(set->QueryInterface(IID_IPropertyExtraction, &out), S_OK);
    EXPECT_EQ(out, set);
    void* refused = nullptr;
    // 0x80004002 is E_NOINTERFACE. The cast is needed because HRESULT is signed and would be
    // negative.
    EXPECT_EQ(static_cast<uint32_t>(set->QueryInterface(IID_IUnknown, &refused)), 0x80004002u);
    EXPECT_EQ(refused, nullptr);
    // The set has two references, one from its creation and one from the successful query, so the
    // second release brings it to 0 and set must not be used afterwards.
    EXPECT_EQ(set->Release(), 1u);
    EXPECT_EQ(set->Release(), 0u);
    // One release for the reference in again and one for the AddRef made for part.
    editable->Release();
    editable->Release();
}

TEST(EditorDataCount, ThePartAndTheSetCountOnTheScriptObjectAndTheLastReleaseDestroysIt)
{
    auto* made = new EditorDataObj(); // a new script object: no reference yet
    const int64_t number = made->Number();
    // Looks the object up by number and never touches the pointer, so it can still be called after
    // the object is destroyed.
    auto live = [number] { return qfx::NativeObjectTable::instance().find(number, kEditorDataObjType) != nullptr; };
    ASSERT_TRUE(live());
    void* part = nullptr;
    ASSERT_EQ(made->QueryInterface2(IID_VIPropertyEditAble, &part), 1);
    auto* editable = static_cast<VIPropertyEditAble*>(part);
    // The result is 1 and not 2, so QueryInterface2 handed out the part without adding a
    // reference.
    EXPECT_EQ(editable->AddRef(), 1);
    EXPECT_EQ(made->GetRef(), 1) << "one count for both kinds of reference";
    made->script::ScriptObject::AddRef(); // a script's hold
    IPropertyExtraction* set = editable->CreatePropertyExtraction();
    // Three holders: the part, the script's hold and the set, which takes its own reference when
    // created.
    EXPECT_EQ(made->GetRef(), 3);
    EXPECT_EQ(set->GetPropertySet(), &made->GetGroups());
    made->script::ScriptObject::Release();
    EXPECT_EQ(editable->Release(), 1);
    EXPECT_TRUE(live()) << "the set holds it";
    // This is the set's own count. Reaching 0 destroys the set, which gives up the last hold on
    // the script object, so made, editable and set all dangle from here.
    EXPECT_EQ(set->Release(), 0u);
    EXPECT_FALSE(live()) << "the last release destroyed it";
}
} // namespace
