// Material nodes written by our XBC writer and read back as a document, as
// the model loaders get them: the order word of old materials, the values
// that may be absent, short data blocks, texture names kept or read, a save
// read back whole, and values of the wrong kind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "k3dmaterial.h"
#include "model/modelfiles.h"
#include "xbcfile.h"

namespace
{
using Fill = std::function<void(XbcNodeWriter*)>;

// A file whose root holds one material node filled by the caller, read
// back; the node is the document's child "Mtl".
struct ReadNode
{
    // Runs the whole round trip in the constructor. fill is called before it returns, so a lambda
    // may capture a test's locals by reference. Nothing asserts here: a failed read leaves node
    // null, which the caller must check.
    explicit ReadNode(const Fill& fill)
    {
        XbcFileWrite writer;
        fill(writer.AddNode("Mtl"));
        doc = modeltest::ReadBack(writer);
        node = doc ? doc->GetNode("Mtl") : nullptr;
    }
    // Keeps the document alive while node, a plain pointer obtained from it, is in use.
    REF<XbcFile> doc;
    XbcNode* node = nullptr;
};

// A description with every byte telling: distinct colours, counts, both
// words and the reserved words.
k3d::MtlDesc Telling(DWORD order)
{
    // Sixteen floats and seven 32-bit words, 92 bytes in all. Neighbouring values differ, so a
    // block loaded at a wrong offset shows up in a byte comparison.
    k3d::MtlDesc m;
    m.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    m.Ambient = {0.5f, 0.6f, 0.7f, 0.8f};
    m.Specular = {0.9f, 1.0f, 1.1f, 1.2f};
    m.Emissive = {1.3f, 1.4f, 1.5f, 1.6f};
    m.Power = 17.0f;
    m.dwTextureStage = 3;
    m.dwOrder = order;
    m.dwReserved[0] = 0xA1A2A3A4u;
    m.dwReserved[1] = 0xB1B2B3B4u;
    m.dwSwitch = 0x1F5;
    m.dwVSTextureStage = 2;
    return m;
}

// A failed ASSERT_EQ returns from this helper only: the calling lambda runs on and the test is
// marked as failed.
void PutBlock(XbcNodeWriter* node, const void* bytes, size_t n)
{
    if (n)
    {
        ASSERT_EQ(node->m_data.Write(bytes, uint32_t(n)), n);
    }
}

// Compares bit patterns, not values: the reserved words count, and 0.0 differs from -0.0. This
// needs a description without padding, which holds as its 23 four-byte fields fill the 92 bytes.
bool SameBytes(const k3d::MtlDesc& a, const k3d::MtlDesc& b)
{
    return std::memcmp(&a, &b, sizeof(k3d::MtlDesc)) == 0;
}
} // namespace

TEST(MaterialNode, TheOrderWordOfOldMaterialsByTable)
{
    struct Case
    {
        const char* what;
        // Without a value no "Version" is written, which is not the same input as a stored 0.
        std::optional<int32_t> version;
        DWORD stored, loaded;
    };
    // In a loaded word bits 0 to 6 are the priority, bit 7 set means blending off, and bits 8 to
    // 11 are the layer. With no version or version 1 the priority is kept, the layer becomes 5 and
    // bit 31 decides the blending. So 0x7FFFFF7F gives 0x7F, plus 0x80 as bit 31 is clear, plus
    // 0x500: 0x5FF. 0x80000A44 keeps 0x44, drops its layer 10 and leaves bit 7 clear: 0x544.
    const Case cases[] = {
        {"no version, bit 31 set and priority 3: blending on, layer 5", std::nullopt, 0x80000003u, 0x503},
        {"no version, priority 3: blending off, layer 5", std::nullopt, 3, 0x583},
        {"version 2 with bit 31 set: priority 7, blending on, layer 5", 2, 0x80000003u, 0x507},
        {"version 1: only the priority and bit 31 count", 1, 0x7FFFFF7Fu, 0x5FF},
        {"version 1 with bit 31: the old mark is blending", 1, 0x80000A44u, 0x544},
        {"version 2 keeps its word, meaningless bits included", 2, 0x00F0038Au, 0x00F0038Au},
        {"a later version keeps its word", 3, 0x0000F005u, 0x0000F005u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const k3d::MtlDesc stored = Telling(c.stored);
        ReadNode read(
            [&](XbcNodeWriter* n)
            {
                if (c.version)
                    n->SetValueI("Version", *c.version);
                PutBlock(n, &stored, sizeof stored);
            });
        ASSERT_NE(read.node, nullptr);
        k3d::_SharedMtlAtom atom;
        EXPECT_EQ(atom.Load(read.node, true), 1);
        EXPECT_EQ(atom.Mtl.dwOrder, c.loaded);
        // Nothing else of the block changes.
        k3d::MtlDesc want = stored;
        want.dwOrder = c.loaded;
        EXPECT_TRUE(SameBytes(atom.Mtl, want));
    }
}

TEST(MaterialNode, AbsentValuesTakeTheirDefaults)
{
    // The fields checked below start with values that are not their defaults, so a load that
    // merely skipped absent values would fail.
    k3d::_SharedMtlAtom atom;
    atom.m_dwRefColor = 0x12345678;
    atom.m_uTechnique = 9;
    atom.m_fFresnelAmount = 0.5f;
    atom.m_fOutColorScale = 3.0f;
    atom.ShaderFile = "old.fx";
    atom.TextFile[4] = "old.dds";
    atom.VSTextFile[1] = "oldv.dds";
    ReadNode bare([](XbcNodeWriter*) {});
    ASSERT_NE(bare.node, nullptr);
    EXPECT_EQ(atom.Load(bare.node, true), 1);
    EXPECT_EQ(atom.m_dwRefColor, 0u);
    EXPECT_EQ(atom.m_uTechnique, 0u);
    EXPECT_EQ(atom.m_fFresnelAmount, 4.0f);
    EXPECT_EQ(atom.m_fOutColorScale, 1.0f);
    EXPECT_TRUE(atom.ShaderFile.IsEmpty());
    EXPECT_TRUE(atom.TextFile[4].IsEmpty());
    EXPECT_TRUE(atom.VSTextFile[1].IsEmpty());

    // A stored 0.0 is a value, not an absence.
    ReadNode zero(
        [](XbcNodeWriter* n)
        {
            n->SetValueF("fresnel", 0.0f);
            n->SetValueF("outscale", 0.0f);
        });
    // The atom still holds 4.0 and 1.0 from the first load, so the zeros can only come from the
    // node.
    EXPECT_EQ(atom.Load(zero.node, true), 1);
    EXPECT_EQ(atom.m_fFresnelAmount, 0.0f);
    EXPECT_EQ(atom.m_fOutColorScale, 0.0f);
}

TEST(MaterialNode, ShortAndLongDataBlocksByTable)
{
    // The two descriptions differ in Diffuse, the order word, the first reserved word, the switch
    // word and the vertex texture count, so there a kept byte can be told from a loaded one. Even
    // one byte is enough: in little-endian memory 0.75f starts with 00 and 0.1f with CD.
    const k3d::MtlDesc before = Telling(0x40A);
    k3d::MtlDesc block = Telling(0x30C);
    block.Diffuse = {0.75f, 0.5f, 0.25f, 1.0f};
    block.dwReserved[0] = 0x01020304;
    block.dwSwitch = 0x102;
    block.dwVSTextureStage = 4;
    struct Case
    {
        const char* what;
        size_t bytes;
    };
    const Case cases[] = {
        {"the whole block", 92}, {"88 bytes: all but the vertex texture count", 88},
        {"one colour", 16},      {"one byte", 1},
        {"an empty block", 0},   {"more than the description", 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // In the row of 100 bytes the last 8 stay 0xEE; they lie past the description and must not
        // reach it.
        std::vector<uint8_t> bytes(c.bytes, 0xEE);
        if (c.bytes)
            std::memcpy(bytes.data(), &block, std::min<size_t>(c.bytes, sizeof block));
        ReadNode read(
            [&](XbcNodeWriter* n)
            {
                n->SetValueI("Version", 2);
                PutBlock(n, bytes.data(), bytes.size());
            });
        ASSERT_NE(read.node, nullptr);
        k3d::_SharedMtlAtom atom;
        atom.Mtl = before;
        EXPECT_EQ(atom.Load(read.node, true), 1);
        // The bytes the block holds, the rest as they were, and a vertex
        // texture count the block did not reach is 0.
        k3d::MtlDesc want = before;
        std::memcpy(&want, &block, std::min<size_t>(c.bytes, sizeof block));
        // The count sits in the last four bytes, 88 to 91. In the 16-byte row the power stays as
        // in before, yet the count goes from 2 to 0.
        if (c.bytes < sizeof block)
            want.dwVSTextureStage = 0;
        EXPECT_TRUE(SameBytes(atom.Mtl, want));
        // The literal 92 pins the stored size: a description that grew would fail here, where the
        // checks by sizeof would follow it.
        EXPECT_EQ(atom.Mtl.dwVSTextureStage, c.bytes < 92 ? 0u : 4u);
    }
}

TEST(MaterialNode, TextureNamesStayWhenNotRead)
{
    ReadNode read(
        [](XbcNodeWriter* n)
        {
            n->SetValueI("Version", 2);
            n->SetValueW("t0", qfx_unicode::XString(u"new0.dds"));
            n->SetValueW("t7", qfx_unicode::XString(u"new7.dds"));
            n->SetValueW("vt2", qfx_unicode::XString(u"newv.dds"));
            n->SetValueW("shader", qfx_unicode::XString(u"water.fx"));
            n->SetValueDW("tech", 3);
        });
    ASSERT_NE(read.node, nullptr);
    k3d::_SharedMtlAtom atom;
    atom.TextFile[0] = "mine0.dds";
    atom.TextFile[3] = "mine3.dds";
    atom.VSTextFile[2] = "minev.dds";
    atom.ShaderFile = "mine.fx";
    // The second argument governs the texture and vertex texture names alone; the shader name and
    // the technique are read either way.
    EXPECT_EQ(atom.Load(read.node, false), 1);
    EXPECT_STREQ(atom.TextFile[0], "mine0.dds");
    EXPECT_STREQ(atom.TextFile[3], "mine3.dds");
    EXPECT_TRUE(atom.TextFile[7].IsEmpty());
    EXPECT_STREQ(atom.VSTextFile[2], "minev.dds");
    EXPECT_STREQ(atom.ShaderFile, "water.fx");
    EXPECT_EQ(atom.m_uTechnique, 3u);

    // Read: the node's names, and empty ones where it has none.
    EXPECT_EQ(atom.Load(read.node, true), 1);
    EXPECT_STREQ(atom.TextFile[0], "new0.dds");
    // The first load kept mine3.dds. Reading names also clears a stage the node lacks.
    EXPECT_TRUE(atom.TextFile[3].IsEmpty());
    EXPECT_STREQ(atom.TextFile[7], "new7.dds");
    EXPECT_STREQ(atom.VSTextFile[2], "newv.dds");
}

TEST(MaterialNode, SavedThenLoadedReproducesEveryField)
{
    k3d::_SharedMtlAtom saved;
    saved.m_dwRefColor = 0x80FF7F01u;
    saved.m_fFresnelAmount = 2.5f;
    saved.m_fOutColorScale = 0.75f;
    saved.m_uShader = 6; // not stored: Build derives it from the name
    saved.m_uTechnique = 4;
    saved.Mtl = Telling(0x30C);
    // GBK names in memory, UTF-16 in the node.
    for (int i = 0; i < 8; ++i)
        saved.TextFile[i] = ("纹理" + std::to_string(i) + ".dds").c_str();
    saved.TextFile[5].Empty();
    saved.VSTextFile[0] = "地面\\高度.dds";
    saved.VSTextFile[3] = "v3.tga";
    saved.ShaderFile = "水面.fx";

    XbcFileWrite writer;
    ASSERT_EQ(saved.Save(writer.AddNode("Mtl")), 1);
    REF<XbcFile> doc = modeltest::ReadBack(writer);
    ASSERT_TRUE(doc);
    XbcNode* node = doc->GetNode("Mtl");
    ASSERT_NE(node, nullptr);

    // What the node holds, each of its kind.
    int32_t version = 0;
    EXPECT_EQ(node->GetValueI("Version", version), 1);
    EXPECT_EQ(version, 2);
    uint32_t alphaRef = 0, tech = 0;
    EXPECT_EQ(node->GetValueDW("AlphaRef", alphaRef), 1);
    EXPECT_EQ(alphaRef, 0x80FF7F01u);
    EXPECT_EQ(node->GetValueDW("tech", tech), 1);
    EXPECT_EQ(tech, 4u);
    float fresnel = 0, outScale = 0;
    EXPECT_EQ(node->GetValueF("fresnel", fresnel), 1);
    EXPECT_EQ(node->GetValueF("outscale", outScale), 1);
    EXPECT_EQ(fresnel, 2.5f);
    EXPECT_EQ(outScale, 0.75f);
    qfx_unicode::XString wide;
    for (int i = 0; i < 8; ++i)
    {
        // Every stage's name is written, an empty one too.
        EXPECT_EQ(node->GetValueW(("t" + std::to_string(i)).c_str(), wide), 1) << i;
        if (i != 5)
        {
            EXPECT_EQ(std::u16string(wide), u"纹理" + std::u16string(1, char16_t(u'0' + i)) + u".dds");
        }
    }
    EXPECT_EQ(node->GetValueW("t5", wide), 1);
    EXPECT_TRUE(wide.IsEmpty());
    // vt1 and vt2 were never set on the atom and are still expected in the node.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(node->GetValueW(("vt" + std::to_string(i)).c_str(), wide), 1) << i;
    node->GetValueW("vt0", wide);
    EXPECT_EQ(std::u16string(wide), u"地面\\高度.dds");
    node->GetValueW("shader", wide);
    EXPECT_EQ(std::u16string(wide), u"水面.fx");
    ASSERT_EQ(node->m_data.Length(), 92u);

    k3d::_SharedMtlAtom loaded;
    EXPECT_EQ(loaded.Load(node, true), 1);
    EXPECT_EQ(loaded.m_dwRefColor, saved.m_dwRefColor);
    EXPECT_EQ(loaded.m_fFresnelAmount, saved.m_fFresnelAmount);
    EXPECT_EQ(loaded.m_fOutColorScale, saved.m_fOutColorScale);
    EXPECT_EQ(loaded.m_uTechnique, saved.m_uTechnique);
    // Load leaves the effect index of a new atom at 0; the 6 in saved would show if it were stored
    // after all.
    EXPECT_EQ(loaded.m_uShader, 0u);
    EXPECT_TRUE(SameBytes(loaded.Mtl, saved.Mtl)); // version 2: no conversion
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(loaded.TextFile[i], saved.TextFile[i]) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(loaded.VSTextFile[i], saved.VSTextFile[i]) << i;
    EXPECT_STREQ(loaded.ShaderFile, saved.ShaderFile);
}

// Save adds its 92 bytes after what the node's data already hold, here 4 bytes, which makes 96.
// Load takes the block from the start of the data, so a node meant to be loaded should come to
// Save with no data in it.
TEST(MaterialNode, SavingAppendsTheBlockToTheNodesData)
{
    k3d::_SharedMtlAtom atom;
    atom.Mtl = Telling(0x205);
    XbcFileWrite writer;
    XbcNodeWriter* node = writer.AddNode("Mtl");
    const uint8_t head[4] = {1, 2, 3, 4};
    node->m_data.Write(head, 4);
    ASSERT_EQ(atom.Save(node), 1);
    ASSERT_EQ(node->DataLength(), 96u);
    EXPECT_EQ(std::memcmp(node->DataPtr(), head, 4), 0);
    EXPECT_EQ(std::memcmp(node->DataPtr() + 4, &atom.Mtl, 92), 0);
    // Both answer a null node with 0, not with an exception.
    EXPECT_EQ(atom.Save(nullptr), 0);
    EXPECT_EQ(atom.Load(nullptr, true), 0);
}

TEST(MaterialNode, AValueOfTheWrongKindRaisesBadCast)
{
    struct Case
    {
        const char* what;
        Fill fill;
        bool readNames; // whether the value is read at all
    };
    // Each row plants one value of another type under a name that Load looks up. The "shader" row
    // with names not read throws as well, since the flag does not cover the shader name.
    const Case cases[] = {
        {"\"AlphaRef\" as a float", [](XbcNodeWriter* n) { n->SetValueF("AlphaRef", 1.0f); }, true},
        {"\"Version\" as a 64-bit integer", [](XbcNodeWriter* n) { n->SetValueI64("Version", 2); }, true},
        {"\"t3\" as a single-byte string",
         [](XbcNodeWriter* n) { n->SetValueS("t3", qfx_singlebyte::XString("a.dds")); }, true},
        {"\"vt1\" as an integer", [](XbcNodeWriter* n) { n->SetValueI("vt1", 1); }, true},
        {"\"shader\" as an integer", [](XbcNodeWriter* n) { n->SetValueI("shader", 1); }, true},
        {"\"shader\" as a single-byte string, names not read",
         [](XbcNodeWriter* n) { n->SetValueS("shader", qfx_singlebyte::XString("a.fx")); }, false},
        {"\"tech\" as a float", [](XbcNodeWriter* n) { n->SetValueF("tech", 1.0f); }, true},
        {"\"fresnel\" as an integer", [](XbcNodeWriter* n) { n->SetValueI("fresnel", 4); }, true},
        {"\"outscale\" as a binary record", [](XbcNodeWriter* n) { n->SetValueData("outscale", 1.0f); },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ReadNode read(
            [&](XbcNodeWriter* n)
            {
                // First: a name set again keeps its first value.
                c.fill(n);
                // In the "Version" row this call changes nothing, as the 64-bit value came first;
                // the other rows get a plain version 2.
                n->SetValueI("Version", 2);
                // A good t0 and a full block accompany the bad value, so a Load that stored as it
                // went would leave a trace in the atom.
                n->SetValueW("t0", qfx_unicode::XString(u"new.dds"));
                const k3d::MtlDesc block = Telling(0x101);
                PutBlock(n, &block, sizeof block);
            });
        ASSERT_NE(read.node, nullptr);
        k3d::_SharedMtlAtom atom;
        atom.TextFile[0] = "mine.dds";
        atom.m_fFresnelAmount = 2.0f;
        const k3d::MtlDesc before = atom.Mtl;
        // For the checks below to hold in each row, Load has to fetch its values before it stores
        // the first of them, or work on a copy.
        EXPECT_THROW(atom.Load(read.node, c.readNames), qfx_bad_cast);
        // Nothing of the material is half read.
        EXPECT_STREQ(atom.TextFile[0], "mine.dds");
        EXPECT_EQ(atom.m_fFresnelAmount, 2.0f);
        EXPECT_TRUE(SameBytes(atom.Mtl, before));
    }
    // A wrong-kinded texture name that is not read is no fault.
    ReadNode names([](XbcNodeWriter* n) { n->SetValueI("t2", 5); });
    // With the flag false the kind of t2 does not matter, unlike that of "shader" in the table
    // above.
    k3d::_SharedMtlAtom atom;
    EXPECT_EQ(atom.Load(names.node, false), 1);
}
