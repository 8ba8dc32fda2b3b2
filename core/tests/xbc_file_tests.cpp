// XBC node files: layout, round trips, hostile input, the write tree.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "xbc_test_util.h"

using namespace xbctest;

namespace
{
// Pins the byte layout by comparing saved files with hand-built ones, then checks that loading,
// saving and converting between read and write trees keep the content. A write tree is saved to
// bytes, and the bytes become a new read document that the test must release. Loading fails in two
// ways, with a result of 0 or with io_exception, and Outcome folds both into one number so that
// tables of bad input can run in a loop. The later tests cover typed getters, child lists,
// assignment, reference counts and short writes.
struct Rec
{
    float x, y, z;
    int32_t flags;
};

// Takes the length from the string and not from a terminator, so a zero inside the text would not
// shorten the comparison.
std::string S(const qfx_singlebyte::XString& s)
{
    return std::string(static_cast<const char*>(s), size_t(s.GetLength()));
}

// Keeps the map's iteration order, so comparing with a literal list checks the sorting as well as
// the names.
std::vector<std::string> ValueNames(const XbcValueMap& values)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : values)
        names.push_back(S(name));
    return names;
}

// Load's outcome for bytes: 1, 0, or -1 for io_exception.
int Outcome(const Bytes& bytes)
{
    try
    {
        int r = 0;
        // The document is released here also when the result is 0. When loading throws, the helper
        // has released it before the exception arrives.
        Load(bytes, &r)->Release();
        return r;
    }
    catch (const io_exception&)
    {
        return -1;
    }
}
} // namespace

TEST(XbcFile, EmptyDocumentIs32Bytes)
{
    XbcFileWrite w;
    Bytes bytes = Save(w);
    // Magic and version 0x101, low byte first, followed by three 8-byte counts of zero: 8 + 24 =
    // 32 bytes.
    Bytes expected = {0x20, 0x58, 0x42, 0x43, 0x01, 0x01, 0x00, 0x00};
    expected.resize(32, 0);
    EXPECT_EQ(bytes, expected);

    int r = 0;
    XbcFile* doc = Load(bytes, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(doc->m_version, 0x101);
    EXPECT_TRUE(doc->m_values.empty());
    EXPECT_TRUE(doc->m_children.empty());
    EXPECT_EQ(doc->m_data.Length(), 0u);
    EXPECT_EQ(doc->m_name.GetLength(), 0);
    doc->Release();
}

TEST(XbcFile, NamesAndNumbersAreLaidOutFieldByField)
{
    XbcFileWrite w;
    w.SetValueI("n", 5);
    w.AddNode("ab");
    // The counts are data bytes, values, children. A name is a 4-byte unit count, its UTF-16 units
    // and a 2-byte terminator, so "n" takes 4 + 2 + 2 = 8 bytes. Code 2 follows with an 8-byte
    // payload, although the number fills only 4. The child's name comes next, then its own record
    // of three zero counts.
    Bytes expected = Builder()
                         .head(0x101)
                         .counts(0, 1, 1)
                         .raw({1, 0, 0, 0, 0x6E, 0, 0, 0})
                         .raw({2, 0, 0, 0})
                         .raw({5, 0, 0, 0, 0, 0, 0, 0})
                         .raw({2, 0, 0, 0, 0x61, 0, 0x62, 0, 0, 0})
                         .counts(0, 0, 0)
                         .b;
    EXPECT_EQ(Save(w), expected);
}

TEST(XbcFile, EveryValueCodeRoundTrips)
{
    const uint8_t block[] = {0, 1, 0xFE, 0xFF};
    const uint8_t nine[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    XbcFileWrite w;
    // Inserted out of order: the file holds them in byte-wise name order.
    XbcValue values[] = {
        XbcValue::Raw(9, nine), XbcValue(block, 4),   XbcValue(u"wide"),     XbcValue("narrow"),
        XbcValue(-0.25),        XbcValue(2.5f),       XbcValue(int64_t(-3)), XbcValue(int32_t(-4)),
        XbcValue(int16_t(-5)),  XbcValue(int8_t(-6)),
    };
    // The digit in each name is the type code of the value at the same index, from v9 for code 9
    // down to v0 for the int8_t.
    const char* names[] = {"v9", "v8", "v7", "v6", "v5", "v4", "v3", "v2", "v1", "v0"};
    for (size_t i = 0; i < std::size(values); ++i)
        w.m_values.emplace(names[i], values[i]);

    XbcFile* doc = Load(Save(w));
    ASSERT_EQ(doc->m_values.size(), std::size(values));
    EXPECT_EQ(ValueNames(doc->m_values),
              (std::vector<std::string>{"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"}));
    for (size_t i = 0; i < std::size(values); ++i)
    {
        const XbcValue& got = doc->m_values.at(names[i]);
        EXPECT_EQ(got.type(), values[i].type()) << names[i];
        ASSERT_EQ(got.size(), values[i].size()) << names[i];
        EXPECT_EQ(std::memcmp(got.ptr(), values[i].ptr(), got.size()), 0) << names[i];
        // A code 9 value reports size 0, so the comparison above covers no bytes. Its eight
        // payload bytes are compared here instead.
        if (got.type() == 9)
        {
            EXPECT_EQ(std::memcmp(got.ptr(), nine, 8), 0); // carried unchanged
        }
    }
    doc->Release();
}

TEST(XbcFile, TreeWithDataRoundTripsThroughReadAndWriteTrees)
{
    XbcFileWrite w;
    w.SetValueS("b", "second");
    w.SetValueF("a", 0.5f);
    w.m_data.Write("root-data", 9);
    XbcNodeWriter* mesh = w.AddNode("mesh");
    // The length is given explicitly because the first byte is zero and would end a C string at
    // once.
    mesh->m_data.Write("\x00\x7F\xFF", 3);
    mesh->SetValueData("bounds", Rec{1, 2, 3, 4});
    mesh->AddNode("lod")->SetValueI64("tris", 1234567890123LL);
    // A second child named "mesh" is added and not merged with the first, which is why three
    // children are expected below.
    w.AddNode("mesh")->SetValueDW("id", 7);
    w.AddNode("anim");

    Bytes first = Save(w);
    XbcFile* doc = Load(first);
    ASSERT_EQ(doc->m_children.size(), 3u);
    EXPECT_EQ(ValueNames(doc->m_values), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(DataOf(*doc), "root-data");
    EXPECT_EQ(S(doc->m_children[0]->m_name), "mesh");
    EXPECT_EQ(S(doc->m_children[2]->m_name), "anim");
    EXPECT_EQ(DataOf(*doc->m_children[0]), std::string("\x00\x7F\xFF", 3));
    Rec rec{};
    EXPECT_EQ(doc->m_children[0]->GetValueData("bounds", rec), 1);
    EXPECT_EQ(rec.z, 3.0f);
    EXPECT_EQ(rec.flags, 4);
    int64_t tris = 0;
    ASSERT_NE(doc->m_children[0]->GetNode("lod"), nullptr);
    EXPECT_EQ(doc->m_children[0]->GetNode("lod")->GetValueI64("tris", tris), 1);
    EXPECT_EQ(tris, 1234567890123LL);

    // Converted to a write tree and saved again: the same bytes.
    XbcFileWrite again(*doc);
    EXPECT_EQ(Save(again), first);
    XbcFileWrite copy(again);
    EXPECT_EQ(Save(copy), first);
    doc->Release();
}

TEST(XbcFile, GbkNamesSurvive)
{
    XbcFileWrite w;
    w.SetValueS("名字", "剑");
    w.SetValueW("宽", u"刀");
    w.AddNode("模型");
    Bytes bytes = Save(w);
    // Stored as UTF-16: 模 is U+6A21.
    const Bytes mo = {0x21, 0x6A};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), mo.begin(), mo.end()), bytes.end());

    XbcFile* doc = Load(bytes);
    // The file holds the name as UTF-16, so a lookup with the narrow literal works only if loading
    // converts it back.
    ASSERT_NE(doc->GetNode("模型"), nullptr);
    qfx_singlebyte::XString text;
    EXPECT_EQ(doc->GetValueS("名字", text), 1);
    EXPECT_EQ(S(text), "剑");
    qfx_unicode::XString wide;
    EXPECT_EQ(doc->GetValueW("宽", wide), 1);
    EXPECT_TRUE(wide == u"刀");
    doc->Release();
}

TEST(XbcFile, FirstOfTwoValuesWithOneNameWins)
{
    // Built by hand because setting a name twice on a write tree keeps one value. Both entries are
    // read, with payloads 1 and 2, and the second must not replace the first.
    Bytes bytes = Builder().head(0x101).counts(0, 2, 0).wname("k").u32(2).u64(1).wname("k").u32(2).u64(2).b;
    XbcFile* doc = Load(bytes);
    int32_t v = 0;
    EXPECT_EQ(doc->GetValueI("k", v), 1);
    EXPECT_EQ(v, 1);
    doc->Release();
}

TEST(XbcFile, HeaderChecks)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        int outcome;
        int32_t version; // m_version afterwards
    } cases[] = {
        {"short", {0x20, 0x58, 0x42}, 0, 0},
        {"bad magic", Builder().u32(0x43425821).u32(0x101).counts(0, 0, 0).b, 0, 0},
        {"version 0x100", Builder().head(0x100).counts(0, 0, 0).b, 0, 0},
        {"negative version", Builder().head(-1).counts(0, 0, 0).b, 0, 0},
        {"version 0x103 reads as 0x102", Builder().head(0x103).u64(0).counts(0, 0, 0).b, 1, 0x103},
    };
    for (const Case& c : cases)
    {
        // Starts at a value that Load does not return in these cases, so a result that was never
        // stored would show.
        int r = -1;
        XbcFile* doc = Load(c.bytes, &r);
        EXPECT_EQ(r, c.outcome) << c.what;
        // A refused header leaves the version at 0. An accepted one keeps the number from the
        // file, 0x103, even though the 0x102 layout is used to read it.
        EXPECT_EQ(doc->m_version, c.version) << c.what;
        // The document holds on to its source only after a successful load.
        EXPECT_EQ(doc->m_source != nullptr, c.outcome == 1) << c.what;
        doc->Release();
    }
    XbcFile doc;
    EXPECT_EQ(doc.Load(nullptr), 0);
}

TEST(XbcFile, CutFilesFailCleanly)
{
    const uint8_t block[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    XbcFileWrite w;
    // "blk" sorts before "s", so its entry directly follows the root's counts. The block offset
    // computed below depends on that.
    w.m_values.emplace("blk", XbcValue(block, 10));
    w.SetValueS("s", "text");
    w.AddNode("child")->SetValueI("n", 1);
    Bytes full = Save(w);
    // The whole file must load first, or the refusals below would prove nothing.
    ASSERT_EQ(Outcome(full), 1);

    // Every shorter prefix is refused, by 0 or by io_exception.
    for (size_t n = 8; n < full.size(); ++n)
        EXPECT_NE(Outcome(Bytes(full.begin(), full.begin() + n)), 1) << n;

    // Inside a name or a count: io_exception. Inside a code-8 block: 0.
    const size_t blockStart = 8 + 24 + (4 + 8) + 4 + 4; // counts, name "blk", code, size
    // Ten bytes into the 24 bytes of counts, which is inside the second count.
    EXPECT_EQ(Outcome(Bytes(full.begin(), full.begin() + 8 + 10)), -1);
    // Five bytes into the first value: past the 4-byte unit count and halfway through the first
    // character of "blk".
    EXPECT_EQ(Outcome(Bytes(full.begin(), full.begin() + 8 + 24 + 5)), -1);
    // The block starts at 8 + 24 + 12 + 4 + 4 = 52, so this cut leaves five of its ten bytes.
    EXPECT_EQ(Outcome(Bytes(full.begin(), full.begin() + blockStart + 5)), 0);
}

TEST(XbcFile, HostileCountsAndSizesAreRefusedBeforeAllocating)
{
    // Counts and text lengths that the remaining bytes cannot satisfy raise io_exception, while an
    // oversized code 8 block or a cut payload gives 0.
    struct Case
    {
        const char* what;
        Bytes bytes;
        int outcome;
    } cases[] = {
        {"child count 2^32-1", Builder().head(0x101).counts(0, 0, 0xFFFFFFFFu).wname("c").b, -1},
        {"value count 2^32-1", Builder().head(0x101).counts(0, 0xFFFFFFFFu, 0).wname("v").u32(2).u64(0).b,
         -1},
        {"name of 2^32-1 units", Builder().head(0x101).counts(0, 1, 0).u32(0xFFFFFFFFu).u32(0).b, -1},
        {"name of 2^31 units", Builder().head(0x101).counts(0, 1, 0).u32(0x80000000u).u32(0).b, -1},
        {"code-6 text of 2^32-1 bytes",
         Builder().head(0x101).counts(0, 1, 0).wname("s").u32(6).u32(0xFFFFFFFFu).b, -1},
        {"code-8 block of 2^31-1 bytes",
         Builder().head(0x101).counts(0, 1, 0).wname("b").u32(8).u32(0x7FFFFFFF).b, 0},
        {"payload cut", Builder().head(0x101).counts(0, 1, 0).wname("p").u32(3).u32(0).b, 0},
        {"high halves of counts ignored", Builder().head(0x101).u64(0xFFFFFFFF00000000ull).u64(0).u64(0).b,
         1},
        {"0x102 child count 2^32-1", Builder().head(0x102).u64(0).counts(0, 0, 0xFFFFFFFFu).b, -1},
    };
    // Outcome catches only io_exception, so a bad_alloc from trying to reserve a huge size would
    // fail the test instead of passing as a refusal.
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.bytes), c.outcome) << c.what;
}

TEST(XbcFile, DeepNestingIsBounded)
{
    auto nested = [](int depth)
    {
        Builder b;
        b.head(0x101);
        // Each pass writes a record with one child and that child's name, and the next pass writes
        // the child's record. The final empty counts close the innermost node, so depth is the
        // number of levels below the root.
        for (int i = 0; i < depth; ++i)
            b.counts(0, 0, 1).wname("c");
        b.counts(0, 0, 0);
        return b.b;
    };
    EXPECT_EQ(Outcome(nested(XBC_MAX_DEPTH)), 1);
    EXPECT_EQ(Outcome(nested(XBC_MAX_DEPTH + 1)), 0);
    EXPECT_EQ(Outcome(nested(20000)), 0); // no stack overflow

    // The 0x102 layout is checked separately because its nodes are read by Load_0102. Each record
    // there has one more 8-byte field in front of its counts.
    Builder deep;
    deep.head(0x102);
    for (int i = 0; i < 20000; ++i)
        deep.u64(0).counts(0, 0, 1).wname("c");
    deep.u64(0).counts(0, 0, 0);
    EXPECT_EQ(Outcome(deep.b), 0);
}

TEST(XbcFile, DataBlockPastTheEndIsLeftEmpty)
{
    int r = 0;
    // The count claims 1000 bytes where three remain. Unlike a cut value, this does not fail the
    // load; the node simply has no data.
    XbcFile* doc = Load(Builder().head(0x101).counts(1000, 0, 0).raw({1, 2, 3}).b, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(doc->m_data.Length(), 0u);
    EXPECT_EQ(doc->m_data.Ptr(), nullptr);
    doc->Release();
}

TEST(XbcFile, Version0102PlacesDataByOffset)
{
    // Root: one value, two children (each entry a name and its whole
    // record); the data blocks lie after the tree.
    Builder b;
    b.head(0x102);
    // Data offsets count from the start of the record that holds them and not from the start of
    // the file, so each record's position is remembered.
    const size_t rootAt = b.b.size();
    b.u64(0).u64(4).u64(1).u64(2); // data offset patched below
    b.wname("v").u32(2).u64(42);
    b.wname("first");
    const size_t firstAt = b.b.size();
    b.u64(0).u64(3).u64(0).u64(0);
    b.wname("second");
    b.u64(0).u64(0).u64(0).u64(0);
    const size_t dataAt = b.b.size();
    // Both blocks lie back to back: the root takes the first four bytes and "first" the next
    // three.
    b.raw({'r', 'o', 'o', 't', 'a', 'b', 'c'});
    // With rootAt 8, firstAt 76 and dataAt 158, the offsets are 158 - 8 = 150 for the root and 158
    // + 4 - 76 = 86 for "first".
    const uint64_t rootOffset = dataAt - rootAt, firstOffset = dataAt + 4 - firstAt;
    // Patches the two 8-byte offset fields, low byte first. They could not be filled in earlier
    // because the data position depends on the size of the tree.
    for (int i = 0; i < 8; ++i)
    {
        b.b[rootAt + i] = uint8_t(rootOffset >> (8 * i));
        b.b[firstAt + i] = uint8_t(firstOffset >> (8 * i));
    }

    int r = 0;
    XbcFile* doc = Load(b.b, &r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(doc->m_version, 0x102);
    EXPECT_EQ(DataOf(*doc), "root");
    int32_t v = 0;
    EXPECT_EQ(doc->GetValueI("v", v), 1);
    EXPECT_EQ(v, 42);
    ASSERT_EQ(doc->m_children.size(), 2u);
    EXPECT_EQ(S(doc->m_children[0]->m_name), "first");
    EXPECT_EQ(DataOf(*doc->m_children[0]), "abc");
    EXPECT_EQ(S(doc->m_children[1]->m_name), "second");

    XbcNode* node = nullptr;
    ASSERT_EQ(doc->Load_0102(nullptr, 8), 0);
    // A node can be loaded alone from the position of its record. The name lies before that
    // position, in the parent's entry, so it is not part of what is read.
    node = new XbcNode();
    auto* res = new VMemoryResPtr();
    res->Create("x", b.b.data(), uint32_t(b.b.size()));
    EXPECT_EQ(node->Load_0102(res, uint32_t(firstAt)), 1);
    EXPECT_EQ(DataOf(*node), "abc");
    res->Release();
    node->Release();
    doc->Release();
}

TEST(XbcFile, NodeDataOutlivesTheDocument)
{
    XbcFileWrite w;
    w.AddNode("keep")->m_data.Write("payload", 7);
    XbcFile* doc = Load(Save(w));
    XbcNode* keep = doc->GetNode("keep");
    // The extra reference keeps the child alive when the document lets go of its children. Its
    // data must stay readable although the document that loaded it is gone.
    keep->AddRef();
    doc->Release();
    EXPECT_EQ(DataOf(*keep), "payload");
    keep->Release();
}

TEST(XbcNode, TypedGettersCheckTheKind)
{
    XbcFileWrite w;
    w.SetValueI("i", -3);
    w.SetValueI("i", 99); // the first value stays
    w.SetValueF("f", 2.25f);
    w.SetMagic(0x4B4D53);
    w.SetValueData("flag", true);
    w.SetValueData("short", uint16_t(0xBEEF));
    XbcFile* doc = Load(Save(w));

    int32_t i = 0;
    EXPECT_EQ(doc->GetValueI("i", i), 1);
    EXPECT_EQ(i, -3);
    uint32_t dw = 0;
    // The signed and unsigned getters share one kind, so -3 comes back as the same 32 bits,
    // 0xFFFFFFFD.
    EXPECT_EQ(doc->GetValueDW("i", dw), 1);
    EXPECT_EQ(dw, uint32_t(-3));
    int64_t magic = 0;
    EXPECT_EQ(doc->GetMagic(magic), 1);
    EXPECT_EQ(magic, 0x4B4D53);

    // A value of the wrong kind throws and leaves the output as it was, here 7.0. A missing name
    // returns 0 and resets the output, here to 0.0.
    float f = 7.0f;
    try
    {
        doc->GetValueF("i", f);
        FAIL() << "no exception";
    }
    catch (const std::bad_cast& e)
    {
        EXPECT_STREQ(e.what(), "bad cast");
    }
    EXPECT_EQ(f, 7.0f);
    EXPECT_EQ(doc->GetValueF("missing", f), 0);
    EXPECT_EQ(f, 0.0f);
    qfx_singlebyte::XString s("old");
    EXPECT_THROW(doc->GetValueS("f", s), std::bad_cast);
    EXPECT_EQ(doc->GetValueS("missing", s), 0);
    EXPECT_EQ(s.GetLength(), 0);

    bool flag = false;
    EXPECT_EQ(doc->GetValueData("flag", flag), 1);
    EXPECT_TRUE(flag);
    // A record longer than the stored block gets the block and zeros.
    Rec rec{9, 9, 9, 9};
    EXPECT_EQ(doc->GetValueData("short", rec), 1);
    // 0xBEEF is stored low byte first as EF BE. The other 14 bytes of the 16-byte record must be
    // zero and not the old nines.
    uint8_t expected[sizeof(Rec)] = {0xEF, 0xBE};
    EXPECT_EQ(std::memcmp(&rec, expected, sizeof rec), 0);
    EXPECT_EQ(doc->GetValueData("missing", rec), 0);
    EXPECT_EQ(rec.flags, 0);
    EXPECT_THROW(doc->GetValueData("i", rec), std::bad_cast);
    doc->Release();
}

TEST(XbcNodeWriter, ChildListByName)
{
    XbcFileWrite w;
    XbcNodeWriter* a1 = w.AddNode("a");
    XbcNodeWriter* a2 = w.AddNode("a");
    // A null name makes a node with an empty name, which a lookup for "" then finds.
    XbcNodeWriter* anon = w.AddNode(nullptr);
    EXPECT_EQ(w.GetNode("a"), a1);
    EXPECT_EQ(w.GetNode("A"), nullptr);
    EXPECT_EQ(w.GetNode(""), anon);
    EXPECT_EQ(w.GetNodeForce("a"), a1);
    // Adds a node only because none is called "b". The earlier call for "a" added nothing, so the
    // count is 3 + 1 = 4.
    XbcNodeWriter* b = w.GetNodeForce("b");
    EXPECT_EQ(w.m_children.size(), 4u);
    EXPECT_EQ(w.m_children.back(), b);

    // Removes just the first match, so the second "a" becomes the one that lookups find.
    EXPECT_EQ(w.DelNode("a"), 1);
    EXPECT_EQ(w.GetNode("a"), a2);
    EXPECT_EQ(w.DelNode("zzz"), 0);

    XbcFile* doc = Load(Save(w));
    EXPECT_EQ(doc->GetNode("a"), doc->m_children[0]);
    EXPECT_EQ(doc->GetNode("A"), nullptr);
    doc->Release();
}

TEST(XbcNodeWriter, AssignmentAppendsCopiedChildren)
{
    XbcNodeWriter target;
    target.AddNode("old");
    target.SetValueI("gone", 1);
    target.m_data.Write("xx", 2);

    XbcNodeWriter source;
    source.m_name = "src";
    source.SetValueI("kept", 2);
    source.m_data.Write("abc", 3);
    source.AddNode("new1")->AddNode("deep");
    source.AddNode("new2");

    // Name, values and data are replaced, but the children are added to those already there: "old"
    // plus two copies makes three.
    target = source;
    EXPECT_EQ(S(target.m_name), "src");
    EXPECT_EQ(ValueNames(target.m_values), std::vector<std::string>{"kept"});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.DataPtr()), target.DataLength()), "abc");
    ASSERT_EQ(target.m_children.size(), 3u);
    EXPECT_EQ(S(target.m_children[0]->m_name), "old");
    EXPECT_EQ(S(target.m_children[1]->m_name), "new1");
    EXPECT_NE(target.m_children[1], source.m_children[0]); // deep copies
    EXPECT_NE(target.m_children[1]->GetNode("deep"), nullptr);

    // Assigning a node its own child copies the child as it was.
    XbcNodeWriter* child = target.m_children[1];
    // The source lives inside the target. It has one child, "deep", so the list grows from three
    // to four.
    target = *child;
    EXPECT_EQ(S(target.m_name), "new1");
    EXPECT_EQ(target.m_children.size(), 4u);
    XbcNodeWriter& same = target;
    // Without a check for self-assignment, the four children would be appended to their own list.
    target = same; // nothing
    EXPECT_EQ(target.m_children.size(), 4u);
}

TEST(XbcNodeWriter, QueryInterfaceFallsBackToTheNodeClass)
{
    XbcFileWrite* w = new XbcFileWrite();
    void* out = nullptr;
    // Each successful query adds a reference, so three of them raise the count from 1 to 4. The
    // refused one adds none and sets the output to null, which is why the first Release returns 3.
    EXPECT_EQ(w->QueryInterface(XbcFileWrite::IID, &out), 1);
    EXPECT_EQ(w->QueryInterface(XbcNodeWriter::IID, &out), 1);
    EXPECT_EQ(w->QueryInterface(0, &out), 1);
    EXPECT_EQ(w->QueryInterface(XbcNode::IID, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(w->Release(), 3);
    w->Release();
    w->Release();
    EXPECT_EQ(w->Release(), 0);

    XbcFile* doc = new XbcFile();
    // This query also adds a reference, so the document needs two releases to reach 0.
    EXPECT_EQ(doc->QueryInterface(XbcNode::IID, &out), 1);
    EXPECT_EQ(out, static_cast<XbcNode*>(doc));
    EXPECT_EQ(doc->QueryInterface(XbcFileWrite::IID, &out), 0);
    doc->Release();
    EXPECT_EQ(doc->Release(), 0);
}

TEST(XbcNodeWriter, ShortWritesFailCleanly)
{
    const uint8_t block[] = {1, 2, 3, 4, 5, 6, 7, 8};
    XbcFileWrite w;
    w.m_data.Write("data", 4);
    w.m_values.emplace("b", XbcValue(block, 8));
    w.AddNode("c")->SetValueI("n", 1);
    const size_t full = Save(w).size();

    // Tries each stream capacity below the full size, so the write is cut once at every byte
    // position.
    for (uint32_t limit = 0; limit < full; ++limit)
    {
        ByteStream s(limit);
        // Stays at -1 when Save throws, so both kinds of failure pass the check below.
        int result = -1;
        try
        {
            result = w.Save(s);
        }
        catch (const io_exception&)
        {
        }
        EXPECT_NE(result, 1) << limit;
    }
    // A short data block or code-8 block gives 0; a short count raises.
    const uint32_t dataAt = 8 + 24, blockAt = dataAt + 4 + 8 + 4 + 4;
    // The limits are 34, halfway through the four data bytes; 55, three bytes into the block that
    // starts at 52; and 10, two bytes into the first count.
    ByteStream inData(dataAt + 2), inBlock(blockAt + 3), inCount(10);
    EXPECT_EQ(w.Save(inData), 0);
    EXPECT_EQ(w.Save(inBlock), 0);
    EXPECT_THROW(w.Save(inCount), io_exception);
}
