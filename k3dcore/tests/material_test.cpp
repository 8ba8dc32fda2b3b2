// Materials on a built null device: the states an atom queues and what the
// draw sends of them, the device's current-material values, copying atoms
// with their texture references, a shared atom's textures and effect loaded
// through the device's managers, and the instance sets copied from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "k3dmaterial.h"
#include "k3dshadermgr.h"
#include "k3dtest.h"
#include "k3dtexturemgr.h"
#include "texfixture.h"

using k3dtest::BuiltDevice;
using States = std::vector<std::pair<DWORD, DWORD>>;

namespace
{
// The render states queued for the next draw, in the order they were set.
States Queued(BuiltDevice& d)
{
    // Reads the device's block in place: the list names the changed states and each value is
    // looked up in that state's record. Nothing is consumed, so a draw or a Cancel still finds the
    // same queue. The count serves as an end index here, not as a length from start.
    const k3d::_StateBlock& block = d.states().m_RenderState;
    const k3d::_StateBlock::ChangedList& list = block.GetCurrentList();
    States out;
    for (uint32_t i = list.start; i < list.count; ++i)
        out.emplace_back(list.items[i], block.GetRecord(list.items[i]).value);
    return out;
}

// Returns the count without changing it: Release gives the number left after undoing the AddRef
// just made. The object must not be null. The tests compare differences against a number taken
// earlier, so it does not matter who else holds a reference.
int RefCount(VIUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Three vertices of x, y and z, 12 bytes each, which is the stride passed with them to
// DrawPrimitiveUP.
constexpr float kTriangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// The device's texture manager serves the factory's files.
k3dtest::MemoryFactory* ServeFiles(k3d::_Device& device)
{
    // The factory is handed back as a borrowed pointer. Once the local reference is released it
    // lives only as long as the manager keeps it, so callers use it while the device exists and do
    // not release it.
    auto* factory = new k3dtest::MemoryFactory();
    device.GetMgrTexture()->set_ResFactory(factory);
    factory->Release(); // the manager holds it
    return factory;
}

// A texture of the device's manager on a small picture of its own.
REF<k3d::_Texture> Picture(k3d::_Device& device, const char* name)
{
    // The picture is built in memory and given to the manager under the passed name, so the
    // texture does not depend on a file factory. The tests use distinct names within a device to
    // get distinct textures.
    const std::vector<uint8_t> data = k3dtest::SolidTga(4, 4, 0xFF808080u);
    REF<VMemoryResPtr> file(new VMemoryResPtr());
    file->Create(name, data.data(), uint32_t(data.size()));
    return device.GetMgrTexture()->LoadTexture(file.get(), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
}
} // namespace

TEST(Material, ApplyingQueuesTheSwitchesByTable)
{
    // One device serves all the cases, while each case gets a new atom. Nothing is drawn here; the
    // test reads the queue that ApplySetting leaves behind.
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    // These three close most of the expected lists, because ApplySetting queues them even for an
    // untouched atom. The lists are compared element by element, so the order is checked along
    // with the values.
    const std::pair<DWORD, DWORD> alphaTest0{D3DRS_ALPHATESTENABLE, 0}, alphaRef0{D3DRS_ALPHAREF, 0},
        blendOn{D3DRS_ALPHABLENDENABLE, 1};
    struct Case
    {
        const char* what;
        void (*setup)(k3d::_MtlAtom&);
        States want;
    };
    const Case cases[] = {
        {"a new atom: alpha test off, reference 0, blending on (a zeroed order word)",
         [](k3d::_MtlAtom&) {},
         {alphaTest0, alphaRef0, blendOn}},
        {"z test 1 turns it on",
         [](k3d::_MtlAtom& a) { a.Mtl.set_ZDisable(1); },
         {{D3DRS_ZENABLE, 1}, alphaTest0, alphaRef0, blendOn}},
        {"z test 2 turns it off",
         [](k3d::_MtlAtom& a) { a.Mtl.set_ZDisable(2); },
         {{D3DRS_ZENABLE, 0}, alphaTest0, alphaRef0, blendOn}},
        {"z write 1 turns it on",
         [](k3d::_MtlAtom& a) { a.Mtl.set_ZWrite(1); },
         {{D3DRS_ZWRITEENABLE, 1}, alphaTest0, alphaRef0, blendOn}},
        {"z write 2 turns it off",
         [](k3d::_MtlAtom& a) { a.Mtl.set_ZWrite(2); },
         {{D3DRS_ZWRITEENABLE, 0}, alphaTest0, alphaRef0, blendOn}},
        {"two-sided faces cull nothing",
         [](k3d::_MtlAtom& a) { a.Mtl.set_DoubleFace(true); },
         {{D3DRS_CULLMODE, D3DCULL_NONE}, alphaTest0, alphaRef0, blendOn}},
        {"alpha test, a reference word and blending off",
         [](k3d::_MtlAtom& a)
         {
             // The reference is the top byte of the color word: 0x80FF0000 gives 0x80, which is
             // 128. The alpha test is queued as 256 when on, not as 1, so a comparison with 1
             // would fail.
             a.Mtl.set_AlphaTest(true);
             a.Mtl.set_Alpha(false);
             a.m_dwRefColor = 0x80FF0000u;
         },
         {{D3DRS_ALPHATESTENABLE, 256}, {D3DRS_ALPHAREF, 128}, {D3DRS_ALPHABLENDENABLE, 0}}},
        {"everything at once, in the order cull, z test, z write",
         [](k3d::_MtlAtom& a)
         {
             // The setters run in the reverse of the expected order. The queue therefore shows the
             // fixed order inside ApplySetting and not the order in which the fields were written.
             a.Mtl.set_ZWrite(1);
             a.Mtl.set_ZDisable(2);
             a.Mtl.set_DoubleFace(true);
         },
         {{D3DRS_CULLMODE, D3DCULL_NONE},
          {D3DRS_ZENABLE, 0},
          {D3DRS_ZWRITEENABLE, 1},
          alphaTest0,
          alphaRef0,
          blendOn}},
        {"what the drawing code reads itself sends nothing",
         [](k3d::_MtlAtom& a)
         {
             // All of these get values other than their defaults, yet the queue must equal that of
             // a new atom. A state added to ApplySetting for one of them would show up as an extra
             // entry.
             a.Mtl.set_FaceStyle(2);
             a.Mtl.set_UVSlerp(true);
             a.Mtl.set_Layer(9);
             a.Mtl.set_Priority(100);
             a.Mtl.Diffuse = {1, 0.5f, 0.25f, 1};
             a.Mtl.Power = 30;
             a.m_uShader = 3;
             a.m_uTechnique = 2;
         },
         {alphaTest0, alphaRef0, blendOn}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        k3d::_MtlAtom atom;
        c.setup(atom);
        // An assertion that ends the test: if a state were left over from the previous case, the
        // lists of the following cases would mean nothing.
        ASSERT_EQ(Queued(d), States{});
        atom.ApplySetting(&d.device());
        EXPECT_EQ(Queued(d), c.want);
        // Drops the queued states without a draw, so the next case starts from an empty queue.
        d.states().m_RenderState.Cancel();
    }
}

TEST(Material, ADrawSendsWhatDiffersAndTheNextOneRestoresIt)
{
    // The sequence is three draws: one with the atom applied, one with it applied again, and one
    // with nothing applied. TakeStates after each draw shows what reached the device for that draw
    // alone.
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    // Spells a state the way TakeStates reports it, as "R", the state's number, "=" and the value.
    auto R = [](D3DRENDERSTATETYPE t, DWORD v) { return "R" + std::to_string(t) + "=" + std::to_string(v); };
    k3d::_MtlAtom atom;
    atom.Mtl.set_DoubleFace(true);
    atom.Mtl.set_AlphaTest(true);
    atom.m_dwRefColor = 0x80FF0000u;
    atom.ApplySetting(&dev);
    // The queue goes out with the draw. Blending is among the states sent although the atom never
    // set it, because a new atom asks for blending on and the device's default is 0.
    ASSERT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, 12), D3D_OK);
    EXPECT_EQ(d.TakeStates(),
              (std::vector<std::string>{R(D3DRS_CULLMODE, D3DCULL_NONE), R(D3DRS_ALPHATESTENABLE, 256),
                                        R(D3DRS_ALPHAREF, 128), R(D3DRS_ALPHABLENDENABLE, 1)}));
    // A draw without a material gets the defaults back; one applied again
    // keeps its states in force without sending them.
    atom.ApplySetting(&dev);
    // Still the same four values in force, so the atom's second application costs no calls.
    ASSERT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, 12), D3D_OK);
    EXPECT_EQ(d.TakeStates(), std::vector<std::string>{});
    ASSERT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, 12), D3D_OK);
    // The cull mode to return to comes from the device's profile, so the test reads it there
    // instead of assuming a constant. The other three states go back to 0.
    const DWORD cull = dev.GetProfile()->m_dwCullMode;
    EXPECT_EQ(d.TakeStates(), (std::vector<std::string>{R(D3DRS_CULLMODE, cull), R(D3DRS_ALPHATESTENABLE, 0),
                                                        R(D3DRS_ALPHAREF, 0), R(D3DRS_ALPHABLENDENABLE, 0)}));
}

TEST(Material, TheAtomAppliedLastIsTheDevicesCurrentMaterial)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    // Before an atom is applied the device has values of its own, and they are not those of a new
    // atom: the Fresnel value is 0 here, while a default atom brings 4.
    k3d::_StateMachine& sm = *d.device().GetStateMachine();
    EXPECT_EQ(sm.m_dwMtlColorFactor, 0u);
    EXPECT_EQ(sm.m_fMtlFresnel, 0.0f);
    EXPECT_EQ(sm.m_fMtlOutScale, 1.0f);

    k3d::_MtlAtom red;
    // One word with two uses: its top byte becomes the alpha reference state, and the word as a
    // whole becomes the device's color factor.
    red.m_dwRefColor = 0x80FF0000u;
    red.m_fFresnelAmount = 0.5f;
    red.m_fOutColorScale = 2.0f;
    red.ApplySetting(&d.device());
    // The whole word, the alpha reference included.
    EXPECT_EQ(sm.m_dwMtlColorFactor, 0x80FF0000u);
    EXPECT_EQ(sm.m_fMtlFresnel, 0.5f);
    EXPECT_EQ(sm.m_fMtlOutScale, 2.0f);
    // A default atom overwrites all three values, so nothing of the red one carries over: the
    // factor goes to 0, Fresnel to 4 and the scale to 1.
    k3d::_MtlAtom plain;
    plain.ApplySetting(&d.device());
    EXPECT_EQ(sm.m_dwMtlColorFactor, 0u);
    EXPECT_EQ(sm.m_fMtlFresnel, 4.0f);
    EXPECT_EQ(sm.m_fMtlOutScale, 1.0f);
    // No device: nothing to apply to, and nothing breaks.
    red.ApplySetting(nullptr);
    // The factor is still the plain atom's 0. Had the call without a device reached this state
    // machine, it would be 0x80FF0000 again.
    EXPECT_EQ(sm.m_dwMtlColorFactor, 0u);
}

TEST(Material, ANewAtomHoldsTheDefaults)
{
    // A shared atom is used so that the inherited values and its own file names are checked on one
    // object.
    k3d::_SharedMtlAtom atom;
    EXPECT_EQ(atom.m_dwRefColor, 0u);
    EXPECT_EQ(atom.m_fFresnelAmount, 4.0f);
    EXPECT_EQ(atom.m_fOutColorScale, 1.0f);
    EXPECT_EQ(atom.m_uShader, 0u);
    EXPECT_EQ(atom.m_uTechnique, 0u);
    const k3d::MtlDesc zero{};
    // The description is compared as raw bytes, so fields without a check of their own are covered
    // too. The vector comparison prints the bytes that differ, which the memcmp below cannot do.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&atom.Mtl);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 92), std::vector<uint8_t>(92, 0));
    EXPECT_EQ(std::memcmp(&zero, &atom.Mtl, 92), 0);
    for (const REF<k3d::_Texture>& t : atom.m_pTextures)
        EXPECT_EQ(t.get(), nullptr);
    for (const REF<k3d::_Texture>& t : atom.m_pVSTextures)
        EXPECT_EQ(t.get(), nullptr);
    for (const auto& name : atom.TextFile)
        EXPECT_TRUE(name.IsEmpty());
    EXPECT_TRUE(atom.ShaderFile.IsEmpty());
    // Building without a device reports success. The names are empty and the stage counts are 0,
    // so there is nothing to load.
    EXPECT_EQ(atom.Build(nullptr), 1);
    // The qualified name runs the base class's Build on the same object, whatever the shared atom
    // overrides.
    EXPECT_EQ(static_cast<k3d::_MtlAtom&>(atom).k3d::_MtlAtom::Build(nullptr), 1);
}

TEST(Material, CopiesShareTheTexturesAndCountThem)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_Texture> a = Picture(d.device(), "a.tga"), b = Picture(d.device(), "b.tga");
    ASSERT_TRUE(a && b);
    // The baselines are taken while no atom holds the textures. Every later number is this
    // baseline plus the atoms' slots holding the texture.
    const int baseA = RefCount(a), baseB = RefCount(b);
    {
        // The inner block ends the life of all three atoms before the last two checks, which read
        // the counts after their destructors have run.
        k3d::_MtlAtom source;
        source.set_Texture(a, 0);
        source.set_VSTexture(b, 3);
        source.m_dwRefColor = 0x11223344;
        source.Mtl.Power = 7;
        EXPECT_EQ(RefCount(a), baseA + 1);

        // The copy takes its own reference for each filled slot, stage and vertex alike: one from
        // the source and one from the copy make base + 2.
        k3d::_MtlAtom copy(source);
        EXPECT_EQ(copy.m_pTextures[0].get(), a.get());
        EXPECT_EQ(copy.m_pVSTextures[3].get(), b.get());
        EXPECT_EQ(copy.m_dwRefColor, 0x11223344u);
        EXPECT_EQ(copy.Mtl.Power, 7.0f);
        EXPECT_EQ(RefCount(a), baseA + 2);
        EXPECT_EQ(RefCount(b), baseB + 2);

        // Assignment lets the old textures go and takes the new ones.
        k3d::_MtlAtom other;
        // Puts b in a slot that the assignment must replace. That reference is released while
        // vertex slot 3 gains one, so b ends at base + 3: one each for source, copy and other.
        other.set_Texture(b, 0);
        other = source;
        EXPECT_EQ(other.m_pTextures[0].get(), a.get());
        EXPECT_EQ(RefCount(a), baseA + 3);
        EXPECT_EQ(RefCount(b), baseB + 3);
        // Onto itself: nothing changes.
        k3d::_MtlAtom& self = other;
        // The count must stay at base + 3. An assignment that added references without dropping
        // the old ones would raise it, and one that only dropped them would empty the slot.
        other = self;
        EXPECT_EQ(other.m_pTextures[0].get(), a.get());
        EXPECT_EQ(RefCount(a), baseA + 3);
    }
    // Destroyed: every reference back.
    EXPECT_EQ(RefCount(a), baseA);
    EXPECT_EQ(RefCount(b), baseB);
}

TEST(Material, TexturesByStageRaiseTheCountAndStopAtTheSlots)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_Texture> t = Picture(d.device(), "t.tga"), u = Picture(d.device(), "u.tga");
    const int base = RefCount(t);
    k3d::_MtlAtom atom;
    // Starts the count at 2 to show that it rises to the stage plus one and is not increased by
    // one: setting stage 5 makes it 6, not 3.
    atom.Mtl.dwTextureStage = 2;
    EXPECT_EQ(atom.set_Texture(t, 5), t.get());
    EXPECT_EQ(atom.m_pTextures[5].get(), t.get());
    EXPECT_EQ(atom.Mtl.dwTextureStage, 6u);
    // A lower stage leaves the count; the same texture again adds nothing.
    EXPECT_EQ(atom.set_Texture(t, 1), t.get());
    EXPECT_EQ(atom.set_Texture(t, 1), t.get());
    EXPECT_EQ(atom.Mtl.dwTextureStage, 6u);
    // Two slots hold the texture, 5 and 1, hence base + 2. The second call for stage 1 replaced
    // the texture with itself and had to balance its references.
    EXPECT_EQ(RefCount(t), base + 2);
    // Replacing the texture in slot 1 gives back one reference. Slot 5 still has the other, so the
    // count is base + 1.
    EXPECT_EQ(atom.set_Texture(u, 1), u.get());
    EXPECT_EQ(RefCount(t), base + 1);
    // Past the slots: nothing stored.
    EXPECT_EQ(atom.set_Texture(t, 8), nullptr);
    EXPECT_EQ(atom.Mtl.dwTextureStage, 6u);
    EXPECT_EQ(RefCount(t), base + 1);

    // There are four vertex slots, 0 to 3, with a count of their own: stage 3 makes it 4, and
    // stage 4 is refused without changing it.
    EXPECT_EQ(atom.set_VSTexture(t, 3), t.get());
    EXPECT_EQ(atom.Mtl.dwVSTextureStage, 4u);
    EXPECT_EQ(atom.set_VSTexture(t, 4), nullptr);
    EXPECT_EQ(atom.Mtl.dwVSTextureStage, 4u);
    // Null empties the stage and keeps the count.
    EXPECT_EQ(atom.set_Texture(nullptr, 5), nullptr);
    // Null is also what a refused stage returns, so the return value alone does not tell the two
    // apart and the slot itself is read.
    EXPECT_EQ(atom.m_pTextures[5].get(), nullptr);
    EXPECT_EQ(atom.Mtl.dwTextureStage, 6u);
}

TEST(Material, RestoringAndCleaningUpTouchTheStageTexturesOnly)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_Texture> stage = Picture(d.device(), "stage.tga"), vertex = Picture(d.device(), "vertex.tga");
    ASSERT_TRUE(stage && vertex);
    ASSERT_EQ(stage->GetD3DTexture(), nullptr); // made on first use
    k3d::_MtlAtom atom;
    atom.set_Texture(stage, 2);
    atom.set_VSTexture(vertex, 0);
    // Restoring creates the Direct3D texture for what sits in the stage slots. The vertex texture
    // has none afterwards, so it still depends on being made at its first use.
    EXPECT_EQ(atom.RestoreObjects(), 1);
    EXPECT_NE(stage->GetD3DTexture(), nullptr);
    EXPECT_EQ(vertex->GetD3DTexture(), nullptr);

    // Taken after restoring and before the cleanup, so the differences below come from
    // FinalCleanup alone: one reference less for the stage texture, none for the vertex texture.
    const int stageRefs = RefCount(stage), vertexRefs = RefCount(vertex);
    atom.FinalCleanup();
    EXPECT_EQ(atom.m_pTextures[2].get(), nullptr);
    EXPECT_EQ(RefCount(stage), stageRefs - 1);
    // The vertex slot keeps both its pointer and its reference. They last until the slot is
    // replaced or the atom is destroyed.
    EXPECT_EQ(atom.m_pVSTextures[0].get(), vertex.get());
    EXPECT_EQ(RefCount(vertex), vertexRefs);
    // The counts stay: they describe the material, not what is loaded.
    EXPECT_EQ(atom.Mtl.dwTextureStage, 3u);
}

TEST(Material, BuildingLoadsTheStagesInUseByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    k3dtest::MemoryFactory* files = ServeFiles(dev);
    // Each file is named by its kind and its slot number, such as "s3.tga" or "v1.tga". The check
    // on the names asked for reads the slot back from these two characters.
    for (int i = 0; i < 8; ++i)
        files->Add("s" + std::to_string(i) + ".tga", k3dtest::SolidTga(4, 4, 0xFF000000u | i));
    for (int i = 0; i < 4; ++i)
        files->Add("v" + std::to_string(i) + ".tga", k3dtest::SolidTga(4, 4, 0xFF000000u | (i << 8)));
    struct Case
    {
        const char* what;
        DWORD stages, vsStages;
        int wantStages, wantVS;
    };
    // The wanted numbers are the stored counts cut to 8 stage slots and 4 vertex slots: 12 and 9
    // become 8 and 4. The largest value guards against a loop that trusts the count and runs past
    // the arrays.
    const Case cases[] = {
        {"no stage in use loads nothing, names or not", 0, 0, 0, 0},
        {"the stages in use", 3, 2, 3, 2},
        {"a damaged count stops at the slots", 12, 9, 8, 4},
        {"the largest count there is", 0xFFFFFFFFu, 0xFFFFFFFFu, 8, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        k3d::_SharedMtlAtom atom;
        // All slots get a name in every case, so the count alone decides what is loaded. With a
        // count of 0 the names are there and must be ignored.
        for (int i = 0; i < 8; ++i)
            atom.TextFile[i] = ("s" + std::to_string(i) + ".tga").c_str();
        for (int i = 0; i < 4; ++i)
            atom.VSTextFile[i] = ("v" + std::to_string(i) + ".tga").c_str();
        atom.Mtl.dwTextureStage = c.stages;
        atom.Mtl.dwVSTextureStage = c.vsStages;
        // The device and its manager are shared by all the cases, so the list of requested names
        // has to be emptied for the checks to see this Build only.
        files->ClearAsked();
        EXPECT_EQ(atom.Build(&dev), 1);
        for (int i = 0; i < 8; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(atom.m_pTextures[i].get() != nullptr, i < c.wantStages);
            if (atom.m_pTextures[i])
            {
                EXPECT_STREQ(atom.m_pTextures[i]->GetName(), atom.TextFile[i]);
            }
        }
        // Only the names of the stages in use are looked for (a name twice
        // at most: its ".dds" twin first).
        std::vector<std::string> asked = files->Asked();
        // This is an upper limit, not an exact number. For 3 stages and 2 vertex stages at most 2
        // * (3 + 2) = 10 requests are accepted.
        EXPECT_LE(asked.size(), size_t(2 * (c.wantStages + c.wantVS)));
        for (const std::string& n : asked)
        {
            // Turns the digit in the name back into a slot number: "s3.tga" gives 3, which is
            // allowed only when more than three stages are wanted.
            const int index = n[1] - '0';
            EXPECT_LT(index, n[0] == 's' ? c.wantStages : c.wantVS) << n;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(atom.m_pVSTextures[i].get() != nullptr, i < c.wantVS) << i;
        // The count itself is kept as it was.
        EXPECT_EQ(atom.Mtl.dwTextureStage, c.stages);
    }
}

TEST(Material, ATextureTheManagerCannotGiveLeavesItsStageEmpty)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    // The factory is given no files, so the lookup of "missing.tga" has to fail.
    ServeFiles(dev);
    k3dtest::TraceCapture trace;
    REF<k3d::_Texture> old = Picture(dev, "old.tga");
    const int base = RefCount(old);
    k3d::_SharedMtlAtom atom;
    // Filling the slot also raises the stage count to 1. Without that Build would not visit stage
    // 0 and the old texture would stay.
    atom.set_Texture(old, 0);
    atom.TextFile[0] = "missing.tga";
    // A texture that cannot be loaded does not make Build fail. Callers have to look at the slot
    // to find out, since the result is 1 either way.
    EXPECT_EQ(atom.Build(&dev), 1);
    EXPECT_EQ(atom.m_pTextures[0].get(), nullptr);
    // The old texture is released and not kept in place of the one that could not be loaded.
    EXPECT_EQ(RefCount(old), base);
}

TEST(Material, BuildingRegistersTheEffectFile)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    k3d::_ShaderMgr& shaders = *dev.GetShaderMgr();
    // The device brings effects of its own, so the test counts from here instead of from zero.
    const size_t before = shaders.GetEffectCount();
    k3d::_SharedMtlAtom atom;
    atom.ShaderFile = "water.fx";
    EXPECT_EQ(atom.Build(&dev), 1);
    EXPECT_EQ(shaders.GetEffectCount(), before + 1);
    // Registering a known file returns its existing index, which lets the test ask for the index
    // by name. The count is checked before this call, so that an entry added here could not be
    // mistaken for one made by Build.
    EXPECT_EQ(atom.m_uShader, shaders.RegisterFX("water.fx"));
    EXPECT_NE(atom.m_uShader, 0u); // "default.fx" is effect 0
    // The same file again: its index, nothing new.
    const uint32_t water = atom.m_uShader;
    EXPECT_EQ(atom.Build(&dev), 1);
    EXPECT_EQ(atom.m_uShader, water);
    EXPECT_EQ(shaders.GetEffectCount(), before + 1);
    // The device's own effect by name is 0 as well.
    atom.ShaderFile = "default.fx";
    atom.Build(&dev);
    EXPECT_EQ(atom.m_uShader, 0u);
    // No effect of its own.
    atom.ShaderFile = "water.fx";
    // Building with "water.fx" first makes the index non-zero again. Otherwise the 0 left by
    // "default.fx" would hide a Build that skips an empty name without resetting the index.
    atom.Build(&dev);
    atom.ShaderFile.Empty();
    EXPECT_EQ(atom.Build(&dev), 1);
    EXPECT_EQ(atom.m_uShader, 0u);
    EXPECT_EQ(shaders.GetEffectCount(), before + 1);
}

TEST(Material, RestoringTexturesFillsTheEmptySlotsOnly)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    k3dtest::MemoryFactory* files = ServeFiles(dev);
    files->Add("one.tga", k3dtest::SolidTga(4, 4, 0xFF112233u));
    files->Add("two.tga", k3dtest::SolidTga(4, 4, 0xFF445566u));
    REF<k3d::_Texture> mine = Picture(dev, "mine.tga");
    k3d::_SharedMtlAtom atom;
    atom.TextFile[0] = "one.tga";
    atom.TextFile[1] = "two.tga";
    atom.VSTextFile[0] = "two.tga";
    atom.Mtl.dwVSTextureStage = 1;
    atom.set_Texture(mine, 0);
    // Setting slot 0 raised the count only to 1. It has to be 2 for slot 1 to be in use and get
    // its texture.
    atom.Mtl.dwTextureStage = 2;
    atom.ShaderFile = "water.fx";
    files->ClearAsked();
    EXPECT_EQ(atom.RestoreTex(&dev), 1);
    // Slot 0 keeps the texture set by hand although its file name says "one.tga". Build would
    // follow the name; RestoreTex goes by whether the slot is empty.
    EXPECT_EQ(atom.m_pTextures[0].get(), mine.get());
    ASSERT_TRUE(atom.m_pTextures[1]);
    EXPECT_STREQ(atom.m_pTextures[1]->GetName(), "two.tga");
    ASSERT_TRUE(atom.m_pVSTextures[0]);
    // The effect is left alone.
    EXPECT_EQ(atom.m_uShader, 0u);
    // The name of a filled slot is not even looked up, so restoring does not load a file just to
    // throw the result away.
    for (const std::string& name : files->Asked())
        EXPECT_EQ(name.find("one"), std::string::npos) << name;
}

TEST(Material, AfterCleanupRestoringLoadsNothingAndTheVertexTexturesStay)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    k3dtest::MemoryFactory* files = ServeFiles(dev);
    files->Add("stage.tga", k3dtest::SolidTga(4, 4, 0xFF112233u));
    files->Add("vertex.tga", k3dtest::SolidTga(4, 4, 0xFF445566u));
    k3d::_SharedMtlAtom atom;
    atom.TextFile[0] = "stage.tga";
    atom.VSTextFile[0] = "vertex.tga";
    atom.ShaderFile = "water.fx";
    atom.Mtl.dwTextureStage = 1;
    atom.Mtl.dwVSTextureStage = 1;
    ASSERT_EQ(atom.Build(&dev), 1);
    ASSERT_TRUE(atom.m_pTextures[0] && atom.m_pVSTextures[0]);
    // A plain pointer used for comparing identity later. The atom's slot holds the reference that
    // keeps the texture alive.
    k3d::_Texture* vertex = atom.m_pVSTextures[0];

    // For a shared atom the cleanup also clears the texture file names, those of the vertex stages
    // included. The effect's name and the loaded vertex textures stay.
    atom.FinalCleanup();
    EXPECT_EQ(atom.m_pTextures[0].get(), nullptr);
    EXPECT_TRUE(atom.TextFile[0].IsEmpty());
    EXPECT_TRUE(atom.VSTextFile[0].IsEmpty());
    EXPECT_STREQ(atom.ShaderFile, "water.fx");
    EXPECT_EQ(atom.m_pVSTextures[0].get(), vertex);

    files->ClearAsked();
    // Restoring still succeeds, but with no name left the empty stage slot has nothing to load
    // from. The vertex slot is filled, so it is passed over.
    EXPECT_EQ(atom.RestoreTex(&dev), 1);
    EXPECT_EQ(atom.m_pTextures[0].get(), nullptr);
    EXPECT_EQ(atom.m_pVSTextures[0].get(), vertex);
    for (const std::string& name : files->Asked())
        EXPECT_EQ(name.find("stage"), std::string::npos) << name;
    // Nor does a new Build find a name.
    atom.Build(&dev);
    EXPECT_EQ(atom.m_pTextures[0].get(), nullptr);
}

TEST(Material, AnInstanceSetCopiesTheSharedAtoms)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    auto name = [](const char* stem, int i) { return stem + std::to_string(i) + ".tga"; };
    // Five atoms of other textures first.
    stl::qfx_vector<k3d::_SharedMtlAtom> before(5);
    // The test keeps a reference of its own to every texture. That keeps them alive when the set
    // lets go of them, so their counts can still be read.
    std::vector<REF<k3d::_Texture>> old;
    for (int i = 0; i < 5; ++i)
    {
        old.push_back(Picture(dev, name("o", i).c_str()));
        before[i].set_Texture(old[i], 0);
    }
    k3d::_MtlSet set;
    EXPECT_EQ(set.Build(&dev, before), 1);
    ASSERT_EQ(set.GetCount(), 5u);
    // Taken after the first Build, so each number includes the reference held by the set. The
    // atoms in "before" keep theirs throughout, which leaves exactly one to lose per texture.
    std::vector<int> oldCounts;
    for (const auto& t : old)
        oldCounts.push_back(RefCount(t));

    stl::qfx_vector<k3d::_SharedMtlAtom> shared(3);
    std::vector<REF<k3d::_Texture>> stage, vertex;
    std::vector<int> stageCounts, vertexCounts;
    for (int i = 0; i < 3; ++i)
    {
        stage.push_back(Picture(dev, name("s", i).c_str()));
        vertex.push_back(Picture(dev, name("v", i).c_str()));
        // Filling stage 2 sets the count to 3, and the copy in the set must show the same 3 with
        // stages 0 and 1 empty.
        shared[i].set_Texture(stage[i], 2);
        shared[i].set_VSTexture(vertex[i], 1);
        // Every atom gets different values, so a copy taken from the wrong index would show. Atom
        // 2, for example, has the color word 0x02000000, technique 12 and layer 2.
        shared[i].m_dwRefColor = 0x01000000u * i;
        shared[i].m_fOutColorScale = float(i);
        shared[i].m_uShader = i;
        shared[i].m_uTechnique = 10 + i;
        shared[i].Mtl.set_Layer(i);
        stageCounts.push_back(RefCount(stage[i]));
        vertexCounts.push_back(RefCount(vertex[i]));
    }
    // Builds over a set that already has five atoms, so it has to shrink to three and replace what
    // those three held.
    EXPECT_EQ(set.Build(&dev, shared), 1);
    ASSERT_EQ(set.GetCount(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(set[i].m_pTextures[2].get(), stage[i].get());
        EXPECT_EQ(set[i].m_pTextures[0].get(), nullptr);
        EXPECT_EQ(set[i].m_pVSTextures[1].get(), vertex[i].get());
        // One more reference than before the Build: the set's own. The shared atom and the test
        // keep theirs.
        EXPECT_EQ(RefCount(stage[i]), stageCounts[i] + 1);
        EXPECT_EQ(RefCount(vertex[i]), vertexCounts[i] + 1);
        EXPECT_EQ(set[i].m_dwRefColor, 0x01000000u * i);
        EXPECT_EQ(set[i].m_fOutColorScale, float(i));
        EXPECT_EQ(set[i].m_uShader, uint32_t(i));
        EXPECT_EQ(set[i].m_uTechnique, uint32_t(10 + i));
        EXPECT_EQ(set[i].Mtl.get_Layer(), DWORD(i));
        EXPECT_EQ(set[i].Mtl.dwTextureStage, 3u);
    }
    // The textures the five atoms held are let go: replaced in three,
    // destroyed with the other two.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(RefCount(old[i]), oldCounts[i] - 1) << i;

    // Per instance: the set's textures change, the shared atom's stay.
    REF<k3d::_Texture> other = Picture(dev, "other.tga");
    const int otherBase = RefCount(other);
    // The arguments are the texture, the atom and the stage, so this is stage 5 of atom 1. The
    // copy's count rises from 3 to 6, while the shared atom's stays at 3.
    EXPECT_EQ(set.SetTexture(other, 1, 5), 1);
    EXPECT_EQ(set[1].m_pTextures[5].get(), other.get());
    EXPECT_EQ(set[1].Mtl.dwTextureStage, 6u);
    EXPECT_EQ(shared[1].m_pTextures[5].get(), nullptr);
    EXPECT_EQ(shared[1].Mtl.dwTextureStage, 3u);
    // Vertex stage 3 of atom 2 raises that count from 2 to 4. Together with the stage texture
    // above, two slots of the set now hold this texture.
    EXPECT_EQ(set.SetVSTexture(other, 2, 3), 1);
    EXPECT_EQ(set[2].Mtl.dwVSTextureStage, 4u);
    EXPECT_EQ(RefCount(other), otherBase + 2);
}

TEST(Material, AnInstanceSetRefusesWhatLiesPastItsAtoms)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    REF<k3d::_Texture> t = Picture(dev, "t.tga");
    stl::qfx_vector<k3d::_SharedMtlAtom> shared(2);
    // Makes atom 1 recognizable: the cull state is queued for it and would not be for atom 0.
    shared[1].Mtl.set_DoubleFace(true);
    k3d::_MtlSet set;
    set.Build(&dev, shared);
    const int base = RefCount(t);
    struct Case
    {
        const char* what;
        // Both setters have the same signature, so one table can call either through a member
        // pointer.
        int (k3d::_MtlSet::*call)(k3d::_Texture*, size_t, DWORD);
        size_t index;
        DWORD stage;
    };
    const Case cases[] = {
        {"stage 8", &k3d::_MtlSet::SetTexture, 0, 8},
        {"atom 2 of 2", &k3d::_MtlSet::SetTexture, 2, 0},
        {"vertex stage 4", &k3d::_MtlSet::SetVSTexture, 1, 4},
        {"vertex texture of atom 5", &k3d::_MtlSet::SetVSTexture, 5, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A refused call returns 0 and must leave no trace: no reference taken and no stage count
        // raised on either atom. Index 2 of 2 is the first one past the end.
        EXPECT_EQ((set.*c.call)(t, c.index, c.stage), 0);
        EXPECT_EQ(RefCount(t), base);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(set[i].Mtl.dwTextureStage, 0u);
            EXPECT_EQ(set[i].Mtl.dwVSTextureStage, 0u);
        }
    }
    // Applying: atom 1 culls nothing; an index past the count queues
    // nothing at all.
    set.ApplySetting(&dev, 2);
    EXPECT_EQ(Queued(d), States{});
    set.ApplySetting(&dev, 1);
    // The cull state is queued ahead of the others, so looking at the first entry is enough to
    // tell that atom 1 was applied.
    EXPECT_EQ(Queued(d).front(), (std::pair<DWORD, DWORD>(D3DRS_CULLMODE, D3DCULL_NONE)));
    d.states().m_RenderState.Cancel();

    // Null atoms build an empty set.
    EXPECT_EQ(set.Build(&dev, nullptr, 4), 1);
    // The 4 passed along with the null pointer is not used as a size, and the two atoms built
    // before are gone.
    EXPECT_EQ(set.GetCount(), 0u);
}

TEST(Material, AnInstanceSetRestoresTheStageTexturesOfEveryAtom)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    stl::qfx_vector<k3d::_SharedMtlAtom> shared(2);
    REF<k3d::_Texture> a = Picture(dev, "a.tga"), b = Picture(dev, "b.tga"), v = Picture(dev, "v.tga");
    shared[0].set_Texture(a, 0);
    // Stage 7 is the last slot, and it belongs to the second atom. The restore therefore has to
    // walk all the atoms and all their stages to reach this texture.
    shared[1].set_Texture(b, 7);
    shared[1].set_VSTexture(v, 0);
    k3d::_MtlSet set;
    set.Build(&dev, shared);
    // Works as it does for a single atom: the stage textures get their Direct3D objects and the
    // vertex texture is left without one.
    set.RestoreObjects();
    EXPECT_NE(a->GetD3DTexture(), nullptr);
    EXPECT_NE(b->GetD3DTexture(), nullptr);
    EXPECT_EQ(v->GetD3DTexture(), nullptr);
}

TEST(Material, TheCountsInUseStopAtTheSlots)
{
    // Each pair is a stored count and the stage count in use. The vertex count is derived from it
    // with a limit of 4: a stored 3 gives 3 and 3, a stored 9 gives 8 and 4.
    const std::pair<DWORD, DWORD> cases[] = {{0, 0}, {3, 3}, {8, 8}, {9, 8}, {0xFFFFFFFFu, 8}};
    for (const auto& [stored, inUse] : cases)
    {
        SCOPED_TRACE(stored);
        k3d::_MtlAtom atom;
        atom.Mtl.dwTextureStage = stored;
        atom.Mtl.dwVSTextureStage = stored;
        EXPECT_EQ(atom.GetTextureCount(), inUse);
        EXPECT_EQ(atom.GetVSTextureCount(), std::min<DWORD>(inUse, 4));
    }
}
