// The data edit field against a test source item and test data objects
// shaped as the NPC plug-in's: a game data object with numeric fields and
// an AI data object with two, handed out as handles of the native object
// table. What the field shows, follows and writes, and that it does
// nothing once the source's data object has gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "Editor/dataedit.h"
#include "idatabase.h"
#include "inspecttest.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "start.h"

namespace
{
// Numeric fields by name; unknown names give nothing and are ignored.
class TestGameData : public IDataBase
{
public:
    // Tests write straight into this map between frames, so a value can change without the edit
    // field being told. A field shows it only if it reads the object again.
    std::map<std::string, long> fields{{"hp", 120}, {"uid", 9001}, {"area", 3}};
    script::VREF GetDt(const char* name) override
    {
        // A lookup with find rather than the index operator, which would insert an unknown name
        // with the value 0 and make it a known field from then on.
        auto it = fields.find(name);
        return it == fields.end() ? script::VREF() : script::VREF(new script::LongObject(it->second));
    }
    void SetDt(const char* name, const char* text) override
    {
        auto it = fields.find(name);
        // An unknown name changes nothing. The text is read as a decimal number, so "64" stores
        // 64, and text that starts with no number stores 0.
        if (it != fields.end())
            it->second = std::strtol(text, nullptr, 10);
    }
};

class TestAIData : public IDataBase
{
public:
    long behavid = 4, targetid = 77;
    script::VREF GetDt(const char* name) override
    {
        if (std::string(name) == "behavid")
            return script::VREF(new script::LongObject(behavid));
        if (std::string(name) == "targetid")
            return script::VREF(new script::LongObject(targetid));
        return script::VREF();
    }
    void SetDt(const char* name, const char* text) override
    {
        if (std::string(name) == "behavid")
            behavid = std::strtol(text, nullptr, 10);
        else if (std::string(name) == "targetid")
            targetid = std::strtol(text, nullptr, 10);
    }
};

// A source item answering "getdata" (key) with the handle of its data
// object for "gamedata" and "aidata", as the AI item does.
class TestSource : public Item
{
public:
    // Registers the two data objects and keeps the handles that "getdata" gives out. The handles
    // are declared after game and ai, so both objects are fully constructed when their addresses
    // enter the table.
    TestSource()
        : gameHandle(qfx::NativeObjectTable::instance().add(IDataBase::kInterfaceId, &game)),
          aiHandle(qfx::NativeObjectTable::instance().add(IDataBase::kInterfaceId, &ai))
    {
    }
    // The table holds the addresses of members of this item, so they must leave it before the
    // item's storage goes. After a test that called Unregister itself, this removes the same
    // objects a second time.
    ~TestSource() override { Unregister(); }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::idOf("getdata"))
            return Item::script_callfunc(id, args, extra);
        // Counted before the key is looked at, so a request with an unknown key or with none
        // counts too.
        ++asked;
        const std::string key = args[0] ? std::string(args[0]->to_string()) : "";
        if (key == "gamedata")
            return script::CFUNRESULT(new script::LongObject(gameHandle));
        if (key == "aidata")
            return script::CFUNRESULT(new script::LongObject(aiHandle));
        // An unknown key is still answered with success but carries no value, which leaves the
        // asking field without a data object.
        return script::CFUN_OK;
    }
    // Removes by object address and leaves gameHandle and aiHandle as they are, so "getdata" would
    // go on giving out the old numbers. The objects themselves stay alive and readable for the
    // test.
    void Unregister()
    {
        qfx::NativeObjectTable::instance().removeObject(&game);
        qfx::NativeObjectTable::instance().removeObject(&ai);
    }
    TestGameData game;
    TestAIData ai;
    int64_t gameHandle, aiHandle;
    int asked = 0;
};

class DataEdits : public inspecttest::SceneWindow
{
protected:
    // The base fixture runs first because both items take its window as parent. The field starts
    // with the text "-", which no numeric field would produce.
    void SetUp() override
    {
        SceneWindow::SetUp();
        src = new TestSource();
        src->setParent(window.get(), nullptr);
        src->setName("npc");
        made.push_back(src);
        edit = new DataEdit();
        edit->setParent(window.get(), nullptr);
        edit->OnCreat();
        made.push_back(edit);
        edit->setSrc("-");
    }
    void TearDown() override
    {
        // The script test creates "hpbox" through markup, so it is not in the made list and is
        // deleted here while the window still exists.
        if (window)
            if (Item* i = window->find("hpbox", 5))
                i->del();
        SceneWindow::TearDown();
    }
    script::CFUNRESULT Call(const char* name, const script::ARGS& args = script::ARGS())
    {
        return edit->script_callfunc(script::idOf(name), args, nullptr);
    }
    // Passes source, key and field in the order "datasrc" takes them. The source is a plain script
    // object so that a test can also hand in something that is no item. The result is OK in that
    // case too, so tests check the binding itself through get_DataObject and get_FieldName.
    void Bind(script::ScriptObject* source, const char* key, const char* field)
    {
        script::ARGS a;
        a.add(source);
        a.add(key);
        a.add(field);
        EXPECT_EQ(Call("datasrc", a).state(), script::CFUNRESULT::OK);
    }
    std::string Shown() { return edit->getSrc() ? edit->getSrc() : ""; }

    TestSource* src = nullptr;
    DataEdit* edit = nullptr;
};
} // namespace

TEST_F(DataEdits, TheBoundFieldShowsAsTextAndANamedOneLeavesTheDefault)
{
    Bind(src, "gamedata", "hp");
    EXPECT_EQ(src->asked, 1);
    // The handle was registered with the IDataBase pointer, so the comparison uses that base
    // pointer and not the address of the derived type.
    EXPECT_EQ(edit->get_DataObject(), static_cast<IDataBase*>(&src->game));
    EXPECT_EQ(Call("getdata").state(), script::CFUNRESULT::OK);
    EXPECT_EQ(Shown(), "120");
    Call("getdata", script::ARGS("uid"));
    EXPECT_EQ(Shown(), "9001");
    // Naming "uid" held for that one call only. The bound field is still "hp", and the next call
    // without arguments shows 120 again.
    EXPECT_EQ(edit->get_FieldName(), "hp");
    Call("getdata");
    EXPECT_EQ(Shown(), "120");
    // A field the object does not know leaves the text.
    Call("getdata", script::ARGS("mana"));
    EXPECT_EQ(Shown(), "120");

    // The AI data under its key; an unknown key gives no data object.
    Bind(src, "aidata", "targetid");
    Call("getdata");
    EXPECT_EQ(Shown(), "77");
    Bind(src, "pets", "hp");
    // The failed binding drops the AI object bound before it instead of keeping it, yet the text
    // already shown stays at 77.
    EXPECT_EQ(edit->get_DataObject(), nullptr);
    Call("getdata");
    EXPECT_EQ(Shown(), "77");
}

TEST_F(DataEdits, SelfUpdateFollowsTheFieldEveryFrameAndOffKeepsTheLastText)
{
    Bind(src, "gamedata", "hp");
    Call("SelfUpdate", script::ARGS(1L));
    EXPECT_TRUE(edit->get_SelfUpdate());
    // With following switched on, the frame update alone fetches the value; "getdata" is not
    // called in this test.
    window->update();
    EXPECT_EQ(Shown(), "120");
    src->game.fields["hp"] = 95;
    window->update();
    EXPECT_EQ(Shown(), "95");
    // What a designer typed is overwritten in the next frame.
    edit->setSrc("50");
    window->update();
    EXPECT_EQ(Shown(), "95");
    Call("SelfUpdate", script::ARGS(0L));
    src->game.fields["hp"] = 80;
    window->update();
    EXPECT_EQ(Shown(), "95");
    // A negative number counts as off, not as any non-zero value being on.
    Call("SelfUpdate", script::ARGS(-3L));
    EXPECT_FALSE(edit->get_SelfUpdate());
}

TEST_F(DataEdits, ChgdataWritesTheDefaultFieldOnlyOnceBound)
{
    Call("chgdata", script::ARGS("5"));
    EXPECT_EQ(src->game.fields["hp"], 120);
    Bind(src, "gamedata", "hp");
    Call("chgdata", script::ARGS("64"));
    EXPECT_EQ(src->game.fields["hp"], 64);
    EXPECT_EQ(src->game.fields["uid"], 9001);

    // A source that is no item keeps the data object and takes the field.
    script::VREF notAnItem(new script::LongObject(src->aiHandle));
    // The number is the valid handle of the AI object, yet it is not taken as a source: the source
    // is not asked again and the game object stays bound. Only the field name changes.
    Bind(notAnItem.get(), "aidata", "uid");
    EXPECT_EQ(src->asked, 1);
    EXPECT_EQ(edit->get_DataObject(), static_cast<IDataBase*>(&src->game));
    EXPECT_EQ(edit->get_FieldName(), "uid");
    // The AI object has no "uid", so the 12 arriving in the game data shows which object the write
    // went to.
    Call("chgdata", script::ARGS("12"));
    EXPECT_EQ(src->game.fields["uid"], 12);

    // Too few arguments: nothing.
    EXPECT_EQ(Call("datasrc", script::ARGS(static_cast<Item*>(src))).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(edit->get_FieldName(), "uid");
    Call("chgdata");
    Call("SelfUpdate");
    // Still 12: the call without a text did not write an empty value, which would have stored 0.
    EXPECT_EQ(src->game.fields["uid"], 12);
    EXPECT_FALSE(edit->get_SelfUpdate());
}

TEST_F(DataEdits, OnceTheSourceUnregistersItsDataTheFieldDoesNothing)
{
    Bind(src, "gamedata", "hp");
    Call("SelfUpdate", script::ARGS(1L));
    window->update();
    EXPECT_EQ(Shown(), "120");
    // Only the table entry goes; the game object is still valid memory. A field that had kept the
    // bare pointer would show 1 and write 33 below, so the test tells a fresh handle lookup from a
    // stored address.
    src->Unregister();
    src->game.fields["hp"] = 1;
    EXPECT_EQ(edit->get_DataObject(), nullptr);
    window->update();
    Call("getdata");
    Call("chgdata", script::ARGS("33"));
    EXPECT_EQ(Shown(), "120");
    EXPECT_EQ(src->game.fields["hp"], 1);
}

TEST_F(DataEdits, APageBindsTheFieldToTheSourceByScript)
{
    InspectKitStart(&script::ScrivoObject::addClass);
    // The number in the tag is a call made while the page is read, so following is already on
    // before the script below binds a source.
    window->scripttxt("<DataEdit name=hpbox SelfUpdate(1)/>", "npcdebug.lml");
    window->scripttxt("var box = find(\"hpbox\", 5); box.datasrc(find(\"npc\", 5), \"gamedata\", \"hp\");"
                      "box.getdata();",
                      "npcdebug.gml");
    auto* box = dynamic_cast<DataEdit*>(window->find("hpbox", 5));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->get_SelfUpdate());
    EXPECT_STREQ(box->getSrc(), "120");
    // The script writes the data object, not the text. The box shows 99 only after the next update
    // has read the field back.
    window->scripttxt("find(\"hpbox\", 5).chgdata(\"99\");", "npcdebug.gml");
    EXPECT_EQ(src->game.fields["hp"], 99);
    window->update();
    EXPECT_STREQ(box->getSrc(), "99");
    EXPECT_STREQ(box->getClassName(), "DataEdit");
    EXPECT_EQ(box->QueryInterface("DataEdit").get(), box);
    EXPECT_TRUE(box->IsEdit());
}
