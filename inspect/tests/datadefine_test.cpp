// Editor data: type paths resolved over a page's definitions, the layout of
// values and their member views, the size checks of every access, the
// change notification that climbs to the owner once per write, and the
// item's self-check leaving nothing allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Editor/gmldatadef.h"
#include "editobj/editableobj.h"
#include "ixmalloc.h"

namespace
{
// An owner that records what its values tell it.
class RecordingOwner : public IEditableObj
{
public:
    struct Sync
    {
        bool toData;
        INodeData* value;
    };
    void SyncData(bool toData, INodeData* value) override { syncs.push_back({toData, value}); }
    IDataControl* CreateEditor(const char*) override { return nullptr; }
    std::vector<Sync> syncs;
};

class DataDefinitions : public testing::Test
{
protected:
    void SetUp() override { def = script::VREFT<GmlDataDef>(new GmlDataDef()); }
    // "AddData" as a page calls it: every argument a text.
    void Add(std::initializer_list<const char*> texts)
    {
        script::ARGS args;
        for (const char* t : texts)
            args.add(t);
        EXPECT_EQ(def->script_callfunc(script::idOf("AddData"), args, nullptr).state(),
                  script::CFUNRESULT::OK);
    }
    void AddVec3AndLine()
    {
        Add({"Vec3", "x", "float", "y", "float", "z", "float"});
        Add({"Line", "startpos", "Vec3", "endpos", "Vec3", "id", "int32"});
    }
    std::string TypeName(int32_t index)
    {
        const DataType* t = def->TypeAt(index);
        return t ? t->name : "<none>";
    }

    script::VREFT<GmlDataDef> def;
};
} // namespace

TEST_F(DataDefinitions, TheScalarsArriveWithTheFirstDefinitionAheadOfIt)
{
    EXPECT_EQ(def->FindType("float"), -1);
    EXPECT_EQ(def->TypeCount(), 0u);
    Add({});
    // No texts define nothing, but the scalars are registered.
    ASSERT_EQ(def->TypeCount(), 3u);
    EXPECT_EQ(def->FindType("byte"), 0);
    EXPECT_EQ(def->FindType("int32"), 1);
    EXPECT_EQ(def->FindType("float"), 2);
    const int32_t codes[] = {1, 3, 4};
    const uint32_t sizes[] = {1, 4, 4};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(def->TypeAt(i)->code, codes[i]);
        EXPECT_EQ(def->TypeAt(i)->size, sizes[i]);
        EXPECT_TRUE(def->TypeAt(i)->members.empty());
    }
    Add({"Vec3", "x", "float", "y", "float", "z", "float"});
    EXPECT_EQ(def->TypeCount(), 4u);
    EXPECT_EQ(def->FindType("Vec3"), 3);
    const int32_t code = def->TypeAt(3)->code;
    EXPECT_TRUE(code != 1 && code != 3 && code != 4) << code;
}

TEST_F(DataDefinitions, PathsResolveThroughMembersAndFallBackAsTheRulesSay)
{
    AddVec3AndLine();
    // A second "Vec3" with other members, and a type with an unpaired
    // member name.
    Add({"Vec3", "a", "int32"});
    Add({"Lonely", "m"});
    // Names of 31 bytes are kept whole, longer ones cut.
    const std::string name31(31, 'n'), name40(40, 'm');
    Add({name40.c_str(), "v", "Vec3"});
    Add({name31.c_str(), "q", "byte"});
    const std::string seg63(63, 's'), seg64(64, 's');

    const struct
    {
        std::string path;
        std::string type; // "<none>": -1
    } cases[] = {
        {"float", "float"},
        {"Vec3", "Vec3"},
        {"Vec3.z", "float"},
        {"Vec3.w", "Vec3"}, // no member w: the deepest type reached
        {"Line.endpos.y", "float"},
        {"Line.endpos", "Vec3"},
        {"Line.id", "int32"},
        {"Line.nothing.x", "Line"}, // segments naming no member leave the type reached
        {"nosuch.float", "float"},  // while nothing resolved every segment is a type name
        {"nosuch", "<none>"},
        {"", "<none>"},
        {"Line..x", "Line"},
        {seg63 + ".float", "float"},
        {seg64 + ".float", "<none>"}, // a segment of 64 bytes ends the search
        {"Vec3." + seg64, "<none>"},
        {name31, name31},
        {name40.substr(0, 31), name40.substr(0, 31)},
        {name40, "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypeName(def->FindType(c.path.c_str())), c.type) << c.path;
    EXPECT_EQ(def->FindType(nullptr), -1);

    // The earliest "Vec3" is found; the second is stored behind it.
    const int32_t vec3 = def->FindType("Vec3");
    EXPECT_EQ(def->TypeAt(vec3)->members.size(), 3u);
    EXPECT_EQ(def->TypeAt(vec3)->size, 12u);
    EXPECT_EQ(def->TypeAt(vec3 + 2)->members.size(), 1u);
    const DataType* lonely = def->TypeAt(def->FindType("Lonely"));
    ASSERT_NE(lonely, nullptr);
    EXPECT_TRUE(lonely->members.empty());
    EXPECT_EQ(lonely->size, 0u);
    EXPECT_EQ(def->TypeAt(def->FindType("Line"))->size, 28u);
    // The cut name's members resolved: a Vec3.
    EXPECT_EQ(def->TypeAt(def->FindType(name40.substr(0, 31).c_str()))->size, 12u);
}

TEST_F(DataDefinitions, UnresolvedMemberTypesTakeNoBytesAndGiveNoView)
{
    Add({"Vec3", "x", "float", "y", "float", "z", "float"});
    // A type cannot contain itself: its own name does not resolve yet.
    Add({"Odd", "a", "int32", "ghost", "Nothing", "self", "Odd", "b", "float"});
    const DataType* odd = def->TypeAt(def->FindType("Odd"));
    ASSERT_NE(odd, nullptr);
    ASSERT_EQ(odd->members.size(), 4u);
    EXPECT_EQ(odd->members[1].type, -1);
    EXPECT_EQ(odd->members[2].type, -1);
    EXPECT_EQ(odd->size, 8u);
    auto v = def->NewData("Odd");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetMember("ghost"), nullptr);
    EXPECT_EQ(v->GetMember("self"), nullptr);
    EXPECT_EQ(v->GetMember("A"), nullptr); // names compare exactly
    auto b = v->GetMember("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetAddress(), v->GetAddress() + 4);
    EXPECT_EQ(def->NewData("Nothing"), nullptr);
}

TEST_F(DataDefinitions, MemberViewsSitAtTheirOffsetsInTheRootsClearedStorage)
{
    AddVec3AndLine();
    auto line = def->NewData("Line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetSize(), 28u);
    EXPECT_EQ(line->GetParent(), nullptr);
    for (size_t i = 0; i < 28; ++i)
        ASSERT_EQ(line->GetAddress()[i], 0) << i;

    const struct
    {
        const char* member;
        ptrdiff_t offset;
        int32_t code;
        uint32_t size;
    } cases[] = {{"startpos", 0, DataType::kComposite, 12},
                 {"endpos", 12, DataType::kComposite, 12},
                 {"id", 24, DataType::kInt32, 4}};
    for (const auto& c : cases)
    {
        auto m = line->GetMember(c.member);
        ASSERT_NE(m, nullptr) << c.member;
        EXPECT_EQ(m->GetAddress() - line->GetAddress(), c.offset) << c.member;
        EXPECT_EQ(m->GetType(), c.code) << c.member;
        EXPECT_EQ(m->GetSize(), c.size) << c.member;
        EXPECT_EQ(m->GetParent(), line.get());
    }
    // A view of a view: z of endpos at 12 + 8.
    auto end = line->GetMember("endpos");
    auto z = end->GetMember("z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->GetAddress() - line->GetAddress(), 20);
    EXPECT_TRUE(z->SetFloat(2.5f));
    float read[3];
    end->GetVec3(read);
    EXPECT_EQ(read[0], 0.0f);
    EXPECT_EQ(read[2], 2.5f);
    // A view made of "z" of a Vec3 value sits 8 bytes in.
    auto vec = def->NewData("Vec3");
    EXPECT_EQ(vec->GetMember("z")->GetAddress() - vec->GetAddress(), 8);
}

TEST_F(DataDefinitions, AccessesPastTheValuesTypeReadZerosAndRefuseWrites)
{
    AddVec3AndLine();
    auto f = def->NewData("float");
    ASSERT_NE(f, nullptr);
    RecordingOwner owner;
    f->SetOwner(&owner);
    EXPECT_TRUE(f->SetFloat(7.0f));
    ASSERT_EQ(owner.syncs.size(), 1u);
    // Four bytes and zeros: y and z are not read from past the block.
    float v[3] = {9, 9, 9};
    f->GetVec3(v);
    EXPECT_EQ(v[0], 7.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
    // Twelve bytes into four: refused, nothing written, nobody told.
    const float w[3] = {1, 2, 3};
    EXPECT_FALSE(f->SetVec3(w));
    float back = 0;
    f->GetFloat(back);
    EXPECT_EQ(back, 7.0f);
    EXPECT_EQ(owner.syncs.size(), 1u);

    // A byte: an int reads the byte and zeros, an int write is refused.
    auto b = def->NewData("byte");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetSize(), 1u);
    int32_t i = -1;
    b->GetInt(i);
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(b->SetInt(0x01020304));
    // A type of no size gives a value without storage.
    Add({"Empty"});
    auto e = def->NewData("Empty");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetSize(), 0u);
    EXPECT_FALSE(e->SetFloat(1));
    float ef = 5;
    e->GetFloat(ef);
    EXPECT_EQ(ef, 0.0f);
}

TEST_F(DataDefinitions, AWriteToAMemberViewReachesTheOwnerOnceWithTheRoot)
{
    AddVec3AndLine();
    auto line = def->NewData("Line");
    RecordingOwner owner;
    line->SetOwner(&owner);
    line->SetName("pos");
    {
        auto end = line->GetMember("endpos");
        auto y = end->GetMember("y");
        ASSERT_NE(y, nullptr);
        // Views have no owner of their own.
        EXPECT_EQ(y->GetOwner(), nullptr);
        EXPECT_TRUE(y->SetFloat(4.5f));
    }
    ASSERT_EQ(owner.syncs.size(), 1u);
    EXPECT_FALSE(owner.syncs[0].toData);
    EXPECT_EQ(owner.syncs[0].value, line.get());
    EXPECT_STREQ(line->GetName(), "pos");
    float y = 0;
    std::memcpy(&y, line->GetAddress() + 16, 4);
    EXPECT_EQ(y, 4.5f);
    {
        auto id = line->GetMember("id");
        EXPECT_TRUE(id->SetInt(-3));
    }
    EXPECT_EQ(owner.syncs.size(), 2u);
    // Names keep 31 bytes.
    line->SetName(std::string(40, 'p').c_str());
    EXPECT_EQ(std::strlen(line->GetName()), 31u);
}

TEST_F(DataDefinitions, AValueOutlivesTheItemItsTypesCameFrom)
{
    AddVec3AndLine();
    auto v = def->NewData("Line");
    def->del();
    def = nullptr;
    // The types went with the item's last reference; the value kept them.
    auto id = v->GetMember("id");
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->SetInt(12));
    int32_t i = 0;
    id->GetInt(i);
    EXPECT_EQ(i, 12);
}

TEST_F(DataDefinitions, TheSelfCheckLeavesNothingAllocated)
{
    // Without "Vec3" it does nothing.
    EXPECT_EQ(def->script_callfunc(script::idOf("mytestdt"), script::ARGS(), nullptr).state(),
              script::CFUNRESULT::OK);
    AddVec3AndLine();
    Add({"LineEditorData", "startpos", "Vec3", "endpos", "Vec3"});
    const size_t defined = ixmalloc::getInstance()->liveBlocks();
    EXPECT_EQ(def->script_callfunc(script::idOf("mytestdt"), script::ARGS(), nullptr).state(),
              script::CFUNRESULT::OK);
    EXPECT_EQ(ixmalloc::getInstance()->liveBlocks(), defined);
    EXPECT_EQ(def->TypeCount(), 6u);
}
