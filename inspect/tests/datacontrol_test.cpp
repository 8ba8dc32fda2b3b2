// The data control: members of the bound value read and written by name
// (only "int32" and "float" ones), the owner told inside the write, the
// init and event functions, and what its members do with too few
// arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Editor/datacontrol.h"
#include "Editor/gmldatadef.h"
#include "editobj/editableobj.h"
#include "scriptvalue.h"

namespace
{
// An owner that records, at each notification, the value's "id" member.
class Owner : public IEditableObj
{
public:
    // Reads the value at the moment of the call, not afterwards, so the recorded id shows whether
    // the write had already reached the data when the owner was told. A value without an "id"
    // member is recorded with 0.
    void SyncData(bool toData, INodeData* value) override
    {
        int32_t id = 0;
        if (auto v = value->GetMember("id"))
            v->GetInt(id);
        seen.push_back({toData, value, id});
    }
    IDataControl* CreateEditor(const char*) override { return nullptr; }
    struct Seen
    {
        bool toData;
        INodeData* value;
        int32_t id;
    };
    std::vector<Seen> seen;
};

// Gives each test a fresh set of definitions and an unbound control. Members are called by name
// through script_callfunc, so their argument checks and conversions are tested too.
class DataControls : public testing::Test
{
protected:
    void SetUp() override
    {
        def = script::VREFT<GmlDataDef>(new GmlDataDef());
        def->AddData({"Vec3", "x", "float", "y", "float", "z", "float"});
        // Rec nests the Vec3 defined just above: pos takes bytes 0 to 11, id 12 to 15 and flag
        // byte 16, the offset one test reads directly.
        def->AddData({"Rec", "pos", "Vec3", "id", "int32", "flag", "byte"});
        ctl = script::VREFT<IDataControl>(new IDataControl());
    }
    script::CFUNRESULT Call(const char* name, const script::ARGS& args = script::ARGS())
    {
        return ctl->script_callfunc(script::idOf(name), args, nullptr);
    }
    // The number goes in as a double even for an int32 member, which leaves the conversion to the
    // control.
    static script::ARGS Args(const char* a, double b)
    {
        script::ARGS args;
        args.add(a);
        args.add(b);
        return args;
    }
    std::string Var(const char* name)
    {
        script::VREF v = ctl->getOwnVar(name);
        return v ? std::string(v->to_string()) : "<none>";
    }

    script::VREFT<GmlDataDef> def;
    script::VREFT<IDataControl> ctl;
};
} // namespace

TEST_F(DataControls, FloatMembersOfAVec3ReadBackAsDoublesAndUnknownNamesGiveNothing)
{
    auto v = def->NewData("Vec3");
    ctl->BindData(v.get());
    EXPECT_EQ(Call("setdata", Args("x", 2.5)).state(), script::CFUNRESULT::OK);
    const script::CFUNRESULT x = Call("getdata", script::ARGS("x"));
    ASSERT_TRUE(x.hasValue());
    EXPECT_EQ(x.value()->valueKind(), script::ValueKind::Double);
    // 2.5 has an exact float form, so the way through the float member and back to double loses
    // nothing and equality holds.
    EXPECT_EQ(x.value()->to_double(), 2.5);
    const script::CFUNRESULT w = Call("getdata", script::ARGS("w"));
    EXPECT_EQ(w.state(), script::CFUNRESULT::OK);
    EXPECT_FALSE(w.hasValue());
    // Narrowed to a float in the value.
    Call("setdata", Args("y", 0.1));
    float y = 0;
    // y is the second float of Vec3, 4 bytes in. 0.1 is not exact in binary, so the stored bytes
    // match 0.1f and not the double 0.1.
    std::memcpy(&y, v->GetAddress() + 4, 4);
    EXPECT_EQ(y, 0.1f);

    // The same from a script, as an editor's own code reads it.
    ctl->scripttxt("setdata(\"z\", 4.25); var z = getdata(\"z\"); var none = 0;"
                   "if (getdata(\"w\") == null) none = 1;",
                   "editor.gml");
    EXPECT_EQ(Var("z"), "4.25");
    EXPECT_EQ(Var("none"), "1");
}

TEST_F(DataControls, AnIntMemberTakesToLongAndTheOwnerSeesItBeforeTheCallReturns)
{
    auto rec = def->NewData("Rec");
    Owner owner;
    rec->SetOwner(&owner);
    ctl->BindData(rec.get());
    Call("setdata", Args("id", 7.9));
    ASSERT_EQ(owner.seen.size(), 1u);
    EXPECT_FALSE(owner.seen[0].toData);
    EXPECT_EQ(owner.seen[0].value, rec.get());
    // 7.9 is cut to 7, not rounded to 8.
    EXPECT_EQ(owner.seen[0].id, 7);
    script::ARGS text;
    text.add("id");
    text.add("-42");
    Call("setdata", text);
    ASSERT_EQ(owner.seen.size(), 2u);
    EXPECT_EQ(owner.seen[1].id, -42);
    const script::CFUNRESULT id = Call("getdata", script::ARGS("id"));
    ASSERT_TRUE(id.hasValue());
    EXPECT_EQ(id.value()->valueKind(), script::ValueKind::Long);
    EXPECT_EQ(id.value()->to_long(), -42);

    // A byte member, a composite member and unknown names: nothing read,
    // nothing written, nobody told.
    for (const char* m : {"flag", "pos", "nothing"})
    {
        EXPECT_FALSE(Call("getdata", script::ARGS(m)).hasValue()) << m;
        Call("setdata", Args(m, 3));
    }
    EXPECT_EQ(owner.seen.size(), 2u);
    EXPECT_EQ(rec->GetAddress()[16], 0);
    // Unbound: nothing.
    ctl->BindData(nullptr);
    EXPECT_FALSE(Call("getdata", script::ARGS("id")).hasValue());
    Call("setdata", Args("id", 1));
    EXPECT_EQ(owner.seen.size(), 2u);
}

TEST_F(DataControls, EnablingRunsTheInitFunctionEachTimeAndNodeEventsReachTheEventFunction)
{
    ctl->scripttxt("var inits = 0; var events = \"\";"
                   "function start() { inits = inits + 1; }"
                   "function onnode(code, v) { events = events + code + \"/\" + v + \" \"; }",
                   "editor.gml");
    Call("initfunc", script::ARGS("start"));
    Call("eventfunc", script::ARGS("onnode"));
    EXPECT_EQ(ctl->get_InitFunc(), qfx_singlebyte::XString("start"));
    ctl->SetEnable(true);
    ctl->SetEnable(true);
    // Enabling a control that is already enabled runs the function again, hence 2; disabling runs
    // nothing.
    EXPECT_EQ(Var("inits"), "2");
    EXPECT_TRUE(ctl->get_Enabled());
    ctl->SetEnable(false);
    EXPECT_EQ(Var("inits"), "2");
    EXPECT_FALSE(ctl->get_Enabled());

    INodeBase* node = ctl.get();
    // Of these, kinds 1, 2 and 3 reach the script, and kind 3 arrives as code 0: its value 10 + 3
    // gives "0/13". Kinds 0, 4 and -1 leave no trace in events.
    for (int kind : {1, 2, 3, 0, 4, -1})
    {
        int32_t value = 10 + kind;
        node->OnNodeEvent(kind, value, 99);
    }
    EXPECT_EQ(Var("events"), "1/11 2/12 0/13 ");
    // The node base's defaults.
    EXPECT_TRUE(node->Accepts(-5));
    // The value uses all 32 bits, so a tag stored in a narrower type would not come back equal.
    node->SetTag(0xABCD1234u);
    EXPECT_EQ(node->GetTag(), 0xABCD1234u);
}

TEST_F(DataControls, TooFewArgumentsChangeNothingAndLongNamesAreCut)
{
    auto v = def->NewData("Vec3");
    ctl->BindData(v.get());
    Call("initfunc", script::ARGS("keep"));
    Call("name", script::ARGS("editor"));
    // Each member is called without arguments: it still answers OK, gives no value and leaves the
    // name and init function set above in place.
    for (const char* m :
         {"name", "initfunc", "eventfunc", "getdata", "setdata", "linkinputevt", "seteditobj", "seteditvar"})
    {
        const script::CFUNRESULT r = Call(m);
        EXPECT_EQ(r.state(), script::CFUNRESULT::OK) << m;
        EXPECT_FALSE(r.hasValue()) << m;
    }
    Call("setdata", script::ARGS("x"));
    EXPECT_EQ(v->GetAddress()[0], 0);
    EXPECT_STREQ(ctl->get_Name(), "editor");
    EXPECT_EQ(ctl->get_InitFunc(), qfx_singlebyte::XString("keep"));

    const std::string longName = std::string(30, 'a') + "\xD6\xD0" + "tail"; // a GBK character across byte 31
    Call("name", script::ARGS(longName.c_str()));
    // At most 31 bytes are kept. The two-byte character takes bytes 30 and 31 counted from 0, so
    // only its first half would fit and it is dropped whole, leaving 30; the single-byte name
    // below fills all 31.
    EXPECT_EQ(std::string(ctl->get_Name()), std::string(30, 'a'));
    Call("name", script::ARGS(std::string(40, 'b').c_str()));
    EXPECT_EQ(std::string(ctl->get_Name()), std::string(31, 'b'));
    EXPECT_STREQ(ctl->getClassName(), "IDataControl");
    EXPECT_EQ(ctl->QueryInterface("IDataControl").get(), ctl.get());
}
