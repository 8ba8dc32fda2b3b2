// The ground colour textures on the null device: a sloped ground frame
// model whose texture coordinates run from 0 to 2 (so they wrap), and TGA
// textures whose texels encode their column and row.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "gamelib/texturecolor/mapctexture.h"
#include "k3dpickcolor.h"
#include "lm3dfmodel.h"
#include "lm3dmodelfiles.h"
#include "lm3dmovabletest.h"
#include "qfxtrace.h"
#include "scriptvalue.h"
#include "texfixture.h"
#include "textureinfointerface.h"

namespace
{
using lm3dtest::FrameSpec;

// One cell is one world unit, so the ground spans 0 to 32 and u = 2x / 32 = x / 16. The tests'
// divisions by 16 depend on this value; change it and they must change too.
constexpr int kCells = 32;
// The colour and information textures are this size, the ground colour
// texture another, so that each lock rectangle is its own.
constexpr uint32_t kW = 64, kH = 32, kGroundW = 16, kGroundH = 8;

// Alpha is full, column in bits 16 to 23, row in bits 8 to 15, and 0x11 marks the colour texture.
// Column 16, row 6 gives 0xFF100611.
uint32_t ColourTexel(uint32_t x, uint32_t y)
{
    // The last column is colour 0: a pick there counts as failed.
    return x == kW - 1 ? 0u : 0xFF000000u | (x << 16) | (y << 8) | 0x11u;
}
uint32_t InfoTexel(uint32_t x, uint32_t y)
{
    // The low byte is the column plus one, so it is never 0. The largest sum, 63 + 31 = 94, still
    // fits its byte. Column 16, row 6 gives 0x00160611.
    return ((x + y) << 16) | (y << 8) | (x + 1);
}
uint32_t GroundTexel(uint32_t x, uint32_t y)
{
    // The low byte 0x22 tells a ground texel from a colour texel with the same column and row.
    return 0xFF000000u | (x << 16) | (y << 8) | 0x22u;
}

float Height(float x)
{
    // Linear in x, so interpolation inside a triangle gives exactly this height and the tests can
    // use it as the expected y.
    return 0.25f * x;
}

// A kCells × kCells grid over x and z from 0 to kCells, y rising with x,
// its triangles facing up; texture coordinates u0 + 2x/kCells, 2z/kCells;
// per-vertex normals leaning with the vertex's place so that the
// interpolation shows.
FrameSpec Ground(float u0 = 0)
{
    FrameSpec s;
    std::vector<float> pos, uv, normals;
    // Row by row, x fastest: vertex (i, j) lands at j * 33 + i, the order the index lambda below
    // relies on.
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i)
        {
            pos.insert(pos.end(), {float(i), Height(float(i)), float(j)});
            uv.insert(uv.end(), {u0 + 2.0f * float(i) / kCells, 2.0f * float(j) / kCells});
            // The normals are deliberately not of unit length; the normal test compares them as
            // plain interpolated values.
            normals.insert(normals.end(), {0.02f * float(i), 1.0f, -0.01f * float(j)});
        }
    std::vector<uint16_t> idx;
    // The largest index is 32 * 33 + 32 = 1088, well within 16 bits.
    auto v = [](int i, int j) { return uint16_t(j * (kCells + 1) + i); };
    // Each cell is cut along the diagonal from (i, j + 1) to (i + 1, j). A point with fractions fx
    // + fz below 1 lies in the first triangle, the others in the second.
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            idx.insert(idx.end(), {v(i, j), v(i, j + 1), v(i + 1, j), v(i + 1, j), v(i, j + 1), v(i + 1, j + 1)});
    s.positions = {pos};
    s.indices = idx;
    // A single subset spans the whole index list, so a test that adds indices must update this
    // count as well.
    s.subsets = {uint32_t(idx.size())};
    s.box = K3Box3{{0, 0, 0}, {float(kCells), Height(kCells), float(kCells)}};
    s.uvAndColour = true;
    s.uv = uv;
    s.normalValues = normals;
    return s;
}

// The texel column and row of a wrapped coordinate.
uint32_t Texel(float t, uint32_t size)
{
    // Subtracting the floor wraps negative coordinates upwards too: -0.25 becomes 0.75, column 48
    // of 64, where a plain cast would cut towards zero.
    return uint32_t((t - std::floor(t)) * float(size));
}

// Fixture with a loaded but unbound ground model and a MapCTexture that has no textures yet. A
// test picks its own order of binding and loading, mostly through Bind or LoadAll.
class GroundTextures : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        MovableWindow::SetUp();
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        colourPath = folder.Write("colour.tga", k3dtest::Tga(kW, kH, ColourTexel));
        infoPath = folder.Write("info.tga", k3dtest::Tga(kW, kH, InfoTexel));
        groundPath = folder.Write("ground.tga", k3dtest::Tga(kGroundW, kGroundH, GroundTexel));
        // A quarter of the colour texture's size each way, 16 by 8, for the test of a failing
        // lock.
        smallInfoPath = folder.Write("small.tga", k3dtest::Tga(kW / 4, kH / 4, InfoTexel));
        groundModel = Model("ground", Ground());
        tex = MakeUnder<MapCTexture>("tex");
        tex->setName("TextrueInfo");
    }
    void TearDown() override
    {
        // The members outlive TearDown, so their references are dropped here, before the base
        // class takes down the window.
        tex = nullptr;
        groundModel = nullptr;
        MovableWindow::TearDown();
    }
    // Writes the spec to a .k3f file and loads it under the given item name, which is the name
    // SetGroundModel and Init look up. The file takes the item's name unless another is given.
    LM3D_FModel* Model(const char* name, const FrameSpec& spec, const char* file = nullptr)
    {
        auto* m = MakeUnder<LM3D_FModel>();
        m->setName(name);
        m->setSrc(folder.Write(std::string(file ? file : name) + ".k3f",
                               lm3dtest::FrameModelFile(*LM3D_Device::GetDevice(), spec))
                      .c_str());
        // An EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_NE(m->GetRenderAble(), nullptr);
        return m;
    }
    void LoadAll()
    {
        tex->LoadTexture(colourPath.c_str());
        tex->LoadInfoTexture(infoPath.c_str());
        tex->LoadGroundTexture(groundPath.c_str());
    }
    // Binds the ground and loads the textures, as the map loading does.
    void Bind()
    {
        // A failed ASSERT leaves only this helper: the textures stay unloaded, but the calling
        // test goes on.
        ASSERT_TRUE(tex->SetGroundModel("ground"));
        LoadAll();
    }
    // Goes through the script entry point, so that argument counts and error results are tested as
    // a script would meet them.
    script::CFUNRESULT Call(const char* method, const script::ARGS& args = script::ARGS())
    {
        return tex->fun(method, args);
    }
    // The texels expected where the ground's coordinates are (u, v).
    static uint32_t ColourAt(float u, float v) { return ColourTexel(Texel(u, kW), Texel(v, kH)); }
    static uint32_t InfoAt(float u, float v) { return InfoTexel(Texel(u, kW), Texel(v, kH)); }
    // The same coordinates give another texel here, as this texture has its own size: (4.1, 3.3)
    // is column 16, row 6 of the colour but column 4, row 1 of the ground.
    static uint32_t GroundAt(float u, float v) { return GroundTexel(Texel(u, kGroundW), Texel(v, kGroundH)); }

    lm3dtest::ModelFolder folder{"mapctex"};
    std::string colourPath, infoPath, groundPath, smallInfoPath;
    script::VREFT<LM3D_FModel> groundModel;
    script::VREFT<MapCTexture> tex;
};

bool IsErr(const script::CFUNRESULT& r)
{
    return r.isError();
}

// A name that Init has taken is refused from then on by both Init and InitByName, and ClearRender
// does not lift that: it unbinds the model, and a further Init with the name leaves it unbound.
TEST_F(GroundTextures, InitTwiceWithOneNameFailsTheSecondTimeAndClearRenderStaysUnbound)
{
    script::ARGS name;
    name.add("ground");
    EXPECT_FALSE(IsErr(Call("Init", name)));
    ASSERT_EQ(tex->get_GroundModel(), groundModel.get());
    const PhyOctTree* tree = tex->get_OctTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tex->get_VertexCount(), uint32_t((kCells + 1) * (kCells + 1)));

    EXPECT_TRUE(IsErr(Call("Init", name)));
    EXPECT_TRUE(IsErr(Call("InitByName", name)));
    EXPECT_EQ(tex->get_OctTree(), tree) << "nothing rebuilt";

    EXPECT_FALSE(IsErr(Call("ClearRender")));
    EXPECT_EQ(tex->get_GroundModel(), nullptr);
    EXPECT_TRUE(IsErr(Call("Init", name)));
    EXPECT_EQ(tex->get_GroundModel(), nullptr);

    // Wrong counts and a missing item.
    EXPECT_TRUE(IsErr(Call("Init")));
    script::ARGS other;
    other.add("nowhere");
    EXPECT_TRUE(IsErr(Call("InitByName", other)));
    EXPECT_EQ(tex->get_GroundModel(), nullptr);
}

// Expected texels are computed from x and z alone. For (20.1, 3.3), u = 1.25625 wraps to 0.25625,
// column 16.
TEST_F(GroundTextures, PicksReadTheTexelsAtTheInterpolatedCoordinatesWrappingBothWays)
{
    Bind();
    struct Case
    {
        float x, z;
    };
    // u = x / 16: 4 and 20 give 0.25 and 1.25; texel centres away from
    // borders.
    for (const Case& c : {Case{4.1f, 3.3f}, Case{20.1f, 3.3f}, Case{12.2f, 20.7f}, Case{31.3f, 0.4f}})
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        const float u = c.x / 16, v = c.z / 16;
        uint32_t info = 0, ground = 0;
        // The height 77 is far above the ground, whose top is 8: the pick goes by x and z,
        // whatever the y.
        EXPECT_EQ(tex->PickTexel(groundModel.get(), K3Vector3(c.x, 77, c.z), &info, &ground), ColourAt(u, v));
        EXPECT_EQ(info, InfoAt(u, v));
        EXPECT_EQ(ground, GroundAt(u, v));
    }
    // The two points are 16 units apart, exactly one repeat of the texture.
    const K3Vector3 a(4.1f, 0, 3.3f), b(20.1f, 0, 3.3f);
    EXPECT_EQ(tex->PickTexel(groundModel.get(), a), tex->PickTexel(groundModel.get(), b)) << "u 1.25 as 0.25";

    // Coordinates from -1: x 12 has u -0.25, read as 0.75.
    LM3D_FModel* shifted = Model("shifted", Ground(-1.0f));
    ASSERT_TRUE(tex->SetGroundModel("shifted"));
    // x 12.1 has u = -1 + 0.75625 = -0.24375, which wraps to 0.75625, column 48.
    EXPECT_EQ(tex->PickTexel(shifted, K3Vector3(12.1f, 0, 3.3f)), ColourAt(0.75f + 0.1f / 16, 3.3f / 16));
    EXPECT_EQ(Texel(-0.25f, kW), Texel(0.75f, kW));
}

// The octree and the mesh walk report a miss with texts that differ only in the final full stop.
// Other tests use that to tell which path ran, so the two strings must stay distinct.
TEST_F(GroundTextures, APositionOffTheGroundGivesZeroWithTheReasonOfEachPath)
{
    Bind();
    EXPECT_EQ(tex->PickTexel(groundModel.get(), K3Vector3(-3, 0, 5)), 0u);
    EXPECT_EQ(tex->get_LastError(), "当前位置没有于地面相交");

    script::ARGS off;
    off.add(0L);
    EXPECT_FALSE(IsErr(Call("UseOctTree", off)));
    EXPECT_EQ(tex->PickTexel(groundModel.get(), K3Vector3(-3, 0, 5)), 0u);
    EXPECT_EQ(tex->get_LastError(), "当前位置没有于地面相交.");

    // Without a texture or model.
    EXPECT_EQ(tex->PickTexel(nullptr, K3Vector3(3, 0, 5)), 0u);
    EXPECT_EQ(tex->get_LastError(), " m_pTexture == NULL || pRenderAble == NULL");
    // UseOctTree without its argument changes nothing.
    EXPECT_TRUE(IsErr(Call("UseOctTree")));
    // Still off from the call with 0 above; the failed call did not reset it.
    EXPECT_FALSE(tex->get_UseOctTree());
}

// The coloured pick reads column 12, row 10: info 0x160A0D, so info0 is 13, info1 is 10 and info2
// is 22. The blank pick reads column 63, where the colour is 0; info1 and info2 are taken from it,
// but info0 stays 13 instead of becoming 64.
TEST_F(GroundTextures, TheInformationRecordFreezesAndKeepsItsGroundValueFromTheLastColouredPick)
{
    Bind();
    const float z = 5.3f, v = z / 16;
    // x 3.05: u 0.19; x 15.9: u 0.99, column 63, colour 0.
    const float coloured = 3.05f, blank = 15.95f;
    // Guards the choice of x: 15.95 / 16 * 64 = 63.8, the last column, which holds colour 0.
    ASSERT_EQ(Texel(blank / 16, kW), kW - 1);
    TextureInfoInterface* face = tex.get();
    TextureInfo* first = face->GetTextureInfo(K3Vector3(coloured, 0, z));
    ASSERT_NE(first, nullptr);
    const uint32_t info = InfoAt(coloured / 16, v);
    EXPECT_EQ(first->color, ColourAt(coloured / 16, v));
    EXPECT_EQ(first->alpha, 0xFFu);
    EXPECT_EQ(first->info0, info & 0xFF);
    EXPECT_EQ(first->info1, (info >> 8) & 0xFF);
    EXPECT_EQ(first->info2, (info >> 16) & 0xFF);

    const TextureInfo* second = face->GetTextureInfo(K3Vector3(blank, 0, z));
    const uint32_t other = InfoAt(blank / 16, v);
    // Without different low bytes, a kept info0 could not be told from a newly read one.
    ASSERT_NE(other & 0xFF, info & 0xFF);
    EXPECT_EQ(second->color, 0u);
    EXPECT_EQ(second->alpha, 0u);
    EXPECT_EQ(second->info0, info & 0xFF) << "kept from the coloured pick";
    EXPECT_EQ(second->info1, (other >> 8) & 0xFF);
    EXPECT_EQ(second->info2, (other >> 16) & 0xFF);

    script::ARGS on;
    on.add(1L);
    EXPECT_FALSE(IsErr(Call("IsLoad", on)));
    // A copy, because the pointer refers to the live record that the next call hands out again.
    const TextureInfo before = *second;
    // Picks the coloured place on purpose: an unfrozen record would change its colour from 0.
    const TextureInfo* frozen = face->GetTextureInfo(K3Vector3(coloured, 0, z));
    EXPECT_EQ(frozen, second);
    EXPECT_EQ(std::memcmp(frozen, &before, sizeof before), 0) << "untouched while IsLoad is on";
    EXPECT_TRUE(IsErr(Call("IsLoad")));
}

// Distances are taken from the item's place (10, 10). With z the farther axis the model's
// SetCustomColor is called, with x its CustomColor variable is written; equal distances do
// neither. The alpha 0x99 is 153.
TEST_F(GroundTextures, PosChangeFadesTheNearerAxisBoundModelsOnly)
{
    tex->set_Pos(K3Vector3(10, 0, 10));
    struct Case
    {
        const char* name;
        float x, z;
        const char* expectVar;  // CustomColor written
        const char* expectProc; // SetCustomColor's argument
    };
    const Case cases[] = {
        {"zfar", 11, 13, nullptr, "0x99ffffff"},  // dz 3 > dx 1: alpha 153
        {"xfar", 13, 11, "0x99ffffff", nullptr},  // dx 3 > dz 1
        {"five", 10, 15, nullptr, nullptr},       // 5 units: nothing
        {"equal", 12, 12, nullptr, nullptr},      // equal distances
    };
    for (const Case& c : cases)
    {
        auto* m = MakeUnder<LM3D_Movable>();
        m->setName(c.name);
        m->set_Pos(K3Vector3(c.x, 0, c.z));
        // Gives each model a procedure that stores its argument in got, so a call leaves a trace
        // that can be read afterwards.
        m->scripttxt("void SetCustomColor(c) { got = c; }");
        script::ARGS name;
        name.add(c.name);
        EXPECT_FALSE(IsErr(Call("SetBindModel", name)));
    }
    script::ARGS missing;
    missing.add("nobody");
    // Binding a name that no item has must not stop the later PosChange from serving the other
    // models.
    Call("SetBindModel", missing);
    EXPECT_TRUE(IsErr(Call("PosChange", missing)));
    EXPECT_FALSE(IsErr(Call("PosChange")));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Item* m = parent->find(c.name, 0);
        ASSERT_NE(m, nullptr);
        VREF var = m->getOwnVar("CustomColor");
        VREF got = m->getOwnVar("got");
        // Colours with a high alpha may come back negative from to_long, hence the casts to 32
        // unsigned bits. Where nothing is expected, a variable that is absent and one that holds 0
        // both pass.
        if (c.expectVar)
            EXPECT_EQ(var ? uint32_t(var->to_long()) : 0u, uint32_t(std::stoul(c.expectVar, nullptr, 16)));
        else
            EXPECT_FALSE(var && var->to_long());
        if (c.expectProc)
            EXPECT_EQ(got ? uint32_t(got->to_long()) : 0u, uint32_t(std::stoul(c.expectProc, nullptr, 16)));
        else
            EXPECT_FALSE(got && got->to_long());
    }
}

// The switch takes effect in two places: Init builds a tree only while it is on, and a pick uses
// the tree only if there is one and the switch is on.
TEST_F(GroundTextures, WithoutTheOctreeBeforeInitPicksWalkTheMeshAndAgreeWithTheOctree)
{
    script::ARGS off;
    off.add(0L);
    Call("UseOctTree", off);
    ASSERT_TRUE(tex->SetGroundModel("ground"));
    LoadAll();
    EXPECT_EQ(tex->get_OctTree(), nullptr);
    EXPECT_EQ(tex->PickTexel(groundModel.get(), K3Vector3(4.1f, 0, 3.3f)), ColourAt(4.1f / 16, 3.3f / 16));

    // Switched on after that Init: still the mesh walk until the next.
    script::ARGS on;
    on.add(1L);
    Call("UseOctTree", on);
    EXPECT_EQ(tex->PickTexel(groundModel.get(), K3Vector3(-1, 0, 3)), 0u);
    // The final full stop shows that the mesh walk answered, although the switch is on by now.
    EXPECT_EQ(tex->get_LastError(), "当前位置没有于地面相交.");

    // Init without a name works on the model already bound and now builds the tree.
    ASSERT_TRUE(tex->Init());
    ASSERT_NE(tex->get_OctTree(), nullptr);
    // A fixed seed repeats the same points on each run, so a disagreement can be reproduced.
    std::mt19937 rng(151);
    // Stays 0.01 inside the border, so that rounding at the edge cannot turn a point into a miss.
    std::uniform_real_distribution<float> at(0.01f, kCells - 0.01f);
    int differ = 0;
    for (int k = 0; k < 1000; ++k)
    {
        const K3Vector3 p(at(rng), 0, at(rng));
        tex->set_UseOctTree(true);
        uint32_t infoA = 0, groundA = 0, infoB = 0, groundB = 0;
        const uint32_t a = tex->PickTexel(groundModel.get(), p, &infoA, &groundA);
        // Turning the switch off keeps the tree, so the two paths can alternate without another
        // Init.
        tex->set_UseOctTree(false);
        const uint32_t b = tex->PickTexel(groundModel.get(), p, &infoB, &groundB);
        differ += a != b || infoA != infoB || groundA != groundB;
    }
    EXPECT_EQ(differ, 0);
}

// Stray indices must neither be read as vertices nor shift the triangles after them, whichever
// path walks the list.
TEST_F(GroundTextures, TrianglesWithStrayIndicesAndATrailingPairAreSkippedByBothPaths)
{
    // In front of the ground's own triangles: one whose third index lies
    // far beyond the vertices, then two indices of no whole triangle.
    FrameSpec spec = Ground();
    // 33 * 33 + 4000 = 5089, past the last vertex 1088 yet still within 16 bits.
    const uint16_t stray = uint16_t((kCells + 1) * (kCells + 1) + 4000);
    spec.indices.insert(spec.indices.begin(), {0, 1, stray});
    spec.indices.insert(spec.indices.end(), {2, 3});
    // The count grows from 6144 to 6149, no multiple of 3; without this the trailing pair would
    // lie outside the subset.
    spec.subsets = {uint32_t(spec.indices.size())};
    LM3D_FModel* broken = Model("broken", spec);
    ASSERT_TRUE(tex->SetGroundModel("broken"));
    LoadAll();
    for (bool octree : {true, false})
    {
        SCOPED_TRACE(octree ? "octree" : "mesh walk");
        tex->set_UseOctTree(octree);
        // This point is in the first cell, beside the edge between vertices 0 and 1 that the stray
        // triangle shares.
        EXPECT_EQ(tex->PickTexel(broken, K3Vector3(0.3f, 0, 0.2f)), ColourAt(0.3f / 16, 0.2f / 16));
        EXPECT_EQ(tex->PickTexel(broken, K3Vector3(20.1f, 0, 3.3f)), ColourAt(20.1f / 16, 3.3f / 16));
    }
    K3Vector3 normal, point;
    EXPECT_TRUE(tex->GetGroundNormal(normal, point, K3Vector3(0.3f, 0, 0.2f)));
    EXPECT_NEAR(point.y, Height(0.3f), 1e-4);
}

TEST_F(GroundTextures, PickColorWithoutAGroundModelGivesMinusOneAndTracesWithTheDebugSwitch)
{
    k3d::_IPickColor* pick = tex.get();
    EXPECT_EQ(pick->PickColor(D3DXVECTOR3(1, 2, 3)), 0xFFFFFFFFu);
    EXPECT_EQ(tex->get_LastError(), "没有用于取地面颜色的模型");

    // The switch is a variable of the window and must be set before OnCreated, which is called
    // again by hand to pick it up.
    window->setVar("dbgpickcolor", VREF(new script::LongObject(1)).get());
    tex->OnCreated();
    ASSERT_TRUE(tex->get_DebugPick());
    const unsigned level = _qfxGetTraceLevel();
    // Raises the level so that the message gets through; the old one is put back below, as it is
    // shared by the whole process.
    _qfxSetTraceLevel(10);
    testing::internal::CaptureStdout();
    pick->PickColor(D3DXVECTOR3(1, 2, 3));
    const std::string out = testing::internal::GetCapturedStdout();
    _qfxSetTraceLevel(level);
    EXPECT_NE(out.find("取地面颜色错误：没有用于取地面颜色的模型,当前位置：1.000000,2.000000,3.000000"),
              std::string::npos)
        << out;

    Bind();
    // PickColor answers from the ground colour texture, while PickTexel returns the colour
    // texture's texel.
    EXPECT_EQ(pick->PickColor(D3DXVECTOR3(4.1f, 0, 3.3f)), GroundAt(4.1f / 16, 3.3f / 16));
    // A successful pick also clears the error left by the failed ones.
    EXPECT_EQ(tex->get_LastError(), "");
}

// A frame model whose render-able reports two parts, both the frame's own:
// the ground a map should never have.
class TwoParts : public AuxIUnknown<TwoParts, k3d::_RenderAble>
{
public:
    // The model keeps its own hold on the inner object, so the wrapper takes a further reference
    // for m_inner to release.
    explicit TwoParts(k3d::_RenderAble* inner) : m_inner(inner) { inner->AddRef(); }
    unsigned get_PartCount() const override { return 2; }
    k3d::model::_Mesh* get_Mesh(unsigned) const override { return m_inner->get_Mesh(0); }
    unsigned get_VertexCount(unsigned) const override { return m_inner->get_VertexCount(0); }
    int RestoreObjects() override { return m_inner->RestoreObjects(); }
    // The part number is dropped and 0 passed on, so both parts yield the same vertices.
    int CalcVertex(unsigned long, float* out, unsigned first, unsigned end, unsigned long what,
                   const k3d::TimeTick& time, unsigned long flags) override
    {
        return m_inner->CalcVertex(0, out, first, end, what, time, flags);
    }

private:
    REF<k3d::_RenderAble> m_inner;
};

// Wraps the loaded render-able on first request and returns that same wrapper afterwards. Until
// the model has a render-able, the result is null.
class TwoPartModel : public LM3D_FModel
{
public:
    k3d::_RenderAble* GetRenderAble() override
    {
        k3d::_RenderAble* inner = LM3D_FModel::GetRenderAble();
        if (inner && !m_two)
            m_two = REF<k3d::_RenderAble>(new TwoParts(inner));
        return m_two.get();
    }
    bool OnDelete() override
    {
        // The wrapper holds a reference to the base's render-able, so it goes first, before the
        // base cleans up.
        m_two = nullptr;
        return LM3D_FModel::OnDelete();
    }

private:
    REF<k3d::_RenderAble> m_two;
};

// Under the octree the extra part raises a message box, yet the pick still succeeds from part 0.
// The mesh walk raises none, so the count stays at 1.
TEST_F(GroundTextures, ATwoPartModelIsReportedAndPickedThroughPartZero)
{
    auto* two = MakeUnder<TwoPartModel>();
    two->setName("two");
    two->setSrc(folder.Write("two.k3f", lm3dtest::FrameModelFile(*LM3D_Device::GetDevice(), Ground())).c_str());
    ASSERT_NE(two->GetRenderAble(), nullptr);
    ASSERT_TRUE(tex->SetGroundModel("two"));
    LoadAll();
    // Drops messages from loading and binding, so that the count below belongs to the pick alone.
    boxes.clear();
    EXPECT_EQ(tex->PickTexel(two, K3Vector3(4.1f, 0, 3.3f)), ColourAt(4.1f / 16, 3.3f / 16));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "地面模型不对，只允许有一个子材质");
    EXPECT_EQ(boxes[0].caption, "");
    // The mesh walk tries both parts; the first wins their tie.
    tex->set_UseOctTree(false);
    EXPECT_EQ(tex->PickTexel(two, K3Vector3(4.1f, 0, 3.3f)), ColourAt(4.1f / 16, 3.3f / 16));
    EXPECT_EQ(boxes.size(), 1u);
}

// The failed lock makes the whole pick 0, even though the colour texture itself has a texel there.
TEST_F(GroundTextures, AnInformationTextureSmallerThanTheColourFailsItsLock)
{
    Bind();
    tex->LoadInfoTexture(smallInfoPath.c_str());
    boxes.clear();
    // u 0.9: column 57 of the colour, outside the 16 columns of the info.
    EXPECT_EQ(tex->PickTexel(groundModel.get(), K3Vector3(14.5f, 0, 3.3f)), 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "表面锁定错误!");
    EXPECT_EQ(boxes[0].caption, "LOAD PIC ERROR");
}

TEST_F(GroundTextures, GroundNormalIsInterpolatedAndTranslatedModelsArePickedInTheirOwnPlace)
{
    Bind();
    K3Vector3 normal, point;
    const float x = 7.25f, z = 9.5f;
    ASSERT_TRUE(tex->GetGroundNormal(normal, point, K3Vector3(x, 50, z)));
    EXPECT_NEAR(point.x, x, 1e-4);
    EXPECT_NEAR(point.y, Height(x), 1e-4);
    EXPECT_NEAR(point.z, z, 1e-4);
    // The cell's vertex normals as stored, interpolated over the triangle
    // holding (7.25, 9.5): i 7..8, j 9..10, the lower triangle (v(7,9),
    // v(7,10), v(8,9)) with weights s of v(7,10) = 0.5, w of v(8,9) = 0.25.
    auto n = [](int i, int j) { return D3DXVECTOR3(0.02f * float(i), 1.0f, -0.01f * float(j)); };
    // Works out to (0.145, 1, -0.095). The fractions 0.25 and 0.5 add up to 0.75, below 1, which
    // is what places the point in the lower triangle.
    const D3DXVECTOR3 expect = n(7, 9) + 0.5f * (n(7, 10) - n(7, 9)) + 0.25f * (n(8, 9) - n(7, 9));
    EXPECT_NEAR(normal.x, expect.x, 1e-4);
    EXPECT_NEAR(normal.y, expect.y, 1e-4);
    EXPECT_NEAR(normal.z, expect.z, 1e-4);
    EXPECT_FALSE(tex->GetGroundNormal(normal, point, K3Vector3(-5, 0, 0)));

    // Moved by (100, 0, 40): (104.1, 43.3) reads the texel of (4.1, 3.3).
    K3Matrix4 m;
    D3DXMatrixTranslation(&m, 100, 0, 40);
    // Moved after binding and without another Init: both paths must follow the model's current
    // matrix.
    groundModel->set_Matrix(m);
    for (bool octree : {true, false})
    {
        tex->set_UseOctTree(octree);
        EXPECT_EQ(tex->PickTexel(groundModel.get(), K3Vector3(104.1f, 0, 43.3f)), ColourAt(4.1f / 16, 3.3f / 16))
            << octree;
        // The old place is now off the ground: 4.1 - 100 = -95.9 in the model's own space.
        EXPECT_EQ(tex->PickTexel(groundModel.get(), K3Vector3(4.1f, 0, 3.3f)), 0u) << octree;
    }
}

// No ground is bound here: the query finds its model through the MapCTextureName value and needs
// only the loaded textures. It takes exactly three numbers, and fails while the name is unset or
// when given two.
TEST_F(GroundTextures, GetMTexColorPicksTheNamedModelAfterCopyingIt)
{
    LoadAll();
    script::ARGS pos;
    pos.add(4.1);
    pos.add(0.0);
    pos.add(3.3);
    script::CFUNRESULT r = Call("GetMTexColor", pos);
    EXPECT_TRUE(IsErr(r)) << "no MapCTextureName yet";
    tex->setvalue("MapCTextureName", VREF(new script::StringObject("ground")).get());
    EXPECT_EQ(tex->get_ColorQueryName(), "ground");
    r = Call("GetMTexColor", pos);
    ASSERT_FALSE(IsErr(r));
    ASSERT_TRUE(r.value());
    EXPECT_EQ(uint32_t(r.value()->to_long()), ColourAt(4.1f / 16, 3.3f / 16));
    script::ARGS two;
    two.add(1.0);
    two.add(2.0);
    EXPECT_TRUE(IsErr(Call("GetMTexColor", two)));
}

TEST_F(GroundTextures, QueryInterface2AnswersTheTwoInterfacesOnly)
{
    // Starts as a non-null junk value, so that a call which leaves the pointer alone would show.
    void* out = reinterpret_cast<void*>(1);
    ASSERT_EQ(tex->QueryInterface2(TextureInfoInterface::kId, &out), 1);
    // The class has several bases, so each interface may sit at its own address; the untyped
    // pointer must be that of the interface asked for.
    EXPECT_EQ(out, static_cast<TextureInfoInterface*>(tex.get()));
    ASSERT_EQ(tex->QueryInterface2(k3d::IID_IPickColor, &out), 1);
    EXPECT_EQ(out, static_cast<k3d::_IPickColor*>(tex.get()));
    EXPECT_EQ(tex->QueryInterface2(0x1234, &out), 0);
    // An unknown id also clears the pointer, which still held the previous answer.
    EXPECT_EQ(out, nullptr);
}

TEST_F(GroundTextures, APickColourHolderKeepsADeletedItemValidAndFreesItWithItsRelease)
{
    Bind();
    void* out = nullptr;
    ASSERT_EQ(tex->QueryInterface2(k3d::IID_IPickColor, &out), 1);
    auto* pick = static_cast<k3d::_IPickColor*>(out);
    // The holder takes its own reference; once tex is cleared below, this is what keeps the object
    // alive.
    pick->AddRef();
    EXPECT_EQ(pick->PickColor(D3DXVECTOR3(4.1f, 0, 3.3f)), GroundAt(4.1f / 16, 3.3f / 16));
    // The map changes: the item leaves the tree and every other holder lets go.
    tex->del();
    tex = nullptr;
    // The ground model itself still exists in the fixture, so -1 shows that the deleted item has
    // let go of it.
    EXPECT_EQ(pick->PickColor(D3DXVECTOR3(4.1f, 0, 3.3f)), 0xFFFFFFFFu);
    void* again = nullptr;
    EXPECT_EQ(pick->QueryInterface(TextureInfoInterface::kId, &again), 1);
    EXPECT_EQ(static_cast<TextureInfoInterface*>(again)->GetTextureInfo(K3Vector3(4.1f, 0, 3.3f))->color, 0xFFFFFFu);
    // Gives back the holder's reference; neither pick nor again may be used after this.
    pick->Release();
}
} // namespace
