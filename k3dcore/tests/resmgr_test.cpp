// The resource manager on the null device, with resources whose sizes the
// tests set: the budgets it is made with, registration by name, the
// eviction pass with its sweep and growth, the time rebase, the 64 MB free
// texture memory rule, unregistration and the editor properties.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "k3dresmgr.h"
#include "k3dtest.h"
#include "winmsgbox.h"

using k3dtest::BuiltDevice;

namespace
{
constexpr uint32_t MB = 1u << 20;

// What happened to the fake resources, in order: "<name>:delete",
// "<name>:invalidate", "<name>:gone" (destroyed).
using Log = std::vector<std::string>;

// A resource whose load gives it a set size; it records its operations.
class FakeRes : public k3d::SharedRes
{
public:
    // The log is borrowed, not owned, and the destructor still writes to it. A test that passes
    // one declares it before the references to its resources, so it is destroyed after them.
    FakeRes(k3d::_Device* device, std::string name, int32_t loadSize, Log* log = nullptr)
        : SharedRes(device), m_name(std::move(name)), m_loadSize(loadSize), m_log(log)
    {
    }
    // An entry "gone" shows that the last reference was released. Without it a test could not tell
    // a resource whose data was deleted from one that was dropped altogether.
    ~FakeRes() override { Note("gone"); }
    const char* GetName() override { return m_name.c_str(); }
    int RestoreResource() override
    {
        // Counted before failLoad is looked at, so a refused load counts as an attempt too.
        ++restores;
        if (failLoad)
            return 0;
        // The size set here is what the manager adds up: a registered resource that loads 40 bytes
        // is expected to move get_CurSize from 0 to 40.
        SetResSize(m_loadSize);
        return 1;
    }
    int InvalidateResource() override
    {
        // Noted whether or not the data stays, so the log shows the call and GetResSize shows its
        // result.
        Note("invalidate");
        if (!keepOnInvalidate)
            SetResSize(0);
        return 1;
    }
    int DeleteResource() override
    {
        // Unlike invalidation, deletion sets the size to 0 whatever keepOnInvalidate says.
        Note("delete");
        SetResSize(0);
        return 1;
    }
    // Loaded without a manager's use stamp.
    void Load() { SetResSize(m_loadSize); }
    int restores = 0;
    bool failLoad = false;
    // Stands for data that outlives a device loss: InvalidateResource then reports success and
    // leaves the size as it was.
    bool keepOnInvalidate = false;

private:
    // Does nothing for a resource made without a log, so tests that only look at sizes and stamps
    // can leave the log out.
    void Note(const char* what)
    {
        if (m_log)
            m_log->push_back(m_name + ":" + what);
    }
    std::string m_name;
    int32_t m_loadSize;
    Log* m_log;
};

// The returned REF accounts for exactly one reference. The reference counts expected below (3 for
// a registered resource with a probing AddRef, 2 for an unregistered one) rest on that.
REF<FakeRes> MakeRes(k3d::_Device& device, const char* name, int32_t size, Log* log = nullptr)
{
    return REF<FakeRes>(new FakeRes(&device, name, size, log));
}

REF<k3d::_ResMgr> MakeMgr(k3d::_Device& device, uint32_t timeOut, uint32_t maxSize)
{
    return REF<k3d::_ResMgr>(new k3d::_ResMgr(&device, timeOut, maxSize));
}

} // namespace

TEST(ResMgr, TimeOutAndMaximumByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    struct Case
    {
        uint32_t timeOut, maxSize;
        uint32_t wantTimeOut, wantMax;
    };
    // Zero stands for the largest setting: 2^29 - 1 frames and 2^31 - 1 bytes. A time-out of
    // 536870912 is cut to 536870911, the largest whose fourfold, 2147483644, is still below 2^31;
    // the rebase test below relies on that fourfold. The maximum size is not cut, as 0xFFFFFFFF
    // comes back unchanged.
    const Case cases[] = {
        {0, 0, 536870911u, 2147483647u},
        {800, 16 * MB, 800, 16 * MB},
        {536870911u, 1, 536870911u, 1},
        {536870912u, 0xFFFFFFFFu, 536870911u, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.timeOut) + "/" + std::to_string(c.maxSize));
        REF<k3d::_ResMgr> mgr = MakeMgr(d.device(), c.timeOut, c.maxSize);
        EXPECT_EQ(mgr->get_TimeOut(), c.wantTimeOut);
        EXPECT_EQ(mgr->get_MaxSize(), c.wantMax);
        EXPECT_EQ(mgr->get_BaseMaxSize(), c.wantMax);
        EXPECT_EQ(mgr->get_CurSize(), 0u);
        // Frames count from 1, so the stamp 0 that FreeResource leaves is older than the first
        // frame.
        EXPECT_EQ(mgr->get_CurTime(), 1u);
        EXPECT_EQ(mgr->get_AutoIncreate(), 1);
        mgr->FinalCleanup();
    }
}

TEST(ResMgr, NamesAreKeyedWithoutAsciiCaseAndAnEmptyNameIsUnreachable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_ResMgr> mgr = MakeMgr(d.device(), 100, 0);
    // The sizes 300, 500, 70 and 11 are picked so that the sum tells which resources were counted.
    REF<FakeRes> first = MakeRes(d.device(), "Tex/Stone.TGA", 300);
    REF<FakeRes> second = MakeRes(d.device(), "tex/stone.tga", 500);
    REF<FakeRes> unnamed = MakeRes(d.device(), "", 70);
    // "\xB0\x41" is one double-byte character whose trail byte is 'A'.
    REF<FakeRes> wide = MakeRes(d.device(), "\xB0\x41.dds", 11);
    // Three are loaded before they are registered, so set_Mgr has to count a size that is already
    // there. The wide one stays unloaded and adds 0 although it is registered.
    first->Load();
    second->Load();
    unnamed->Load();
    first->set_Mgr(mgr);
    second->set_Mgr(mgr); // the name is taken: not registered, not counted
    unnamed->set_Mgr(mgr);
    wide->set_Mgr(mgr);

    EXPECT_EQ(second->get_Mgr(), mgr.get()); // the manager is recorded all the same
    // Registered are first, unnamed and wide. The sum is 300 + 70 + 0 = 370; with second it would
    // have been 870.
    EXPECT_EQ(mgr->GetResourceCount(), 3u);
    EXPECT_EQ(mgr->get_CurSize(), 370u);

    struct Case
    {
        const char* name;
        k3d::SharedRes* found;
    };
    // Case is folded for ASCII letters only, and a backslash does not match a slash. The unnamed
    // resource is in the array and in the sum, yet neither an empty nor a null name finds it.
    const Case cases[] = {
        {"tex/stone.tga", first},
        {"TEX/STONE.tga", first},
        {"Tex/Stone.TGA", first},
        {"tex\\stone.tga", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
        {"\xB0\x41.dds", wide},
        {"\xB0\x61.dds", nullptr}, // the trail byte is not folded
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // The returned reference lasts only to the end of this statement, so the lookups do not
        // disturb the counts checked next.
        EXPECT_EQ(mgr->GetResource(c.name).get(), c.found);
    }
    // The array holds one reference of its own per registration.
    EXPECT_EQ(first->AddRef(), 3);
    // Gives back the reference taken by the AddRef above. The 3 were the test's own, the array's
    // and that one.
    first->Release();
    EXPECT_EQ(second->AddRef(), 2); // ours and the one taken just now
    second->Release();

    // Unregistered, the name is free again.
    first->set_Mgr(nullptr);
    EXPECT_EQ(first->GetResSize(), 0); // its data went
    EXPECT_EQ(mgr->GetResource("tex/stone.tga").get(), nullptr);
    // 370 - 300 = 70: only the unnamed resource still adds to the sum.
    EXPECT_EQ(mgr->get_CurSize(), 70u);
    second->set_Mgr(nullptr); // never in the array: left alone
    EXPECT_EQ(second->GetResSize(), 500);
    // With the name free, the same call that registered nothing before now succeeds, and its 500
    // bytes join the 70.
    second->set_Mgr(mgr);
    EXPECT_EQ(mgr->GetResource("TEX/stone.tga").get(), second.get());
    EXPECT_EQ(mgr->get_CurSize(), 570u);
    mgr->FinalCleanup();
    EXPECT_EQ(mgr->GetResourceCount(), 0u);
    EXPECT_EQ(mgr->get_CurSize(), 0u);
}

TEST(ResMgr, UseLoadsOnceAndAFailedLoadCountsNothing)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_ResMgr> mgr = MakeMgr(d.device(), 100, 0);
    REF<FakeRes> res = MakeRes(d.device(), "a.tga", 40);
    res->set_Mgr(mgr);
    // Two frame steps from 1 lead to frame 3, the stamp that the load below must carry.
    mgr->BeginDraw();
    mgr->BeginDraw();
    // On a registered resource RestoreObjects also does the manager's part: the use is stamped and
    // the size counted, not just the data loaded.
    EXPECT_EQ(res->RestoreObjects(), 1);
    EXPECT_EQ(res->get_LastTime(), 3u);
    EXPECT_EQ(mgr->get_CurSize(), 40u);
    EXPECT_EQ(mgr->UseResource(res), 1);
    EXPECT_EQ(res->restores, 1); // loaded already
    // Gives up the data and the use stamp but not the registration, so the name still finds the
    // resource and a later use can load it again.
    mgr->FreeResource(res);
    EXPECT_EQ(res->get_LastTime(), 0u);
    EXPECT_EQ(mgr->get_CurSize(), 0u);
    EXPECT_EQ(mgr->GetResource("a.tga").get(), res.get()); // still registered

    res->failLoad = true;
    // The refused load returns 0 and adds nothing to the sum. The manager does not hold the
    // failure against the resource, since the next RestoreObjects succeeds.
    EXPECT_EQ(mgr->UseResource(res), 0);
    EXPECT_EQ(mgr->get_CurSize(), 0u);
    res->failLoad = false;
    EXPECT_EQ(res->RestoreObjects(), 1);
    EXPECT_EQ(mgr->get_CurSize(), 40u);

    // A device loss: what the resource keeps stays counted, the rest goes.
    res->keepOnInvalidate = true;
    // The sum follows the size the resource has afterwards: 40 bytes stay counted while
    // keepOnInvalidate holds, and 0 once it is cleared.
    mgr->MaybeFreeResource(res);
    EXPECT_EQ(mgr->get_CurSize(), 40u);
    res->keepOnInvalidate = false;
    mgr->MaybeFreeResource(res);
    EXPECT_EQ(mgr->get_CurSize(), 0u);
    // Null is accepted by all three calls; only UseResource has a result to report it with.
    EXPECT_EQ(mgr->UseResource(nullptr), 0);
    mgr->FreeResource(nullptr);
    mgr->MaybeFreeResource(nullptr);
    mgr->FinalCleanup();
}

TEST(ResMgr, EvictionTakesTheLeastRecentlyUsedAndKeepsThemRegistered)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    Log log;
    // Five resources of 100 bytes against a budget of 350, so two have to go.
    REF<k3d::_ResMgr> mgr = MakeMgr(d.device(), 100, 350);
    std::vector<REF<FakeRes>> res;
    for (int i = 1; i <= 5; ++i)
    {
        res.push_back(MakeRes(d.device(), ("r" + std::to_string(i)).c_str(), 100, &log));
        res.back()->set_Mgr(mgr);
    }
    // r5 used in frame 2, r4 in frame 3 ... r1 in frame 6: r5 is the oldest.
    for (int i = 4; i >= 0; --i)
    {
        // Stepping the frame before each use gives every resource a stamp of its own. The uses run
        // against the order of registration, so the expected evictions can only come from the
        // stamps and not from the place in the array.
        mgr->BeginDraw();
        res[size_t(i)]->RestoreObjects();
    }
    // Loading may overrun the budget: 500 bytes stand against 350 until EndDraw runs the pass.
    EXPECT_EQ(mgr->get_CurSize(), 500u);
    mgr->EndDraw();
    // The pass stops as soon as the sum fits: 500 - 100 = 400 is still over 350, 400 - 100 = 300
    // is not, so r3 keeps its data.
    EXPECT_EQ(log, (Log{"r5:delete", "r4:delete"}));
    EXPECT_EQ(mgr->get_CurSize(), 300u);
    EXPECT_EQ(mgr->get_MaxSize(), 350u);
    EXPECT_EQ(res[4]->GetResSize(), 0);
    EXPECT_EQ(res[2]->GetResSize(), 100);
    EXPECT_EQ(mgr->GetResourceCount(), 5u);
    EXPECT_EQ(mgr->GetResource("r5").get(), res[4].get());
    // The next use loads it again.
    EXPECT_EQ(res[4]->RestoreObjects(), 1);
    // One load before the eviction and one after it.
    EXPECT_EQ(res[4]->restores, 2);
    // Over the budget of 350 again, which is allowed until the next pass.
    EXPECT_EQ(mgr->get_CurSize(), 400u);
    // Compares the running sum with the sizes added up afresh, so a size change that was missed or
    // counted twice on the way would show.
    EXPECT_EQ(k3dtest::SumOfSizes(*mgr), mgr->get_CurSize());

    // Within budget, a resource past its time-out still goes when a pass runs.
    REF<k3d::_ResMgr> quick = MakeMgr(d.device(), 2, 1000);
    // Together these hold 20 bytes against a budget of 1000, so only the time-out of 2 frames can
    // be a reason to evict.
    REF<FakeRes> old = MakeRes(d.device(), "old", 10, &log);
    REF<FakeRes> recent = MakeRes(d.device(), "recent", 10, &log);
    old->set_Mgr(quick);
    recent->set_Mgr(quick);
    // Stamped in frame 1. Three frame steps later the counter is at 4, an age of 3 against the
    // time-out of 2, while recent is stamped 4.
    old->RestoreObjects();
    for (int i = 0; i < 3; ++i)
        quick->BeginDraw();
    recent->RestoreObjects();
    log.clear();
    // Runs the pass directly instead of through EndDraw.
    quick->CheckResource(0xFFFFFFFFu);
    EXPECT_EQ(log, Log{"old:delete"});
    EXPECT_EQ(quick->get_CurSize(), 10u);
    quick->FinalCleanup();
    mgr->FinalCleanup();
}

TEST(ResMgr, AllUsedThisFrameOnlyUnreferencedGoThenTheBudgetGrowsOnce)
{
    struct Case
    {
        int autoIncreate;
        uint32_t wantMax;
        size_t wantTraces;
    };
    // 1200 bytes over a budget of 700: the sweep drops d (900), keeps the
    // referenced c, drops b (600 < 700); a stays.
    const Case cases[] = {{1, 700 + 600 / 8, 1}, {0, 700, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.autoIncreate);
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        Log log;
        REF<k3d::_ResMgr> mgr = MakeMgr(d.device(), 100, 700);
        mgr->set_AutoIncreate(c.autoIncreate);
        // a and c are held by the test as well as by the array, which makes them referenced; b and
        // d are left to the array alone.
        REF<FakeRes> a = MakeRes(d.device(), "a", 300, &log);
        REF<FakeRes> c3 = MakeRes(d.device(), "c", 300, &log);
        // Registered as a, b, c, d; the sweep takes them from the back, as the order of the log
        // below shows.
        for (const char* name : {"a", "b", "c", "d"})
        {
            // For b and d this is the test's only reference. It ends with the loop body, and from
            // then on the array owns them alone.
            REF<FakeRes> r = name[0] == 'a' ? a : name[0] == 'c' ? c3 : MakeRes(d.device(), name, 300, &log);
            r->set_Mgr(mgr);
            // All four carry the stamp of the current frame, so the pass cannot choose by age and
            // has to fall back on the sweep.
            r->RestoreObjects(); // this frame
        }
        EXPECT_EQ(mgr->get_CurSize(), 1200u);
        k3dtest::TraceCapture trace;
        mgr->EndDraw();
        // Here "gone" follows each "delete": the sweep unregisters, and the array held the last
        // reference. Eviction by age only drops the data and leaves the resource registered.
        EXPECT_EQ(log, (Log{"d:delete", "d:gone", "b:delete", "b:gone"}));
        EXPECT_EQ(mgr->get_CurSize(), 600u);
        EXPECT_EQ(mgr->GetResourceCount(), 2u);
        EXPECT_EQ(mgr->GetResource("b").get(), nullptr);
        // The budget grows although the sweep has already reached 600 of 700: an eighth of the
        // current size is added, 700 + 75 = 775. With the automatic increase off it stays at 700
        // and nothing is traced.
        EXPECT_EQ(mgr->get_MaxSize(), c.wantMax);
        EXPECT_EQ(trace.Count("资源达到最大可用数目"), c.wantTraces);
        if (c.autoIncreate)
        {
            // The trace names the size reached, the old maximum and the new one, in that order.
            EXPECT_NE(trace.Text().find("资源达到最大可用数目[600/700]。自动增加资源大小到[775]\r\n"),
                      std::string::npos);
        }
        mgr->FinalCleanup();
    }
}

TEST(ResMgr, APassEndingWithinBudgetResetsTheMaximum)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    Log log;
    REF<k3d::_ResMgr> mgr = MakeMgr(d.device(), 100, 500);
    REF<FakeRes> a = MakeRes(d.device(), "a", 300, &log);
    REF<FakeRes> b = MakeRes(d.device(), "b", 300, &log);
    a->set_Mgr(mgr);
    b->set_Mgr(mgr);
    a->RestoreObjects();
    b->RestoreObjects();
    mgr->EndDraw(); // both referenced and used: it grows
    // Neither can go, so 600 bytes remain and the maximum becomes 500 + 75 = 575, which is still
    // less than what is loaded.
    EXPECT_EQ(mgr->get_MaxSize(), 500u + 600 / 8);
    // In the new frame only a is used again. Its stamp becomes 2 while b keeps 1, so b is now the
    // older one.
    mgr->BeginDraw();
    a->RestoreObjects();
    mgr->CheckResource(0xFFFFFFFFu); // 600 within 575? no: b (older) goes
    EXPECT_EQ(log, Log{"b:delete"});
    // The pass ended at 300 bytes, within budget, so the growth to 575 is taken back to the base
    // of 500.
    EXPECT_EQ(mgr->get_MaxSize(), 500u);

    // set_MaxSize changes MaxSize for its pass only.
    b->RestoreObjects();
    // After this step b is stamped 3 and a still has 2, which reverses the order of age from the
    // pass before.
    mgr->BeginDraw();
    b->RestoreObjects();
    log.clear();
    // The call runs a pass at once: 600 bytes against 400 send a away and leave 300. The pass then
    // ends within budget, so the maximum goes back to the base of 500, which set_MaxSize did not
    // touch.
    EXPECT_EQ(mgr->set_MaxSize(400), 400u);
    EXPECT_EQ(log, Log{"a:delete"});
    EXPECT_EQ(mgr->get_MaxSize(), 500u);
    EXPECT_EQ(mgr->get_BaseMaxSize(), 500u);
    mgr->FinalCleanup();
}

TEST(ResMgr, After4TimeOutFramesTheTimesRebaseInOrder)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    // A time-out of 10 puts the rebase at frame 40. The size limit of 0 means 2^31 - 1, so the
    // budget plays no part.
    REF<k3d::_ResMgr> mgr = MakeMgr(d.device(), 10, 0);
    REF<FakeRes> early = MakeRes(d.device(), "early", 1);
    REF<FakeRes> late = MakeRes(d.device(), "late", 1);
    REF<FakeRes> freed = MakeRes(d.device(), "freed", 1);
    REF<FakeRes> evicted = MakeRes(d.device(), "evicted", 1);
    for (FakeRes* r : {early.get(), late.get(), freed.get(), evicted.get()})
        r->set_Mgr(mgr);
    // Frames 2 .. 40; loads at 5 (early), 20 (late), 30 (freed, then freed);
    // evicted was used at 3 and lost its data since.
    for (uint32_t frame = 2; frame <= 40; ++frame)
    {
        // The counter starts at 1, so after this step it equals the loop variable.
        mgr->BeginDraw();
        if (frame == 3)
            evicted->RestoreObjects();
        // FreeResource clears the stamp, so 3 is put back by hand. That leaves a resource without
        // data whose stamp is older than that of any loaded one.
        if (frame == 4)
            mgr->FreeResource(evicted), evicted->set_LastTime(3);
        if (frame == 5)
            early->RestoreObjects();
        if (frame == 20)
            late->RestoreObjects();
        if (frame == 30)
            freed->RestoreObjects(), mgr->FreeResource(freed);
        // The last EndDraw is left out, so the state just before the rebase can be checked first.
        if (frame < 40)
            mgr->EndDraw();
    }
    ASSERT_EQ(mgr->get_CurTime(), 40u);
    ASSERT_EQ(evicted->get_LastTime(), 3u);
    mgr->EndDraw();
    // The base is 5, the oldest stamp among the loaded resources, and it is taken from the counter
    // and from the stamps: 40 - 5 = 35, 5 - 5 = 0, 20 - 5 = 15. The distances between them stay,
    // so the order of eviction stays too.
    EXPECT_EQ(mgr->get_CurTime(), 35u);
    EXPECT_EQ(early->get_LastTime(), 0u);
    EXPECT_EQ(late->get_LastTime(), 15u);
    // Stamps below the base must end at 0. In unsigned arithmetic 0 - 5 would give 4294967291, and
    // the freed resource would look like the latest used.
    EXPECT_EQ(freed->get_LastTime(), 0u);
    EXPECT_EQ(evicted->get_LastTime(), 0u); // older than the base: not wrapped
    // Frame 39 is no rebase yet.
    REF<k3d::_ResMgr> other = MakeMgr(d.device(), 10, 0);
    // 38 steps from frame 1 lead to 39, one short of 4 * 10.
    for (int i = 0; i < 38; ++i)
        other->BeginDraw();
    other->EndDraw();
    EXPECT_EQ(other->get_CurTime(), 39u);
    other->FinalCleanup();
    mgr->FinalCleanup();
}

TEST(ResMgr, UnregisteringByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    struct Case
    {
        const char* what;
        // Lambdas without captures convert to a plain function pointer, so each row gets the
        // manager and the resource as arguments.
        void (*act)(k3d::_ResMgr& mgr, FakeRes& res);
        bool keepsChain; // the manager stays in the device's chain
    };
    // Five ways to the same end: data deleted once, nothing counted, name free, array reference
    // released. They differ in whether the manager itself stays with the device.
    const Case cases[] = {
        {"DelResource", [](k3d::_ResMgr& m, FakeRes& r) { m.DelResource(&r); }, true},
        {"set_Mgr(null)", [](k3d::_ResMgr&, FakeRes& r) { r.set_Mgr(nullptr); }, true},
        {"the resource's FinalCleanup", [](k3d::_ResMgr&, FakeRes& r) { r.FinalCleanup(); }, true},
        {"EvictResources", [](k3d::_ResMgr& m, FakeRes&) { m.EvictResources(); }, true},
        {"the manager's FinalCleanup", [](k3d::_ResMgr& m, FakeRes&) { m.FinalCleanup(); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Log log;
        REF<k3d::_ResMgr> mgr = MakeMgr(d.device(), 100, 0);
        REF<FakeRes> res = MakeRes(d.device(), "one", 64, &log);
        res->set_Mgr(mgr);
        res->RestoreObjects();
        ASSERT_EQ(mgr->get_CurSize(), 64u);
        c.act(*mgr, *res);
        // Exactly one deletion, even where several steps of the clean-up could reach the same
        // resource.
        EXPECT_EQ(log, Log{"one:delete"});
        EXPECT_EQ(mgr->GetResourceCount(), 0u);
        EXPECT_EQ(mgr->get_CurSize(), 0u);
        EXPECT_EQ(mgr->GetResource("one").get(), nullptr);
        // The test's reference and the one just taken. A 3 would mean that the array still held
        // its own.
        EXPECT_EQ(res->AddRef(), 2); // the array's reference went
        res->Release();
        // GetDevice turns null once the manager has left the device, which only its own
        // FinalCleanup does.
        EXPECT_EQ(mgr->GetDevice() != nullptr, c.keepsChain);
        // In the last row this is the second FinalCleanup on the same manager, so a repeated call
        // has to be harmless.
        mgr->FinalCleanup();
    }
}

TEST(ResMgr, DeviceLossAndDeletionLeaveNothingCounted)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    Log log;
    REF<k3d::_ResMgr> mgr = MakeMgr(d.device(), 100, 0);
    REF<FakeRes> kept = MakeRes(d.device(), "kept", 10, &log);
    REF<FakeRes> lost = MakeRes(d.device(), "lost", 20, &log);
    kept->keepOnInvalidate = true;
    kept->set_Mgr(mgr);
    lost->set_Mgr(mgr);
    kept->RestoreObjects();
    lost->RestoreObjects();
    // The manager's own walk keeps what the resource keeps ...
    mgr->InvalidateObjects();
    // The walk runs from the last registered to the first, as the deletion further down does.
    EXPECT_EQ(log, (Log{"lost:invalidate", "kept:invalidate"}));
    EXPECT_EQ(mgr->get_CurSize(), 10u);
    // ... the device's walk (each resource's own entry) leaves nothing.
    d.device().InvalidateResChain();
    // Even kept ends at 0, although its InvalidateResource alone would have left the 10 bytes.
    EXPECT_EQ(kept->GetResSize(), 0);
    EXPECT_EQ(mgr->get_CurSize(), 0u);
    kept->RestoreObjects();
    lost->RestoreObjects();
    EXPECT_EQ(mgr->get_CurSize(), 30u);
    // Drops the entries of the two walks, so the next comparison sees the deletions only.
    log.clear();
    mgr->DeleteObjects();
    EXPECT_EQ(log, (Log{"lost:delete", "kept:delete"}));
    EXPECT_EQ(mgr->get_CurSize(), 0u);
    // DeleteObjects drops data and keeps registrations, unlike EvictResources in the table above.
    EXPECT_EQ(mgr->GetResourceCount(), 2u);
    mgr->FinalCleanup();
}

TEST(ResMgr, InterfaceIdsAndEditorProperties)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_ResMgr> mgr = MakeMgr(d.device(), 100, 1000);
    // Every accepted id, 0 included, leads to the same VIUnknown pointer.
    for (uint64_t iid : {uint64_t(0), k3d::IID_ResMgr, k3d::IID_LoopObject, k3d::IID_ResChain})
    {
        void* out = nullptr;
        EXPECT_EQ(mgr->QueryInterface(iid, &out), 1);
        EXPECT_EQ(out, static_cast<VIUnknown*>(mgr.get()));
        // Each successful query adds a reference. Success is 1 here, not the 0 of COM's S_OK.
        mgr->Release();
    }
    // Starts as a non-null value, so the null found afterwards proves that a refused query clears
    // the result.
    void* out = &out;
    EXPECT_EQ(mgr->QueryInterface(k3d::IID_SharedRes, &out), 0);
    EXPECT_EQ(out, nullptr);

    REF<FakeRes> a = MakeRes(d.device(), "a", 300);
    a->set_Mgr(mgr);
    a->RestoreObjects();
    // Moves on to frame 2. The resource was stamped in frame 1, so it no longer counts as used in
    // this frame, and the pass started by the last property may evict it.
    mgr->BeginDraw();
    ATL::CComPtr<IPropertyExtraction> set = mgr->CreatePropertyExtraction();
    ASSERT_TRUE(set);
    // A reference into the set's own map, so the set must stay alive while group is used.
    const auto& group = set->GetPropertySet()->at("");
    ASSERT_EQ(group.size(), 4u);
    struct Want
    {
        const char* label;
        const char* editor;
        int readOnly;
        const char* value;
    };
    const Want wants[] = {{"自动增长1", "BoolBox", 0, "1"},
                          {"超时时长", nullptr, 1, "100"},
                          {"当前容量", nullptr, 1, "300"},
                          {"最大容量", nullptr, 0, "1000"}};
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(wants[i].label);
        PropertyDescribe* p = group[i];
        EXPECT_STREQ(p->GetName(), wants[i].label);
        // Most of the properties have no editor and return null, which must not reach the
        // std::string constructor; null and an empty text count as equal here.
        EXPECT_EQ(p->GetEditor() ? std::string(p->GetEditor()) : "", wants[i].editor ? wants[i].editor : "");
        EXPECT_EQ(p->IsReadOnly(), wants[i].readOnly);
        qfx_singlebyte::XString value;
        EXPECT_EQ(p->GetValue(value), 1);
        EXPECT_STREQ(static_cast<const char*>(value), wants[i].value);
    }
    // Read-only ones ignore writes; MaxSize runs a pass, which ends within
    // budget and so returns to the base maximum: a is past no time-out.
    EXPECT_EQ(group[1]->SetValue("5"), 0);
    EXPECT_EQ(mgr->get_TimeOut(), 100u);
    // SetValue returns 1 when the value was taken and 0 when it was refused, as for the read-only
    // time-out above.
    EXPECT_EQ(group[0]->SetValue("0"), 1);
    EXPECT_EQ(mgr->get_AutoIncreate(), 0);
    EXPECT_EQ(group[3]->SetValue("100"), 1);
    EXPECT_EQ(a->GetResSize(), 0);       // evicted to reach 100
    EXPECT_EQ(mgr->get_MaxSize(), 100u); // nothing left to stop at: no reset
    mgr->FinalCleanup();
}

// With less than 64 MB of texture memory free, registering a loaded
// resource with a video-memory manager evicts what is missing to 64 MB.
TEST(ResMgr, VideoMemoryRegistrationFreesWhatIsMissingTo64MB)
{
    struct Case
    {
        const char* what;
        uint32_t available;
        uint32_t resourceSize;
        size_t wantEvicted; // of the eight older resources, oldest first
    };
    // The first row lacks 64 - 60 = 4 MB, which two resources of 2 MB make up. The last lacks 54
    // MB, and the eight older ones hold only 8 KB between them, so they all go and the newcomer
    // alone remains.
    const Case cases[] = {
        {"60 MB free: 4 MB go", 60 * MB, 2 * MB, 2},
        {"64 MB free: nothing", 64 * MB, 2 * MB, 0},
        {"10 MB free with 9 KB counted: all that is older", 10 * MB, 1024, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The adapter's free memory has to be set before the device is made, and the reset clears
        // what an earlier row left behind.
        D3D9SetBackend(D3D9_BACKEND_NULL);
        D3D9NullReset();
        D3D9AdapterDescription adapters = D3D9NullDefaultAdapters();
        adapters.adapters[0].availableTextureMemory = c.available;
        D3D9NullSetAdapters(adapters);
        // Answers message boxes with OK, so that a complaint about the small memory cannot stop
        // the test to wait for a user.
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "k3dtest_vm";
        RegisterClassA(&wc);
        HWND window =
            CreateWindowExA(0, "k3dtest_vm", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        {
            // The device, the manager and the resources live in this inner block, so they are
            // released before the window is destroyed and the null layer is reset.
            REF<k3d::_Device> device(new k3d::_Device(window));
            device->Initialize();
            device->BuildDevice(); // too little for the device's own managers
            ASSERT_NE(device->GetD3DDevice(), nullptr);
            // A limit of 0 means practically no budget and 200 frames are never reached, which
            // leaves the 64 MB rule as the only reason to evict.
            REF<k3d::_MgrVMObj> vm(new k3d::_MgrVMObj(device, 200, 0));
            Log log;
            std::vector<REF<FakeRes>> older;
            for (int i = 0; i < 8; ++i)
            {
                // Gives each resource its own stamp, so that "oldest first" has one definite
                // order.
                vm->BeginDraw();
                older.push_back(
                    MakeRes(*device, ("r" + std::to_string(i)).c_str(), int32_t(c.resourceSize), &log));
                // These are registered empty and loaded afterwards. The rule acts when a loaded
                // resource is registered, so none of them sets it off.
                older.back()->set_Mgr(vm);
                older.back()->RestoreObjects();
            }
            vm->BeginDraw();
            REF<FakeRes> newcomer = MakeRes(*device, "new", int32_t(c.resourceSize), &log);
            // Loaded before it is registered, the other way round from the loop above, because
            // that is what starts the check of free memory.
            newcomer->Load();
            newcomer->set_Mgr(vm);
            Log want;
            for (size_t i = 0; i < c.wantEvicted; ++i)
                want.push_back("r" + std::to_string(i) + ":delete");
            EXPECT_EQ(log, want);
            // Nine resources less the evicted ones: 7 * 2 MB, 9 * 2 MB and 1 * 1024 bytes for the
            // three rows.
            EXPECT_EQ(vm->get_CurSize(), uint32_t(9 - c.wantEvicted) * c.resourceSize);
            EXPECT_EQ(k3dtest::SumOfSizes(*vm), vm->get_CurSize());
            vm->FinalCleanup();
        }
        DestroyWindow(window);
        platform_win::SetMessageBoxHook({});
        D3D9NullReset();
    }
}
