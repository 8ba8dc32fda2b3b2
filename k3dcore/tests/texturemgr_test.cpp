// The texture manager: the names a file is looked for under and their
// order, the traces of a miss, loading each file once, image information,
// the loader thread and its stop, the editor properties, and the loader and
// the render thread working one manager together.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "k3dconfig.h"
#include "k3dresmgr.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "qfxhelper.h"
#include "texfixture.h"

using k3dtest::BuiltDevice;
using k3dtest::MemoryFactory;
using Names = std::vector<std::string>;

namespace
{
// The engine settings a test changes, put back afterwards.
struct SettingsKept
{
    // Both switches live in the process-wide config, so they are read here and written back in the
    // destructor. A failed ASSERT returns from the test at once, and the destructor still runs
    // then, so later tests do not inherit a changed switch.
    SettingsKept() : jpg(getK3DCoreConfig()->UseJpgTex), load(getK3DCoreConfig()->dbgLoadTex) {}
    ~SettingsKept()
    {
        getK3DCoreConfig()->UseJpgTex = jpg;
        getK3DCoreConfig()->dbgLoadTex = load;
    }
    bool jpg, load;
};

// Builds a manager on the device. With a factory argument the manager reads from memory, and the
// caller gets a plain pointer that holds no reference: use it only while the manager lives.
// Without one the manager opens files its default way, which the test with files on disk needs.
REF<k3d::_MgrTexture> MakeMgr(k3d::_Device& device, MemoryFactory** factory = nullptr, uint32_t maxSize = 0)
{
    REF<k3d::_MgrTexture> mgr(new k3d::_MgrTexture(&device, 100, maxSize));
    if (factory)
    {
        *factory = new MemoryFactory();
        mgr->set_ResFactory(*factory);
        (*factory)->Release(); // the manager holds it
    }
    return mgr;
}

std::string Cwd(const std::string& rest)
{
    return std::string(static_cast<const char*>(_qfxFileGetCurrentPath())) + "/" + rest;
}

// Polls up to 5000 times with a sleep of 1 ms between, so it gives up after five seconds or a
// little more. The condition is asked once more at the end, so one that comes true during the last
// sleep still counts. It runs many times, so it must have no side effects.
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}
} // namespace

// No file is ever added to the factory, so every lookup misses and the recorded names are the
// complete search, in order.
TEST(TextureMgr, NamesTriedInOrderByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    SettingsKept kept;
    struct Case
    {
        const char* what;
        bool jpg;
        // Empty means no root path: the current directory and the search paths are tried instead.
        const char* root;
        const char* name;
        Names want;
    };
    // In the first case the name is tried as given with .dds, .jpg and .tga, then the same three
    // under the current directory. The search paths come last, with the extension as the outer
    // loop: p1 and p2 for .dds, then p1 and p2 for .tga, and no .jpg. A dot at the start of a name
    // begins no extension, so .tga becomes .tga.dds. Names joined to a root path get forward
    // slashes, while the plain name is asked for as written. An absolute name keeps just its last
    // part under a search path: c:\x\y.dds becomes p1/y.dds.
    const Case cases[] = {
        {"with UseJpgTex",
         true,
         "",
         "a/b.tga",
         {"a/b.dds", "a/b.jpg", "a/b.tga", Cwd("a/b.dds"), Cwd("a/b.jpg"), Cwd("a/b.tga"), "p1/a/b.dds",
          "p2/a/b.dds", "p1/a/b.tga", "p2/a/b.tga"}},
        {"without",
         false,
         "",
         "a/b.tga",
         {"a/b.dds", "a/b.tga", Cwd("a/b.dds"), Cwd("a/b.tga"), "p1/a/b.dds", "p2/a/b.dds", "p1/a/b.tga",
          "p2/a/b.tga"}},
        {"a name that starts with its dot",
         false,
         "",
         ".tga",
         {".tga.dds", ".tga", Cwd(".tga.dds"), Cwd(".tga"), "p1/.tga.dds", "p2/.tga.dds", "p1/.tga",
          "p2/.tga"}},
        {"a root path: no search paths",
         false,
         "/r\\oot/",
         "a\\b.tga",
         {"a\\b.dds", "a\\b.tga", "/r/oot/a/b.dds", "/r/oot/a/b.tga"}},
        {"an absolute name under the search paths",
         false,
         "",
         "c:\\x\\y.dds",
         {"c:\\x\\y.dds", "c:/x/y.dds", "p1/y.dds", "p2/y.dds"}},
        {"a jpg twin of a dds is itself", true, "", "t.dds", {"t.dds", Cwd("t.dds"), "p1/t.dds", "p2/t.dds"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        getK3DCoreConfig()->UseJpgTex = c.jpg;
        // A new manager for each case, so no cache entry, root path or search path carries over
        // from the one before.
        MemoryFactory* files = nullptr;
        REF<k3d::_MgrTexture> mgr = MakeMgr(d.device(), &files);
        mgr->set_RootPath(c.root);
        mgr->set_SearchPath(0, "p1/");
        // Slots 1 and 2 stay empty on purpose: the expected names go straight from p1 to p2, so an
        // empty slot must add no name.
        mgr->set_SearchPath(3, "p2/");
        EXPECT_EQ(mgr->LoadTexture(c.name, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED).get(), nullptr);
        EXPECT_EQ(files->Asked(), c.want);
        mgr->FinalCleanup();
    }
}

TEST(TextureMgr, EachStageLooksInTheCacheBeforeItOpensAndTheFirstHitWins)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    SettingsKept kept;
    getK3DCoreConfig()->UseJpgTex = true;
    MemoryFactory* files = nullptr;
    REF<k3d::_MgrTexture> mgr = MakeMgr(d.device(), &files);
    mgr->set_SearchPath(0, "p1/");
    const std::vector<uint8_t> tga = k3dtest::SolidTga(4, 4, 0xFF808080);
    files->Add("a/b.tga", tga);
    // TGA bytes under a jpg name will do here, because the test looks at names and at which object
    // comes back, not at the image format.
    files->Add("a/b.jpg", tga);
    files->Add("p1/y.tga", tga);

    // The jpg twin is found before the name itself.
    REF<k3d::_Texture> first = mgr->LoadTexture("a/b.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(first);
    // The texture is registered under the name that was found, not the one asked for. The cache
    // lookups below depend on this.
    EXPECT_STREQ(first->GetName(), "a/b.jpg");
    EXPECT_EQ(files->Asked(), (Names{"a/b.dds", "a/b.jpg"}));
    // Again: from the cache, whatever the case of its letters; nothing opened.
    files->ClearAsked();
    // The hit is on a/b.jpg, the second name of the stage, yet not even the .dds name was opened.
    // So a stage asks the cache for all its names before it opens the first of them.
    EXPECT_EQ(mgr->LoadTexture("A/B.TGA", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED).get(), first.get());
    EXPECT_EQ(files->Asked(), Names{});
    // A file under a search path registers under that path.
    REF<k3d::_Texture> y = mgr->LoadTexture("c:\\x\\y.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(y);
    EXPECT_STREQ(y->GetName(), "p1/y.tga");
    files->ClearAsked();
    EXPECT_EQ(mgr->LoadTexture("y.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED).get(), y.get());
    // The first two stages find nothing in the cache and open their three names each. The third
    // finds p1/y.tga in the cache before it opens p1/y.dds, which is why no p1 name is in the
    // list.
    EXPECT_EQ(files->Asked(), (Names{"y.dds", "y.jpg", "y.tga", Cwd("y.dds"), Cwd("y.jpg"), Cwd("y.tga")}));
    // The two are a/b.jpg and p1/y.tga; the repeated loads added no entries.
    EXPECT_EQ(mgr->GetResourceCount(), 2u);

    // A file of length 0 counts as none; a name cached as another kind of
    // resource is no texture.
    files->Add("empty.tga", {});
    EXPECT_EQ(mgr->LoadTexture("empty.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED).get(), nullptr);
    // The cast picks the overload: a bare nullptr would fit both the name and the memory version.
    EXPECT_EQ(mgr->LoadTexture(static_cast<const char*>(nullptr), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)
                  .get(),
              nullptr);
    EXPECT_EQ(mgr->LoadTexture("", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED).get(), nullptr);
    EXPECT_EQ(
        mgr->LoadTexture(static_cast<VRes2Memory*>(nullptr), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)
            .get(),
        nullptr);
    // The debug switch off: nothing loads.
    getK3DCoreConfig()->dbgLoadTex = false;
    files->ClearAsked();
    // This texture is still in the cache, so a null result shows that the switch is tested before
    // the cache as well as before the files.
    EXPECT_EQ(mgr->LoadTexture("a/b.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED).get(), nullptr);
    EXPECT_EQ(files->Asked(), Names{});
    mgr->FinalCleanup();
}

TEST(TextureMgr, AMissIsTracedWithTheRootPathOrTheSearchPaths)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    MemoryFactory* files = nullptr;
    REF<k3d::_MgrTexture> mgr = MakeMgr(d.device(), &files);
    // Fills all eight slots. Slots count from 0 but the trace numbers them from 1, so slot 0 holds
    // s1/ and is printed as 1:s1/.
    for (int i = 0; i < 8; ++i)
        mgr->set_SearchPath(i, ("s" + std::to_string(i + 1) + "/").c_str());
    {
        k3dtest::TraceCapture trace;
        mgr->LoadTexture("gone.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        EXPECT_NE(trace.Text().find(
                      "不能查找到纹理文件[gone.tga]\r\n当前纹理路径:\r\n\t1:s1/\r\n\t2:s2/\r\n\t3:s3/\r\n\t4:"
                      "s4/\r\n\t5:s5/\r\n\t6:s6/\r\n\t7:s7/\r\n\t8:s8/\r\n"),
                  std::string::npos);
    }
    {
        k3dtest::TraceCapture trace;
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(mgr->GetTextureImageInfo(&info, "gone.tga"), 0);
        EXPECT_NE(
            trace.Text().find("得到纹理信息时，不能查找到纹理文件[gone.tga]\r\n当前纹理路径:\r\n\t1:s1/\r\n"),
            std::string::npos);
    }
    // The eight search paths stay set; from here on the root path alone must decide which of the
    // two messages is traced.
    mgr->set_RootPath("/textures/");
    {
        k3dtest::TraceCapture trace;
        mgr->LoadTexture("gone.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        EXPECT_NE(trace.Text().find("不能查找到纹理文件[gone.tga]\r\n当前纹理根路径:/textures/\r\n"),
                  std::string::npos);
        // The heading for search paths lacks one character that the root path heading has, so the
        // root path line cannot match this search by accident.
        EXPECT_EQ(trace.Text().find("当前纹理路径"), std::string::npos);
    }
    mgr->FinalCleanup();
}

TEST(TextureMgr, ImageInformationUsesTheSearchPathsWhateverTheRootPath)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    MemoryFactory* files = nullptr;
    REF<k3d::_MgrTexture> mgr = MakeMgr(d.device(), &files);
    mgr->set_RootPath("/textures/");
    mgr->set_SearchPath(1, "p/");
    files->Add("p/tree.dds", k3dtest::Dds({}));
    files->Add("p/rock.tga", k3dtest::SolidTga(6, 2, 0xFF000000));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(mgr->GetTextureImageInfo(&info, "rock.tga"), 1);
    EXPECT_EQ(info.Width, 6u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    files->ClearAsked();
    ASSERT_EQ(mgr->GetTextureImageInfo(&info, "tree.tga"), 1);
    EXPECT_EQ(info.Format, D3DFMT_DXT1);
    EXPECT_EQ(info.MipLevels, 7u);
    // The order differs from LoadTexture: the name as written goes first, plain and then under the
    // search path, and the .dds twin follows in the same two places. Neither the current directory
    // nor the root path is asked.
    EXPECT_EQ(files->Asked(), (Names{"tree.tga", "p/tree.tga", "tree.dds", "p/tree.dds"}));
    EXPECT_EQ(mgr->GetTextureImageInfo(&info, nullptr), 0);
    EXPECT_EQ(mgr->GetResourceCount(), 0u); // nothing was made
    mgr->FinalCleanup();
}

TEST(TextureMgr, FilesOnDiskOpenUnderTheirNameAsWrittenAndLoadOnce)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3dtest::TempDir dir("k3dtexmgr");
    dir.Write("Tex/Stone.tga", k3dtest::SolidTga(8, 4, 0xFF123456));
    REF<k3d::_MgrTexture> mgr = MakeMgr(d.device());
    // The root path ends in a backslash and the name below contains another, so the separators
    // must be converted as well as the case ignored.
    mgr->set_RootPath((dir.path.string() + "\\").c_str());
    // The disk has "Tex/Stone.tga": the core finds it ignoring case.
    REF<k3d::_Texture> t = mgr->LoadTexture("tex\\STONE.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetImageInfo().Width, 8u);
    // The width is known right after LoadTexture; the size checked next is taken once
    // RestoreObjects has brought in the pixels.
    ASSERT_EQ(t->RestoreObjects(), 1);
    // Each level counts a quarter of the one above: 8 x 4 pixels at 4 bytes are 128, then 32, 8
    // and 2. With the 1 on top the sum is 171.
    EXPECT_EQ(t->GetResSize(), 1 + 128 + 32 + 8 + 2); // 8 x 4, 4 x 2, 2 x 1, 1 x 1
    EXPECT_EQ(mgr->get_CurSize(), uint32_t(t->GetResSize()));
    EXPECT_EQ(mgr->LoadTexture("TEX/stone.TGA", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED).get(), t.get());
    EXPECT_EQ(mgr->GetResourceCount(), 1u);
    mgr->FinalCleanup();
}

TEST(TextureMgr, TheLoaderThreadLoadsWhatIsPushedAndStopsForGood)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    MemoryFactory* files = nullptr;
    REF<k3d::_MgrTexture> mgr = MakeMgr(d.device(), &files);
    files->Add("a.tga", k3dtest::SolidTga(4, 4, 0xFF00FF00));
    files->Add("b.tga", k3dtest::SolidTga(4, 4, 0xFF0000FF));
    ASSERT_TRUE(mgr->IsLoaderRunning());
    EXPECT_EQ(mgr->PushLoadPool(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(mgr->PushLoadPool(static_cast<k3d::_Texture*>(nullptr)), 0);
    EXPECT_EQ(mgr->PushLoadPool("a.tga"), 1);
    // GetResource answers null until the loader has registered the name, so it is tested first. A
    // size above 1 means the levels have been counted too, since the 1 is there apart from them.
    ASSERT_TRUE(
        WaitFor([&] { return mgr->GetResource("a.tga") && mgr->GetResource("a.tga")->GetResSize() > 1; }));
    REF<k3d::_Texture> b = mgr->LoadTexture("b.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(b);
    // The other overload queues a texture that already exists; the loader then creates its
    // Direct3D texture.
    EXPECT_EQ(mgr->PushLoadPool(b), 1);
    ASSERT_TRUE(WaitFor([&] { return b->GetD3DTexture() != nullptr; }));

    // After an eviction the thread is gone: pushes answer 1 and queue
    // nothing; loading still works on the caller's thread.
    EXPECT_EQ(mgr->EvictResources(), 1);
    EXPECT_EQ(mgr->GetResourceCount(), 0u);
    // The REF keeps the object itself alive through the eviction, so it can still be asked; just
    // its Direct3D texture is gone.
    EXPECT_EQ(b->GetD3DTexture(), nullptr);
    EXPECT_FALSE(mgr->IsLoaderRunning());
    EXPECT_EQ(mgr->PushLoadPool("a.tga"), 1);
    EXPECT_EQ(mgr->PushLoadPool(b), 1);
    EXPECT_EQ(mgr->GetPendingLoads(), 0u);
    EXPECT_TRUE(mgr->LoadTexture("a.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED));
    // Eviction ends the loader but leaves the manager attached to its device. FinalCleanup is what
    // detaches it, as the null device below shows.
    EXPECT_EQ(mgr->GetDevice(), &d.device()); // still in the chain
    mgr->FinalCleanup();
    EXPECT_EQ(mgr->GetDevice(), nullptr);
}

TEST(TextureMgr, TheLoaderThreadStopsWithinOneTexture)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    MemoryFactory* files = nullptr;
    REF<k3d::_MgrTexture> mgr = MakeMgr(d.device(), &files);
    for (int i = 0; i < 50; ++i)
        files->Add("t" + std::to_string(i) + ".tga", k3dtest::SolidTga(4, 4, 0xFF101010));
    // The first load waits in its open until the stop has been asked for.
    std::mutex lock;
    // The mutex guards both flags. The loader sets entered and waits for release; the test thread
    // does the reverse.
    std::condition_variable cv;
    bool entered = false, release = false;
    // Runs inside the factory while a name is being asked for, here on the loader thread. It is
    // set before the first push, so the loader cannot pass t0.tga without stopping.
    files->onAsk = [&](const std::string& name)
    {
        if (name != "t0.tga")
            return;
        std::unique_lock<std::mutex> l(lock);
        entered = true;
        cv.notify_all();
        // The wait gives up the mutex, which lets the test thread see entered and later set
        // release.
        cv.wait(l, [&] { return release; });
    };
    for (int i = 0; i < 50; ++i)
        mgr->PushLoadPool(("t" + std::to_string(i) + ".tga").c_str());
    {
        std::unique_lock<std::mutex> l(lock);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return entered; }));
    }
    std::atomic<bool> stopped{false};
    // FinalCleanup blocks until the loader has ended, and the loader waits for release. Called on
    // the test thread it would hang, so it gets a thread of its own.
    std::thread stopper(
        [&]
        {
            mgr->FinalCleanup();
            stopped = true;
        });
    // Gives the stopper time to get into FinalCleanup. A cleanup that did not wait for the loader
    // would have set stopped by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped); // waits for the texture in hand
    {
        std::lock_guard<std::mutex> l(lock);
        release = true;
        cv.notify_all();
    }
    stopper.join();
    EXPECT_TRUE(stopped);
    // Only t0 was looked for; the rest of the batch was dropped.
    for (const std::string& name : files->Asked())
        EXPECT_EQ(name.compare(0, 2, "t0"), 0) << name;
    EXPECT_EQ(mgr->GetPendingLoads(), 0u);
    // The hook refers to locals declared after the manager, which are destroyed before it.
    // Clearing it leaves the factory no reference to them.
    files->onAsk = nullptr;
}

TEST(TextureMgr, EditorPropertiesShowTheManagerAndTheSearchPaths)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_MgrTexture> mgr = MakeMgr(d.device(), nullptr, 4096);
    mgr->set_SearchPath(2, "textures/");
    ATL::CComPtr<IPropertyExtraction> set = mgr->CreatePropertyExtraction();
    ASSERT_TRUE(set);
    // A reference into the extraction object, so set must stay alive as long as groups is used.
    IPropertyExtraction::PropertySet& groups = *set->GetPropertySet();
    ASSERT_EQ(groups[""].size(), 1u);
    PropertyDescribe* base = groups[""][0];
    EXPECT_STREQ(base->GetName(), "资源管理");
    IPropertyExtraction* child = base->GetChild();
    ASSERT_NE(child, nullptr);
    qfx_singlebyte::XString value;
    ASSERT_EQ(child->GetPropertySet()->at("").size(), 4u);
    // The last of the four entries shows the maximum size given to MakeMgr, as text.
    child->GetPropertySet()->at("")[3]->GetValue(value);
    EXPECT_STREQ(static_cast<const char*>(value), "4096");
    const auto& paths = groups["纹理路径"];
    ASSERT_EQ(paths.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(std::string(paths[size_t(i)]->GetName()), "路径" + std::to_string(i + 1));
        EXPECT_STREQ(paths[size_t(i)]->GetEditor(), "PathName");
    }
    paths[2]->GetValue(value);
    EXPECT_STREQ(static_cast<const char*>(value), "textures/");
    // Setting the property writes straight through to the manager. Entry 7, labelled 8, is slot 7,
    // and the path is kept as typed, with no slash added or turned.
    EXPECT_EQ(paths[7]->SetValue("C:\\Game\\Tex"), 1);
    EXPECT_STREQ(static_cast<const char*>(mgr->get_SearchPath(7)), "C:\\Game\\Tex");
    mgr->FinalCleanup();
}

// The loader thread and the render thread load, use and evict 500
// textures for 1,000 frames on one manager whose budget holds about a
// fifth of them: the manager's count stays the sum of its textures' sizes.
TEST(TextureMgr, TheLoaderAndTheRenderThreadShareAManagerWithoutLosingSize)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    constexpr int kTextures = 500, kFrames = 1000;
    // 8 x 8 pixels at 4 bytes are 256, and each further level is a quarter of that. The sum is
    // 341, so the budget below is 34100.
    const int32_t each = 1 + 256 + 64 + 16 + 4; // 8 x 8 with its chain
    MemoryFactory* files = nullptr;
    REF<k3d::_MgrTexture> mgr = MakeMgr(d.device(), &files, uint32_t(each) * 100);
    auto name = [](int i) { return "tex" + std::to_string(i) + ".tga"; };
    for (int i = 0; i < kTextures; ++i)
        files->Add(name(i), k3dtest::SolidTga(8, 8, 0xFF000000u | uint32_t(i)));
    k3d::_Device& dev = d.device();
    // A fixed seed repeats the random sequence from run to run; how the two threads interleave
    // still varies.
    std::mt19937 random(115);
    // These references keep textures alive after the manager has evicted or freed them, so later
    // frames push, bind and use them again.
    std::vector<REF<k3d::_Texture>> known(kTextures);
    // The sum and the total must be read under one hold of the manager's lock, or the loader could
    // change a size between the two.
    auto check = [&]
    {
        std::lock_guard<std::recursive_mutex> guard(mgr->Lock());
        return k3dtest::SumOfSizes(*mgr) == mgr->get_CurSize();
    };
    for (int frame = 0; frame < kFrames; ++frame)
    {
        mgr->BeginDraw();
        for (int k = 0; k < 12; ++k)
        {
            const int i = int(random() % kTextures);
            switch (random() % 4)
            {
            case 0: // the device's background loading: queue for the loader
                mgr->PushLoadPool(name(i).c_str());
                break;
            case 1: // a known texture pushed again, or bound and used
                if (known[size_t(i)])
                    mgr->PushLoadPool(known[size_t(i)]);
                break;
            case 2:
                // Loaded on the render thread and then kept. A slot that is still null is tried
                // again the next time it is picked.
                if (!known[size_t(i)])
                    known[size_t(i)] =
                        mgr->LoadTexture(name(i).c_str(), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
                if (known[size_t(i)])
                    dev.set_Texture(0, known[size_t(i)]);
                break;
            default:
                // About one time in eight a known texture is freed, otherwise it is marked as
                // used. The reference in known stays after a free.
                if (known[size_t(i)] && random() % 8 == 0)
                    mgr->FreeResource(known[size_t(i)]);
                else if (known[size_t(i)])
                    mgr->UseResource(known[size_t(i)]);
                break;
            }
        }
        mgr->EndDraw();
        // Checked at frames 0, 100 and so on to 900, with the loader still running.
        if (frame % 100 == 0)
        {
            ASSERT_TRUE(check()) << "frame " << frame;
        }
    }
    // Unbinds the last texture, so that the device no longer uses it when everything is evicted.
    dev.set_Texture(0, nullptr);
    // Let the loader drain, then stop it: nothing is left uncounted.
    WaitFor([&] { return mgr->GetPendingLoads() == 0; });
    EXPECT_TRUE(check());
    // Without this the size checks could pass on an empty manager.
    EXPECT_GT(mgr->GetResourceCount(), 0u);
    // This also stops the loader, so nothing can add to the size once it has been brought to 0.
    mgr->EvictResources();
    EXPECT_EQ(mgr->get_CurSize(), 0u);
    // Slots that were never loaded are null; every texture still held must have given up its size.
    for (const REF<k3d::_Texture>& t : known)
        EXPECT_TRUE(!t || t->GetResSize() == 0);
    mgr->FinalCleanup();
}
