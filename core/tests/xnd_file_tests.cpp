// XND node files: both forms' layouts and round trips, loaded trees saved
// whole, hostile heads, the tree operations and the attribute block states.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qfxxnd.h"
#include "xbc_test_util.h"

using xbctest::Builder;
using xbctest::Bytes;
using xbctest::ByteStream;

namespace
{
enum class Form
{
    Plain,
    Safe
};

const char* FormName(Form f)
{
    return f == Form::Plain ? "plain" : "safe";
}

int SaveIn(Form f, XNDNode& n, VFile_Base& file)
{
    return f == Form::Plain ? n.Save(file) : n.SafeSave(file);
}

Bytes SaveBytes(Form f, XNDNode& n)
{
    ByteStream s;
    EXPECT_EQ(SaveIn(f, n, s), 1) << FormName(f);
    return s.bytes;
}

VMemoryResPtr* Resource(const Bytes& bytes)
{
    auto* res = new VMemoryResPtr();
    res->Create("xnd", bytes.data(), uint32_t(bytes.size()));
    return res;
}

// A new node loaded from a copy of bytes; *result gets the load's result.
XNDNode* LoadBytes(Form f, const Bytes& bytes, int* result = nullptr)
{
    VMemoryResPtr* res = Resource(bytes);
    auto* node = new XNDNode();
    int r = f == Form::Plain ? node->Load(res) : node->SafeLoad(res);
    if (result)
        *result = r;
    res->Release();
    return node;
}

std::string S(const qfx_singlebyte::XString& s)
{
    return std::string(static_cast<const char*>(s), size_t(s.GetLength()));
}

std::u16string U(const qfx_unicode::XString& s)
{
    return std::u16string(static_cast<const char16_t*>(s), size_t(s.GetLength()));
}

void Write(XNDAttrib* a, const std::string& data)
{
    a->BeginWrite();
    a->m_data.Write(data.data(), uint32_t(data.size()));
    a->EndWrite();
}

// The attribute's data as BeginRead shows it.
std::string Read(XNDAttrib* a)
{
    EXPECT_EQ(a->BeginRead(), 1);
    std::string s(a->m_data.GetLength(), '\0');
    a->m_data.Seek(0, VFile_Base::begin);
    s.resize(a->m_data.Read(s.data(), uint32_t(s.size())));
    a->EndRead();
    return s;
}

// The whole tree as text: names, ids, values, attributes with their data,
// children in order.
std::string Dump(XNDNode& n)
{
    std::string s = S(n.m_name) + "#" + std::to_string(n.m_id) + "/" + std::to_string(n.m_value) + "{";
    for (XNDAttrib* a : n.m_attribs)
    {
        s += qfx_singlebyte::XString(static_cast<const char16_t*>(a->m_name), a->m_name.GetLength());
        s += "=" + Read(a) + ";";
    }
    for (XNDNode* child : n.m_children)
        s += Dump(*child);
    return s + "}";
}

// root(2 attributes) -> a(1 attribute) -> a1, then b, then 数据 with GBK
// names and an empty attribute.
XNDNode* SampleTree()
{
    auto* root = new XNDNode();
    root->m_name = "root";
    root->m_id = -5;
    root->m_value = 0xDEADBEEF;
    Write(root->AddAttrib("alpha"), "first block");
    Write(root->AddAttrib("beta"), std::string("\0\1\2\3", 4));
    XNDNode* a = root->AddNode("a", 1, 10);
    Write(a->AddAttrib("x"), "in a");
    a->AddNode("a1", INT64_MIN, 0);
    root->AddNode("b", INT64_MAX, 20);
    XNDNode* gbk = root->AddNode("数据", 3, 30);
    Write(gbk->AddAttrib("名字"), "汉字");
    gbk->AddAttrib("empty");
    return root;
}

uint32_t U32At(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
} // namespace

TEST(XndFile, PlainLayoutOfAnEmptyNodeAndOfOneAttribute)
{
    XNDNode empty;
    EXPECT_EQ(SaveBytes(Form::Plain, empty), Bytes(148, 0));

    XNDNode n;
    n.m_name = "ab";
    n.m_id = 0x0102030405060708;
    n.m_value = 7;
    Write(n.AddAttrib("x"), "hello");
    Builder b;
    b.u8('a').u8(0).u8('b').u8(0).raw(Bytes(124, 0)).u64(0x0102030405060708).u32(7).u32(1);
    b.u8('x').u8(0).raw(Bytes(126, 0)).u32(284).u32(5).u32(0);
    b.raw(Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(SaveBytes(Form::Plain, n), b.b);
}

TEST(XndFile, SafeLayoutOfAnEmptyNodeAndOfOneAttribute)
{
    XNDNode empty;
    Builder e;
    e.u32(0).u8(0).u8(0).u64(0).u32(0).u64(0).u64(0);
    EXPECT_EQ(SaveBytes(Form::Safe, empty), e.b);

    XNDNode n;
    n.m_name = "ab";
    n.m_id = -1;
    n.m_value = 7;
    Write(n.AddAttrib("x"), "hello");
    Builder b;
    b.wname("ab").u64(UINT64_MAX).u32(7).u64(1).wname("x").u64(62).u64(5).u64(0);
    b.raw(Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(SaveBytes(Form::Safe, n), b.b);
}

TEST(XndFile, RoundTripsInBothForms)
{
    XNDNode* tree = SampleTree();
    const std::string expected = Dump(*tree);
    for (Form f : {Form::Plain, Form::Safe})
    {
        int r = 0;
        XNDNode* loaded = LoadBytes(f, SaveBytes(f, *tree), &r);
        EXPECT_EQ(r, 1) << FormName(f);
        EXPECT_EQ(Dump(*loaded), expected) << FormName(f);
        loaded->Release();
    }
    tree->Release();
}

TEST(XndFile, SaveAtAnOffsetCountsFromTheFilesFirstByteAndStopsAfterTheHead)
{
    for (Form f : {Form::Plain, Form::Safe})
    {
        XNDNode n;
        Write(n.AddAttrib("x"), "data");
        const uint32_t head = f == Form::Plain ? 148 + 136 : 34 + 22 + 2;
        ByteStream s;
        s.Write("prefix", 6);
        ASSERT_EQ(SaveIn(f, n, s), 1);
        EXPECT_EQ(s.GetPosition(), 6 + head) << FormName(f);
        EXPECT_EQ(n.m_attribs[0]->m_offset, 6 + head) << FormName(f);
        EXPECT_EQ(s.bytes.size(), 6 + head + 4) << FormName(f);
        const size_t offsetField = f == Form::Plain ? 6 + 144 + 128 : 6 + 6 + 8 + 4 + 8 + 8;
        EXPECT_EQ(U32At(s.bytes, offsetField), 6 + head) << FormName(f);
    }
}

TEST(XndFile, PlainNamesHold63UnitsAndLongerOnesAreRefused)
{
    const std::string name63(63, 'n');
    XNDNode n;
    n.m_name = name63.c_str();
    Write(n.AddAttrib(name63.c_str()), "v");
    XNDNode* loaded = LoadBytes(Form::Plain, SaveBytes(Form::Plain, n));
    EXPECT_EQ(S(loaded->m_name), name63);
    ASSERT_NE(loaded->GetAttrib(name63.c_str()), nullptr);
    EXPECT_EQ(Read(loaded->GetAttrib(name63.c_str())), "v");
    loaded->Release();

    // One unit more, on the node or on an attribute deep in the tree: the
    // plain form has no room, so nothing is written. The safe form takes it.
    const std::string name64(64, 'n');
    for (bool onAttrib : {false, true})
    {
        XNDNode root;
        XNDNode* child = root.AddNode("c", 0, 0);
        if (onAttrib)
            child->AddAttrib(name64.c_str());
        else
            child->m_name = name64.c_str();
        ByteStream s;
        EXPECT_EQ(root.Save(s), 0);
        EXPECT_TRUE(s.bytes.empty());
        int r = 0;
        XNDNode* safe = LoadBytes(Form::Safe, SaveBytes(Form::Safe, root), &r);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(onAttrib ? int(safe->m_children[0]->m_attribs[0]->m_name.GetLength())
                           : safe->m_children[0]->m_name.GetLength(),
                  64);
        safe->Release();
    }
}

TEST(XndFile, PlainReaderIgnoresTheTailOfANameField)
{
    // Units after the zero, and the 64th unit, carry no meaning.
    Builder b;
    b.u8('o').u8(0).u8('k').u8(0).u8(0).u8(0).u8('z').u8(0).raw(Bytes(118, 'q')).u8('W').u8(0);
    b.u64(0).u32(0).u32(0).u32(0);
    Builder full;
    for (int i = 0; i < 64; ++i)
        full.u8('m').u8(0);
    full.u64(0).u32(0).u32(0).u32(0);
    int r = 0;
    XNDNode* n = LoadBytes(Form::Plain, b.b, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(S(n->m_name), "ok");
    n->Release();
    n = LoadBytes(Form::Plain, full.b, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(S(n->m_name), std::string(63, 'm'));
    n->Release();
}

TEST(XndFile, LoadedTreeSavesWholeWithoutItsAttributesBeingOpened)
{
    XNDNode* tree = SampleTree();
    const std::string expected = Dump(*tree);
    for (Form f : {Form::Plain, Form::Safe})
    {
        const Bytes first = SaveBytes(f, *tree);
        XNDNode* loaded = LoadBytes(f, first);
        // Nothing opened: the data still lies in the first file's resource.
        const Bytes second = SaveBytes(f, *loaded);
        EXPECT_EQ(second, first) << FormName(f);
        XNDNode* again = LoadBytes(f, second);
        EXPECT_EQ(Dump(*again), expected) << FormName(f);
        // Saving moved the offsets to the new file; the loaded attributes
        // still read their own resource's bytes.
        EXPECT_EQ(Dump(*loaded), expected) << FormName(f);
        again->Release();
        loaded->Release();
    }
    tree->Release();
}

TEST(XndFile, WrittenAndViewedBlocksAreSavedAsTheyStand)
{
    XNDNode* tree = SampleTree();
    const Bytes file = SaveBytes(Form::Safe, *tree);
    tree->Release();
    XNDNode* loaded = LoadBytes(Form::Safe, file);

    XNDAttrib* alpha = loaded->GetAttrib("alpha");
    XNDAttrib* beta = loaded->GetAttrib("beta");
    // A loaded attribute opened for writing starts as zeros of its size and
    // lets its resource go: later reads see what was written.
    ASSERT_EQ(alpha->BeginWrite(), 1);
    EXPECT_EQ(alpha->m_data.GetLength(), 11u);
    EXPECT_EQ(std::string(static_cast<char*>(alpha->m_data.GetMemory()), 11), std::string(11, '\0'));
    alpha->m_data.Write("new", 3);
    EXPECT_EQ(alpha->m_res, nullptr);
    EXPECT_EQ(Read(alpha), std::string("new") + std::string(8, '\0'));
    // One left open for reading is saved with the viewed bytes.
    ASSERT_EQ(beta->BeginRead(), 1);

    XNDNode* again = LoadBytes(Form::Plain, SaveBytes(Form::Plain, *loaded));
    beta->EndRead();
    EXPECT_EQ(Read(again->GetAttrib("alpha")), std::string("new") + std::string(8, '\0'));
    EXPECT_EQ(Read(again->GetAttrib("beta")), std::string("\0\1\2\3", 4));
    EXPECT_EQ(Read(again->m_children[2]->GetAttrib("名字")), "汉字");
    again->Release();
    loaded->Release();
}

TEST(XndFile, LoadedDataOutlivesTheResourceHoldersAndCleanup)
{
    XNDNode* tree = SampleTree();
    XNDNode* loaded = LoadBytes(Form::Plain, SaveBytes(Form::Plain, *tree));
    tree->Release();
    XNDAttrib* alpha = loaded->GetAttrib("alpha");
    alpha->AddRef();
    loaded->Release();
    // The attribute alone keeps the resource alive.
    EXPECT_EQ(Read(alpha), "first block");

    // Cleanup while viewing: the resource goes, the bytes stay readable.
    ASSERT_EQ(alpha->BeginRead(), 1);
    alpha->Cleanup();
    EXPECT_EQ(alpha->m_res, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(alpha->m_data.GetMemory()), alpha->m_data.GetLength()),
              "first block");
    EXPECT_EQ(Read(alpha), "first block");
    alpha->Release();
}

TEST(XndFile, TruncatedSafeFileKeepsWhatWasReadBeforeTheCut)
{
    // root(attribute r) -> c0(-> g), c1, c2; the file is cut inside c2.
    XNDNode root;
    Write(root.AddAttrib("r"), "R");
    root.AddNode("c0", 0, 0)->AddNode("g", 0, 0);
    root.AddNode("c1", 1, 1);
    root.AddNode("c2", 2, 2);
    Bytes file = SaveBytes(Form::Safe, root);
    const size_t head = file.size() - 1;
    const size_t c2Record = 10 + 8 + 4 + 8 + 8; // "c2", id, value, counts
    file.resize(head - c2Record + 9);

    int r = 1;
    XNDNode* n = LoadBytes(Form::Safe, file, &r);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(n->m_children.size(), 2u);
    EXPECT_EQ(S(n->m_children[0]->m_name), "c0");
    ASSERT_EQ(n->m_children[0]->m_children.size(), 1u);
    EXPECT_EQ(S(n->m_children[0]->m_children[0]->m_name), "g");
    EXPECT_EQ(S(n->m_children[1]->m_name), "c1");
    ASSERT_EQ(n->m_attribs.size(), 1u);
    // The attribute's block lay beyond the cut: it cannot be opened.
    EXPECT_EQ(n->m_attribs[0]->m_res, nullptr);
    n->Release();
}

TEST(XndFile, SafeReaderNamesANodeOnlyOnceItsIdAndValueAreIn)
{
    // "n" (8 bytes), id 7, value 9, no attributes, no children.
    const Bytes file = Builder().wname("n").u64(7).u32(9).u64(0).u64(0).b;
    struct Case
    {
        size_t cut;
        const char* name; // what the node is called after the failed load
    };
    const Case cases[] = {
        {8 + 4, ""},   // inside the id
        {8 + 10, ""},  // inside the value
        {8 + 12, "n"}, // the value read whole, the attribute count cut
    };
    for (const Case& c : cases)
    {
        int r = 1;
        XNDNode* n = LoadBytes(Form::Safe, Bytes(file.begin(), file.begin() + c.cut), &r);
        EXPECT_EQ(r, 0) << "cut at " << c.cut;
        EXPECT_EQ(S(n->m_name), c.name) << "cut at " << c.cut;
        n->Release();
    }
    int r = 0;
    XNDNode* whole = LoadBytes(Form::Safe, file, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(S(whole->m_name), "n");
    EXPECT_EQ(whole->m_id, 7);
    EXPECT_EQ(whole->m_value, 9u);
    whole->Release();
}

TEST(XndFile, EveryTruncationFailsToLoadInBothForms)
{
    XNDNode* tree = SampleTree();
    for (Form f : {Form::Plain, Form::Safe})
    {
        const Bytes file = SaveBytes(f, *tree);
        for (size_t cut = 0; cut < file.size(); ++cut)
        {
            int r = 1;
            XNDNode* n = LoadBytes(f, Bytes(file.begin(), file.begin() + cut), &r);
            EXPECT_EQ(r, 0) << FormName(f) << " cut at " << cut;
            n->Release();
        }
    }
    tree->Release();
}

TEST(XndFile, HostileCountsAreRefusedBeforeAnythingIsBuilt)
{
    struct Case
    {
        const char* what;
        Form form;
        Bytes bytes;
    };
    const Case cases[] = {
        {"safe attribute count 0x40000000", Form::Safe,
         Builder().wname("n").u64(0).u32(0).u64(0x40000000).raw(Bytes(64, 0)).b},
        {"safe attribute count with the high half set", Form::Safe,
         Builder().wname("n").u64(0).u32(0).u64(0x100000001).raw(Bytes(64, 0)).b},
        {"plain attribute count beyond the bytes", Form::Plain,
         Builder().raw(Bytes(128, 0)).u64(0).u32(0).u32(0xFFFFFFFF).raw(Bytes(100, 0)).b},
        {"plain child count beyond the bytes", Form::Plain,
         Builder().raw(Bytes(128, 0)).u64(0).u32(0).u32(0).u32(0xFFFFFFFF).raw(Bytes(100, 0)).b},
        {"safe child count beyond the bytes", Form::Safe,
         Builder().wname("n").u64(0).u32(0).u64(0).u64(0xFFFFFFFF).raw(Bytes(20, 0)).b},
        {"safe name count beyond the bytes", Form::Safe, Builder().u32(0x7FFFFFFF).raw(Bytes(40, 0)).b},
    };
    for (const Case& c : cases)
    {
        int r = 1;
        XNDNode* n = LoadBytes(c.form, c.bytes, &r);
        EXPECT_EQ(r, 0) << c.what;
        EXPECT_TRUE(n->m_attribs.empty()) << c.what;
        EXPECT_TRUE(n->m_children.empty()) << c.what;
        n->Release();
    }
}

TEST(XndFile, AttributeWindowsOutsideTheFileAreNeverOpened)
{
    // One attribute whose block reaches one byte past the end of the file.
    for (Form f : {Form::Plain, Form::Safe})
    {
        XNDNode n;
        Write(n.AddAttrib("x"), "abcd");
        Bytes file = SaveBytes(f, n);
        file.pop_back();
        int r = 1;
        XNDNode* loaded = LoadBytes(f, file, &r);
        EXPECT_EQ(r, 0) << FormName(f);
        ASSERT_EQ(loaded->m_attribs.size(), 1u) << FormName(f);
        XNDAttrib* a = loaded->m_attribs[0];
        EXPECT_EQ(a->m_res, nullptr);
        a->BeginRead();
        EXPECT_EQ(a->m_data.GetMemory(), nullptr) << FormName(f);
        loaded->Release();
    }
    // A safe offset whose high half is set points outside any resource.
    Builder b;
    b.wname("n").u64(0).u32(0).u64(1).wname("x").u64(0x100000000).u64(1).u64(0);
    int r = 1;
    LoadBytes(Form::Safe, b.b, &r)->Release();
    EXPECT_EQ(r, 0);
}

TEST(XndFile, NestingDeeperThanTheLimitIsRefused)
{
    for (Form f : {Form::Plain, Form::Safe})
    {
        for (int depth : {XND_MAX_DEPTH, XND_MAX_DEPTH + 1})
        {
            XNDNode root;
            XNDNode* n = &root;
            for (int i = 1; i < depth; ++i)
                n = n->AddNode("d", i, 0);
            int r = -1;
            LoadBytes(f, SaveBytes(f, root), &r)->Release();
            EXPECT_EQ(r, depth <= XND_MAX_DEPTH ? 1 : 0) << FormName(f) << " depth " << depth;
        }
    }
}

TEST(XndFile, NullResourceChangesNothing)
{
    XNDNode n;
    n.AddNode("kept", 0, 0);
    EXPECT_EQ(n.Load(nullptr), 0);
    EXPECT_EQ(n.SafeLoad(nullptr), 0);
    EXPECT_EQ(n.m_children.size(), 1u);
}

TEST(XndFile, ShortWritesAreReportedByBothForms)
{
    XNDNode* tree = SampleTree();
    const size_t full[] = {SaveBytes(Form::Plain, *tree).size(), SaveBytes(Form::Safe, *tree).size()};
    for (Form f : {Form::Plain, Form::Safe})
    {
        const size_t size = full[f == Form::Plain ? 0 : 1];
        // Cut in the head, in the data area, and in the rewritten head.
        for (size_t limit : {size_t(10), size - 3, size + 5})
        {
            ByteStream s{uint32_t(limit)};
            EXPECT_EQ(SaveIn(f, *tree, s), 0) << FormName(f) << " limit " << limit;
        }
    }
    tree->Release();
}

TEST(XndNode, ChildAndAttributeLookup)
{
    XNDNode n;
    XNDNode* first = n.AddNode("A", 1, 0);
    XNDNode* second = n.AddNode("A", 2, 0);
    EXPECT_EQ(n.GetChild("a"), nullptr);
    EXPECT_EQ(n.GetChild("A"), first);
    EXPECT_EQ(n.AddNode(nullptr, 3, 0)->m_name.GetLength(), 0);
    EXPECT_EQ(n.GetChild(nullptr), n.m_children[2]);

    EXPECT_EQ(n.DelNode(first), 1);
    EXPECT_EQ(n.GetChild("A"), second);
    XNDNode stranger;
    EXPECT_EQ(n.DelNode(&stranger), 0);
    EXPECT_EQ(n.DelNode(nullptr), 0);

    // Attribute names are compared as UTF-16 after conversion.
    XNDAttrib* gbk = n.AddAttrib("名字");
    EXPECT_EQ(U(gbk->m_name), u"名字");
    EXPECT_EQ(n.GetAttrib("名字"), gbk);
    XNDAttrib* x = n.AddAttrib("x");
    EXPECT_EQ(n.GetAttrib("X"), nullptr);
    EXPECT_EQ(n.GetAttribForce("x"), x);
    XNDAttrib* y = n.GetAttribForce("y");
    EXPECT_EQ(n.m_attribs.back(), y);
    EXPECT_EQ(n.DelAttrib("x"), 1);
    EXPECT_EQ(n.DelAttrib("x"), 0);
    EXPECT_EQ(n.m_attribs.size(), 2u);
}

TEST(XndNode, CopiesShareAttributesAndCopyChildren)
{
    XNDNode* src = SampleTree();
    XNDNode copy(*src);
    EXPECT_EQ(Dump(copy), Dump(*src));
    EXPECT_EQ(copy.m_attribs[0], src->m_attribs[0]);
    ASSERT_EQ(copy.m_children.size(), src->m_children.size());
    EXPECT_NE(copy.m_children[0], src->m_children[0]);
    EXPECT_EQ(copy.m_children[0]->m_attribs[0], src->m_children[0]->m_attribs[0]);

    // operator= appends after the children the node has.
    XNDNode target;
    target.m_name = "old";
    target.AddAttrib("gone");
    target.AddNode("own", 0, 0);
    target = *src;
    EXPECT_EQ(S(target.m_name), "root");
    EXPECT_EQ(target.GetAttrib("gone"), nullptr);
    ASSERT_EQ(target.m_children.size(), 4u);
    EXPECT_EQ(S(target.m_children[0]->m_name), "own");
    EXPECT_EQ(S(target.m_children[1]->m_name), "a");
    EXPECT_EQ(S(target.m_children[1]->m_children[0]->m_name), "a1");

    // CopyNodeData leaves the children alone; self-assignment changes nothing.
    XNDNode data;
    data.AddNode("mine", 0, 0);
    data.CopyNodeData(*src);
    EXPECT_EQ(data.m_id, -5);
    EXPECT_EQ(data.m_attribs.size(), 2u);
    ASSERT_EQ(data.m_children.size(), 1u);
    const std::string before = Dump(target);
    target = target;
    EXPECT_EQ(Dump(target), before);

    // Assigning a node its own child terminates and copies the child's
    // children as they were.
    XNDNode* a = src->GetChild("a");
    *a = *src;
    EXPECT_EQ(a->m_children.size(), 1u + 3u);
    src->Release();
}

TEST(XndAttrib, BlockStates)
{
    XNDAttrib a;
    // Without a resource, reading keeps what was written.
    Write(&a, "abc");
    EXPECT_EQ(a.BeginRead(), 1);
    EXPECT_EQ(std::string(static_cast<char*>(a.m_data.GetMemory()), a.m_data.GetLength()), "abc");
    a.EndRead();
    EXPECT_EQ(a.m_data.GetLength(), 3u);

    // A copy owns a copy of the block, positioned at its end.
    XNDAttrib b(a);
    EXPECT_NE(b.m_data.GetMemory(), a.m_data.GetMemory());
    EXPECT_EQ(b.m_data.GetPosition(), 3u);
    b.m_data.Write("d", 1);
    EXPECT_EQ(a.m_data.GetLength(), 3u);

    // BeginWrite on a block of known size opens zeros of that size.
    a.m_size = 6;
    ASSERT_EQ(a.BeginWrite(), 1);
    EXPECT_EQ(a.m_data.GetLength(), 6u);
    EXPECT_EQ(std::string(static_cast<char*>(a.m_data.GetMemory()), 6), std::string(6, '\0'));
    EXPECT_EQ(a.m_data.GetPosition(), 0u);

    // A copy of a loaded, unopened attribute is still backed by the file.
    XNDNode n;
    Write(n.AddAttrib("x"), "loaded");
    XNDNode* loaded = LoadBytes(Form::Safe, SaveBytes(Form::Safe, n));
    XNDAttrib c(*loaded->m_attribs[0]);
    loaded->Release();
    EXPECT_EQ(Read(&c), "loaded");
    c = b;
    EXPECT_EQ(c.m_res, nullptr);
    EXPECT_EQ(Read(&c), "abcd");
}
