// Post-render objects, the display configuration and the display card
// checker on the null device: the effect's creation and size, the two
// passes of the children with their eye number and depth-blur values, the
// methods' argument checks; depth blur against antialiasing and old
// drivers, what Apply hands the device and the scene; the adapter's
// identity, shaders and memory and the result file beside the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "lm3ddispconf.h"
#include "lm3dhwchecker.h"
#include "lm3dpostrender.h"
#include "lm3dscene.h"
#include "lm3dtestwindow.h"
#include "scriptvalue.h"

namespace
{
// Returns an owning reference. Callers write Long(5).get() straight into a call: the temporary
// lives until the end of that full expression, so the raw pointer holds through the call but must
// not be kept after it.
script::VREF Long(long v)
{
    return script::VREF(new script::LongObject(v));
}

script::VREF Real(double v)
{
    return script::VREF(new script::DoubleObject(v));
}

script::VREF Text(const char* s)
{
    return script::VREF(new script::StringObject(s));
}

bool Set(Item* item, const char* name, script::ScriptObject* value)
{
    return item->script_setvalue(script::idOf(name), value, name, nullptr);
}

// The arguments are copied into a vector because script::Argument takes a pointer to changeable
// slots, which an initializer list cannot give. The vector lives until script_callfunc has
// returned.
script::CFUNRESULT Call(Item* item, const char* name, std::initializer_list<script::ScriptObject*> args)
{
    std::vector<script::ScriptObject*> list(args);
    return item->script_callfunc(script::idOf(name), script::Argument(list.data(), static_cast<int>(list.size())),
                                 nullptr);
}

// Notes, each time it is painted, the pass variable of its parent and what
// the device holds.
class PassProbe : public Item
{
public:
    void paint(Graphics*) override
    {
        k3d::_Device* d = LM3D_Device::GetDevice();
        // A parent without the variable is noted as -1, so a missing eye number cannot pass for
        // pass 0.
        VREF eye = getParent()->getOwnVar("lreye");
        passes.push_back(eye ? eye->to_long() : -1);
        // Device values are copied during the paint because the parent puts the old blur values
        // back before its own paint returns; reading them afterwards would show the wrong ones.
        tmp0.push_back(d->get_TmpFloat(0));
        maxBlur.push_back(d->m_fMaxBlur);
        blurFar.push_back(d->m_fBlurFar);
    }
    // One entry is added per paint, so the same index in the four vectors belongs to the same
    // pass.
    std::vector<long> passes;
    std::vector<float> tmp0, maxBlur, blurFar;
};

class Effects : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override { Open(); }
    void TearDown() override
    {
        // The window may be missing when it was not opened. Its variables go while the window and
        // the made objects still exist, ahead of the base class's teardown.
        if (window)
            window->_tidyVar();
        for (Item* i : made)
            i->del();
        // OpenOn runs this teardown in the middle of a test and the framework runs it again at the
        // end; emptying the list keeps an object from being deleted twice.
        made.clear();
        lm3dtest::DeviceWindow::TearDown();
    }
    // Asked anew at each use, since OpenOn replaces the device and a stored pointer would go
    // stale.
    k3d::_Device* engine() { return LM3D_Device::GetDevice(); }
    // Creates an object as a child of the window or of the given parent, with the parent set
    // before OnCreat. Objects directly under the window are recorded for TearDown; one with a
    // parent of its own is not, and is left to that parent.
    template <class T> T* Make(Item* parent = nullptr)
    {
        T* t = new T();
        t->setParent(parent ? parent : window.get(), nullptr);
        t->OnCreat();
        if (!parent)
            made.push_back(t);
        return t;
    }
    // Opens again on an adapter of that description, driver and version.
    void OpenOn(const char* description, int64_t driverVersion)
    {
        TearDown();
        D3D9AdapterDescription d = D3D9NullDefaultAdapters();
        std::snprintf(d.adapters[0].identifier.Description, sizeof d.adapters[0].identifier.Description, "%s",
                      description);
        d.adapters[0].identifier.DriverVersion = driverVersion;
        Open(640, 480, -1, 0, false);
        // The adapters are set before INITD3D, so that the device is initialised on the described
        // card. The line after it fetches the device again because the old one went with TearDown.
        D3D9NullSetAdapters(d);
        LM3D_Device::INITD3D(first.get());
        device = LM3D_Device::GetLM3DDevice();
    }
    // Holds the objects made directly under the window, which TearDown deletes.
    std::vector<Item*> made;
};

// Packs four 16-bit parts, the most significant first, so that comparing two results as whole
// numbers orders the versions. Version(6, 14, 11, 7824) gives 0x0006000E in the upper half and
// 0x000B1E90 in the lower. The unsigned casts keep a large third part from spreading its sign into
// the upper half.
int64_t Version(int a, int b, int c, int d)
{
    return int64_t(uint32_t(a) << 16 | uint32_t(b)) << 32 | int64_t(uint32_t(c) << 16 | uint32_t(d));
}
} // namespace

TEST_F(Effects, TheChildrenArePaintedTwiceWithTheEyeNumberAndTheObjectsBlurValues)
{
    auto* p = Make<LM3D_PostRenderEff>();
    ASSERT_NE(p->get_Effect(), nullptr) << "made at creation";
    auto* probe = Make<PassProbe>(p);
    // MaxBlur drops its fraction, 2.75 becoming 2, while BlurFar keeps 250.5. Both results are
    // exact in a float, so the vectors below can be compared for equality.
    ASSERT_TRUE(Set(p, "MaxBlur", Real(2.75).get()));
    ASSERT_TRUE(Set(p, "BlurFar", Real(250.5).get()));
    EXPECT_FLOAT_EQ(p->m_fMaxBlur, 2.0f) << "the integer part";
    // The device starts with values unlike the object's. During the passes the probe must see 2
    // and 250.5, and after paint the device must be back at 9 and 99, which shows that paint saves
    // and restores them.
    engine()->m_fMaxBlur = 9;
    engine()->m_fBlurFar = 99;
    p->paint(&graphics);
    EXPECT_EQ(probe->passes, (std::vector<long>{0, 1}));
    EXPECT_EQ(probe->tmp0, (std::vector<float>{0, 1}));
    EXPECT_EQ(probe->maxBlur, (std::vector<float>{2, 2}));
    EXPECT_EQ(probe->blurFar, (std::vector<float>{250.5f, 250.5f}));
    EXPECT_FLOAT_EQ(engine()->m_fMaxBlur, 9);
    EXPECT_FLOAT_EQ(engine()->m_fBlurFar, 99);
}

TEST_F(Effects, MethodsCountTheirArgumentsAndKeepIndexesInRange)
{
    auto* p = Make<LM3D_PostRenderEff>();
    engine()->set_TmpFloat(5, 0);
    EXPECT_TRUE(Call(p, "SetTmpFloat", {Long(5).get(), Real(0.25).get()}).IsCall());
    EXPECT_FLOAT_EQ(engine()->get_TmpFloat(5), 0.25f);
    // The valid slots are 0 to 31, so 32 and -1 lie just outside on either side. Such a call still
    // counts as handled but writes nothing; the whole range is searched for the 7 because a
    // wrapped index could land in any slot.
    for (long bad : {32L, -1L})
    {
        EXPECT_TRUE(Call(p, "SetTmpFloat", {Long(bad).get(), Real(7).get()}).IsCall());
        for (UINT i = 0; i < 32; ++i)
            EXPECT_NE(engine()->get_TmpFloat(i), 7.0f) << bad;
    }
    EXPECT_TRUE(Call(p, "SetTmpInt", {Long(6).get(), Long(3).get()}).IsCall());
    EXPECT_FLOAT_EQ(engine()->get_TmpInt(6), 3.0f);

    struct Row
    {
        const char* method;
        int needed;
    };
    // Each method is called with one argument fewer than it needs: those needing 2 get one, those
    // needing 1 get none. The answer must be an error and not merely an unhandled call.
    for (const Row& r : {Row{"SetTmpFloat", 2}, Row{"SetTmpInt", 2}, Row{"UsePosRT", 1}, Row{"UseNormRT", 1},
                         Row{"SetTmpRTNum", 1}, Row{"AddFx", 1}, Row{"bgcolor", 1}})
    {
        std::vector<script::ScriptObject*> few;
        VREF one = Long(1);
        for (int i = 0; i + 1 < r.needed; ++i)
            few.push_back(one.get());
        const script::CFUNRESULT res = p->script_callfunc(
            script::idOf(r.method), script::Argument(few.data(), static_cast<int>(few.size())), nullptr);
        EXPECT_TRUE(res.isError()) << r.method;
    }
    // The short SetTmpFloat call named no valid value, and slot 5 still holds the 0.25 from the
    // start of the test.
    EXPECT_FLOAT_EQ(engine()->get_TmpFloat(5), 0.25f);

    // The render-target count and the effect names are kept by the effect object, whereas ScrGray
    // below writes to the device, so the checks look in different places.
    EXPECT_TRUE(Call(p, "SetTmpRTNum", {Long(2).get()}).IsCall());
    EXPECT_EQ(p->get_Effect()->GetTmpRTNum(), 2);
    EXPECT_TRUE(Call(p, "AddFx", {Text("a.fx").get()}).IsCall());
    EXPECT_EQ(p->get_Effect()->m_FxNames.size(), 1u);
    EXPECT_TRUE(Call(p, "ClearFx", {}).IsCall());
    EXPECT_TRUE(p->get_Effect()->m_FxNames.empty());
    EXPECT_TRUE(Call(p, "ScrGray", {Real(0.5).get()}).IsCall());
    EXPECT_FLOAT_EQ(engine()->m_fScreenGray, 0.5f);
}

TEST_F(Effects, TheClearColourIgnoresNoAndTheSizeIgnoresZero)
{
    auto* p = Make<LM3D_PostRenderEff>();
    ASSERT_TRUE(Set(p, "bgcolor", Text("red").get()));
    DWORD colour = 0;
    // A Direct3D colour holds alpha, red, green and blue from the top byte down, so 0x000000FF
    // pins both the channel order used for colour names and an alpha of 0.
    p->get_Effect()->get_ClearColor(colour);
    EXPECT_EQ(colour, 0x000000FFu) << "the runtime's red is the blue channel";
    // The word is matched without regard to case and leaves the earlier colour standing; it does
    // not reset it to a default.
    for (const char* no : {"no", "NO", "No"})
    {
        EXPECT_TRUE(Call(p, "bgcolor", {Text(no).get()}).IsCall());
        p->get_Effect()->get_ClearColor(colour);
        EXPECT_EQ(colour, 0x000000FFu) << no;
    }
    int w = 300, h = 200;
    EXPECT_TRUE(p->OnSize(w, h));
    EXPECT_EQ(p->get_Effect()->GetSceneRT()->m_d3dpp.BackBufferWidth, 300u);
    // A size of 0 by 0 is still answered with true, but the scene target keeps its 300 pixels of
    // width.
    w = h = 0;
    EXPECT_TRUE(p->OnSize(w, h));
    EXPECT_EQ(p->get_Effect()->GetSceneRT()->m_d3dpp.BackBufferWidth, 300u);
}

TEST_F(Effects, DepthBlurAndAntialiasingExcludeEachOther)
{
    auto* c = Make<LM3D_DisplayConfig>();
    EXPECT_TRUE(LM3D_DisplayConfig::CheckDepthBlur());
    EXPECT_EQ(Call(c, "CheckDepthBlur", {}).value()->to_long(), 1);
    // The two settings are not symmetrical. A level above 0 refuses a later request for blur and
    // also switches off blur that is already on, but asking for blur does not lower the level.
    // Level 0 has no effect on blur.
    Call(c, "AntialiasingLv", {Long(2).get()});
    Call(c, "EnableDBlur", {Long(1).get()});
    EXPECT_FALSE(c->get_DepthBlur()) << "antialiasing wins";
    Call(c, "AntialiasingLv", {Long(0).get()});
    Call(c, "EnableDBlur", {Long(1).get()});
    EXPECT_TRUE(c->get_DepthBlur());
    Call(c, "AntialiasingLv", {Long(0).get()});
    EXPECT_TRUE(c->get_DepthBlur()) << "level 0 keeps it";
    Call(c, "AntialiasingLv", {Long(2).get()});
    EXPECT_FALSE(c->get_DepthBlur());
    // Calls without arguments are errors, and the level of 2 set before them must survive.
    for (const char* m : {"SetPostEffObj", "EnableDBlur", "AntialiasingLv"})
        EXPECT_TRUE(Call(c, m, {}).isError()) << m;
    EXPECT_EQ(c->get_AntialiasingLv(), 2);
}

TEST_F(Effects, ApplyGivesTheDeviceItsFlagAndLevelAndTellsTheScene)
{
    auto* c = Make<LM3D_DisplayConfig>();
    auto* s = Make<LM3D_Scene>();
    // The scene's script records what it is told. Starting at -1 lets the test tell a call with 0
    // or 1 from no call.
    s->lml("var told = -1; void EnableDepthBlur(x) { told = x; }");
    Call(c, "SetPostEffObj", {s});
    EXPECT_EQ(c->get_Scene(), s);
    Call(c, "EnableDBlur", {Long(1).get()});
    Call(c, "Apply", {});
    // The flag is 3 with depth blur and 1 without it, as the last Apply of this test shows.
    EXPECT_EQ(engine()->get_MRTFlag(), 3u);
    EXPECT_EQ(device->get_AntialiasingLevel(), 0u);
    EXPECT_EQ(s->getOwnVar("told")->to_long(), 1);

    // Level 2 switches blur off in the configuration alone. ApplyDBlur then passes 0 to the scene,
    // while the device keeps flag 3 until Apply is called.
    Call(c, "AntialiasingLv", {Long(2).get()});
    Call(c, "ApplyDBlur", {});
    EXPECT_EQ(s->getOwnVar("told")->to_long(), 0);
    EXPECT_EQ(engine()->get_MRTFlag(), 3u) << "ApplyDBlur leaves the device";

    // Not a scene: the scene is forgotten, and Apply changes the device only.
    auto* other = Make<Item>();
    Call(c, "SetPostEffObj", {other});
    EXPECT_EQ(c->get_Scene(), nullptr);
    // 7 is a mark that Apply would overwrite with 0 or 1 if it still reached the forgotten scene.
    s->lml("told = 7;");
    Call(c, "Apply", {});
    EXPECT_EQ(engine()->get_MRTFlag(), 1u);
    EXPECT_EQ(device->get_AntialiasingLevel(), 2u);
    EXPECT_EQ(s->getOwnVar("told")->to_long(), 7);
}

TEST_F(Effects, TheOldGeForceDriversMayNotBlurAndSayWhy)
{
    struct Row
    {
        const char* adapter;
        int64_t version;
        bool blur;
        bool box;
    };
    const Row rows[] = {
        {"NVIDIA GeForce 7300 GS", Version(6, 14, 11, 7824), true, false},
        {"NVIDIA GeForce 7300 GS", Version(6, 14, 12, 0), true, false},
        {"NVIDIA GeForce 7300 GS", Version(6, 14, 11, 7823), false, true},
        {"NVIDIA GeForce 7500 LE", Version(6, 14, 10, 9000), false, true},
        {"NVIDIA GeForce 8800", Version(6, 14, 10, 9000), true, false},
    };
    for (const Row& r : rows)
    {
        OpenOn(r.adapter, r.version);
        auto* c = Make<LM3D_DisplayConfig>();
        // Cleared after the configuration is made, so the count covers just the boxes that
        // EnableDBlur raises: one when blur is refused, none when it is allowed.
        boxes.clear();
        Call(c, "EnableDBlur", {Long(1).get()});
        EXPECT_EQ(c->get_DepthBlur(), r.blur) << r.adapter << " " << std::hex << r.version;
        ASSERT_EQ(boxes.size(), r.box ? 1u : 0u) << r.adapter;
        if (r.box)
        {
            EXPECT_NE(boxes[0].text.find("景深"), std::string::npos) << "text 12 of the plug-in";
        }
    }
}

namespace
{
// Gives each test a folder of its own and checkers that keep their result file there instead of
// beside the test program.
class CardChecker : public Effects
{
protected:
    void SetUp() override
    {
        Effects::SetUp();
        // The process number and the test's name keep tests that run at the same time out of each
        // other's folders. A folder left by an earlier process with the same number is removed
        // first.
        folder = std::filesystem::temp_directory_path() /
                 ("lm3dcardchk_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        Effects::TearDown();
        std::filesystem::remove_all(folder);
    }
    // Each call makes a new checker on the same file, so one checker can read what another has
    // stored.
    LM3D_HwChecker* Checker()
    {
        auto* c = Make<LM3D_HwChecker>();
        c->set_ResultPath((folder / "VcChkRet.dat").string());
        return c;
    }
    // The result is 0 for a match and 1 for a difference or a missing file. SaveInfo answers the
    // other way round, 1 when it has stored the code and 0 when it has not.
    long Cmp(LM3D_HwChecker* c, long code) { return Call(c, "CmpInfo", {Long(code).get()}).value()->to_long(); }
    std::filesystem::path folder;
};
} // namespace

TEST_F(CardChecker, TheResultFileTiesTheCodeToTheAdapter)
{
    D3D9AdapterDescription d = D3D9NullDefaultAdapters();
    d.adapters[0].identifier.DeviceIdentifier = GUID{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    D3D9NullSetAdapters(d);
    LM3D_HwChecker* c = Checker();
    EXPECT_EQ(Cmp(c, 3), 1) << "no file";
    EXPECT_EQ(Call(c, "SaveInfo", {Long(3).get()}).value()->to_long(), 1);
    EXPECT_EQ(Cmp(c, 3), 0);
    EXPECT_EQ(Cmp(c, 2), 1);

    std::ifstream in(c->get_ResultPath(), std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is 20 bytes long: the 16 of the adapter's identifier, then the code in four. The
    // number fields are stored low byte first, so 0x11223344 becomes 44 33 22 11, and the eight
    // single bytes keep their order.
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 1, 2, 3, 4, 5, 6,
                                                 7, 8, 3, 0, 0, 0}));

    // A code of four different bytes shows their order, which the 3 above could not. The length of
    // 20 also shows that saving replaces the file and does not append to it.
    EXPECT_EQ(c->SaveInfo(0x01020304), 1);
    std::ifstream again(c->get_ResultPath(), std::ios::binary);
    const std::vector<unsigned char> b2((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    ASSERT_EQ(b2.size(), 20u);
    EXPECT_EQ((std::vector<unsigned char>(b2.begin() + 16, b2.end())), (std::vector<unsigned char>{4, 3, 2, 1}));

    // A short file.
    {
        // The inner block closes the stream, so the 19 bytes are on disk before CmpInfo reads. One
        // byte too few must count as no match, though the bytes present are right.
        std::ofstream out(c->get_ResultPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b2.data()), 19);
    }
    EXPECT_EQ(c->CmpInfo(0x01020304), 1);
    for (const char* m : {"CmpInfo", "SaveInfo", "GetInfo"})
        EXPECT_TRUE(Call(c, m, {}).isError()) << m;
}

TEST_F(CardChecker, AnotherAdapterNoLongerMatches)
{
    LM3D_HwChecker* c = Checker();
    ASSERT_EQ(c->SaveInfo(3), 1);
    const std::string path = c->get_ResultPath();
    D3D9AdapterDescription d = D3D9NullDefaultAdapters();
    // Changing one field of the identifier is enough to break the match.
    d.adapters[0].identifier.DeviceIdentifier.Data1 ^= 0x5A5A5A5Au;
    D3D9NullSetAdapters(d);
    LM3D_HwChecker* other = Checker();
    EXPECT_EQ(other->CmpInfo(3), 1);
    // This checker made its Direct3D object in SaveInfo, before the adapters were replaced, and
    // goes on answering from it.
    EXPECT_EQ(c->CmpInfo(3), 0) << "the first checker still sees its adapter";
    D3D9NullReset();
}

TEST_F(CardChecker, TheInformationKinds)
{
    D3D9AdapterDescription d = D3D9NullDefaultAdapters();
    d.adapters[0].identifier.VendorId = 0x10DE;
    d.adapters[0].identifier.DeviceId = 0x01D1;
    d.adapters[0].identifier.SubSysId = 0x1234;
    // Memory is set in bytes and reported in kilobytes: 256 shifted by 20 is 268435456, and
    // divided by 1024 that is the 262144 expected below.
    d.adapters[0].localVideoMemory = 256u << 20;
    D3D9NullSetAdapters(d);
    LM3D_HwChecker* c = Checker();

    const script::CFUNRESULT id = Call(c, "GetInfo", {Text("Id").get()});
    ASSERT_TRUE(id.hasValue());
    auto* values = dynamic_cast<script::ArrayObject*>(id.value().get());
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(values->size(), 4);
    EXPECT_EQ(std::string(values->get(0)->to_string().str()), "Orvane null adapter");
    EXPECT_EQ(values->get(1)->to_long(), 0x10DE);
    EXPECT_EQ(values->get(2)->to_long(), 0x01D1);
    EXPECT_EQ(values->get(3)->to_long(), 0x1234);

    const script::CFUNRESULT shader = Call(c, "GetInfo", {Text("Shader").get()});
    ASSERT_TRUE(shader.hasValue());
    auto* versions = dynamic_cast<script::ArrayObject*>(shader.value().get());
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(std::string(versions->get(0)->to_string().str()), "3.0");
    EXPECT_EQ(std::string(versions->get(1)->to_string().str()), "3.0");

    EXPECT_EQ(Call(c, "GetInfo", {Text("Mem").get()}).value()->to_long(), 262144);
    // The kind is matched by exact case, so "id" and "mem" yield no value, just like an unknown
    // word.
    for (const char* wrong : {"id", "mem", "Other"})
        EXPECT_FALSE(Call(c, "GetInfo", {Text(wrong).get()}).hasValue()) << wrong;

    d.adapters[0].localVideoMemory = 0;
    D3D9NullSetAdapters(d);
    // A new checker is needed because the first keeps the Direct3D object made with 256 MB. Memory
    // of 0 gives no value at all, so a script can tell it from a measured amount.
    EXPECT_FALSE(Call(Checker(), "GetInfo", {Text("Mem").get()}).hasValue()) << "unknown memory";
    D3D9NullReset();
}

TEST_F(CardChecker, WithoutDirect3DNothingIsReadOrWritten)
{
    LM3D_HwChecker* c = Checker();
    ASSERT_EQ(c->SaveInfo(5), 1);
    // The fault hits the next creation once. The first checker already has its object from
    // SaveInfo, so the failure falls on the second.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_DIRECT3D, 1);
    LM3D_HwChecker* none = Checker();
    EXPECT_EQ(none->get_D3D(), nullptr);
    // The file does hold code 5 for this adapter, yet the answer is 1: the fault is used up by
    // now, so a checker whose creation failed does not try again.
    EXPECT_EQ(none->CmpInfo(5), 1);
    EXPECT_EQ(none->SaveInfo(5), 0);
    EXPECT_EQ(c->CmpInfo(5), 0) << "the stored result is left as it was";
    EXPECT_FALSE(Call(none, "GetInfo", {Text("Id").get()}).hasValue());
    EXPECT_FALSE(Call(none, "GetInfo", {Text("Shader").get()}).hasValue());
}

TEST_F(CardChecker, TheDirect3DObjectIsMadeAtTheFirstQuestionNotWithTheObject)
{
    // The plug-in builds a prototype of every class when it starts: that
    // must not start the graphics driver.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_DIRECT3D, 1);
    // The armed fault serves as a detector. If making the checker created a Direct3D object, it
    // would use up the fault and the direct call below would succeed.
    LM3D_HwChecker* c = Checker();
    IDirect3D9* taken = Direct3DCreate9(D3D_SDK_VERSION);
    EXPECT_EQ(taken, nullptr) << "the fault was still there for the next object";
    if (taken)
        taken->Release();
    // With the fault spent by the direct call, the checker's own first creation succeeds.
    EXPECT_NE(c->get_D3D(), nullptr);
    EXPECT_EQ(c->SaveInfo(1), 1);
}

TEST(CardCheckerPath, TheFileLiesBesideTheProgramWhateverThePathsLength)
{
    // The folder's name alone is longer than the 260 characters of MAX_PATH, so a fixed buffer of
    // that size would cut the path. Without a slash in the program's path the bare file name is
    // the result.
    const std::string deep = "/" + std::string(300, 'd') + "/bin/gatehouse";
    EXPECT_EQ(LM3D_HwChecker::ResultPathFor(deep), "/" + std::string(300, 'd') + "/bin/VcChkRet.dat");
    EXPECT_EQ(LM3D_HwChecker::ResultPathFor("/opt/game/gatehouse"), "/opt/game/VcChkRet.dat");
    EXPECT_EQ(LM3D_HwChecker::ResultPathFor("gatehouse"), "VcChkRet.dat");
    EXPECT_EQ(LM3D_HwChecker::ResultPathFor(""), "VcChkRet.dat");
}
