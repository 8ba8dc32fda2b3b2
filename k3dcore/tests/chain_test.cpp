// The engine object bases: the device's resource chain and loop list,
// interface ids, counting with an outer object, and the null-device error.
#include <gtest/gtest.h>

#include <functional>

#include "k3dtest.h"

using k3dtest::Member;

namespace
{
// The chain's members as letters (member i is 'a' + i), first to last;
// walking back must give the same.
std::vector<std::string> Names(const k3d::_Device& device, const std::vector<Member*>& members)
{
    std::vector<std::string> names;
    for (k3d::ResChain* res = device.GetFirstResource(); res; res = res->GetNextRes())
    {
        // A member on the chain must name this device as its owner; the links and the owner
        // pointer have to change together.
        EXPECT_EQ(res->GetDevice(), &device);
        // Members are matched by address. A chain entry that is not in the list adds no letter, so
        // the tests pass in every member they create.
        for (size_t i = 0; i < members.size(); ++i)
            if (members[i] == res)
                names.push_back(std::string(1, char('a' + i)));
    }
    // Walking back gives the same members in reverse.
    std::vector<std::string> back;
    // Each letter goes in at the front, which turns the backward walk round again. For a, b, c it
    // meets c first and still ends with a, b, c, so one wrong back link makes the lists differ.
    for (k3d::ResChain* res = device.GetLastResource(); res; res = res->GetPrevRes())
        for (size_t i = 0; i < members.size(); ++i)
            if (members[i] == res)
                back.insert(back.begin(), std::string(1, char('a' + i)));
    EXPECT_EQ(back, names);
    return names;
}

// One row of the table. act gets the first device, the second device and the members, which all
// start on the first device. linked needs an entry for each member, because the checks index it by
// member.
struct ChainCase
{
    const char* what;
    int members;
    std::function<void(k3d::_Device&, k3d::_Device&, std::vector<Member*>&)> act;
    std::vector<std::string> expected; // the first device's chain
    std::vector<bool> linked;          // each member's owner is the first device
};
} // namespace

TEST(ResChain, LinkAndUnlinkByTable)
{
    const ChainCase cases[] = {
        {"creation links in order", 3, [](auto&, auto&, auto&) {}, {"a", "b", "c"}, {true, true, true}},
        {"linking twice does nothing", 2, [](auto& d, auto&, auto& m) { d.AddResourceObject(m[0]); },
         {"a", "b"}, {true, true}},
        {"linking to a second device does nothing", 2, [](auto&, auto& d2, auto& m) { d2.AddResourceObject(m[1]); },
         {"a", "b"}, {true, true}},
        {"unlinking the first", 3, [](auto& d, auto&, auto& m) { d.DelResourceObject(m[0]); }, {"b", "c"},
         {false, true, true}},
        {"unlinking the last", 3, [](auto& d, auto&, auto& m) { d.DelResourceObject(m[2]); }, {"a", "b"},
         {true, true, false}},
        {"unlinking the middle", 3, [](auto& d, auto&, auto& m) { d.DelResourceObject(m[1]); }, {"a", "c"},
         {true, false, true}},
        {"unlinking the only member", 1, [](auto& d, auto&, auto& m) { d.DelResourceObject(m[0]); }, {}, {false}},
        {"unlinking a member of another device", 2, [](auto&, auto& d2, auto& m) { d2.DelResourceObject(m[0]); },
         {"a", "b"}, {true, true}},
        {"null is ignored", 1,
         [](auto& d, auto&, auto&) {
             d.AddResourceObject(nullptr);
             d.DelResourceObject(nullptr);
         },
         {"a"}, {true}},
        {"an unlinked member links again at the end", 3,
         [](auto& d, auto&, auto& m) {
             d.DelResourceObject(m[0]);
             d.AddResourceObject(m[0]);
         },
         {"b", "c", "a"}, {true, true, true}},
    };
    for (const ChainCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        k3d::_Device device, other;
        std::vector<Member*> members;
        // Constructing a member links it at the end of its device's chain, so no case has to add
        // its members first.
        for (int i = 0; i < c.members; ++i)
            members.push_back(new Member(&device, std::string(1, char('a' + i))));
        c.act(device, other, members);
        EXPECT_EQ(Names(device, members), c.expected);
        // The second device stays empty in every case, even in the one that asks it to take a
        // member of the first.
        EXPECT_EQ(other.GetFirstResource(), nullptr);
        EXPECT_EQ(other.GetLastResource(), nullptr);
        for (size_t i = 0; i < members.size(); ++i)
        {
            EXPECT_EQ(members[i]->GetDevice(), c.linked[i] ? &device : nullptr) << i;
            // A member that has left must not keep its old neighbours, or a walk standing on it
            // would step back into the chain.
            if (!c.linked[i])
            {
                EXPECT_EQ(members[i]->GetPrevRes(), nullptr);
                EXPECT_EQ(members[i]->GetNextRes(), nullptr);
            }
        }
        // Releasing the last reference destroys the member, and that takes it off the chain, so
        // the device must end up empty. Members that were already unlinked must go just as
        // quietly.
        for (Member* m : members)
            m->Release();
        EXPECT_EQ(device.GetFirstResource(), nullptr);
        EXPECT_EQ(device.GetLastResource(), nullptr);
    }
}

TEST(ResChain, DeviceWalksGoFromTheLastMemberToTheFirst)
{
    std::vector<std::string> log;
    k3d::_Device device;
    REF<Member> a(new Member(&device, "a", &log));
    REF<Member> b(new Member(&device, "b", &log));
    REF<Member> c(new Member(&device, "c", &log));

    // Each walk covers the whole chain before the next begins, so every invalidate entry comes
    // before the first delete entry.
    device.InvalidateResChain();
    device.DeleteResChain();
    EXPECT_EQ(log, (std::vector<std::string>{"c:invalidate", "b:invalidate", "a:invalidate", "c:delete", "b:delete",
                                             "a:delete"}));

    log.clear();
    device.FinalCleanupResChain();
    EXPECT_EQ(log, (std::vector<std::string>{"c:cleanup", "b:cleanup", "a:cleanup"}));
    EXPECT_EQ(device.GetFirstResource(), nullptr);
    // The cleanup unlinks the members but does not destroy them. The references still hold them,
    // so the owner pointer can be read here.
    EXPECT_EQ(a->GetDevice(), nullptr);
}

namespace
{
// A member whose FinalCleanup forgets to leave the chain.
class Stubborn : public Member
{
public:
    using Member::Member;
    // Reports success without calling the base version, so the member is still the last one when
    // the device's walk returns to it. A loop that merely waited for the chain to empty would
    // never end.
    int FinalCleanup() override { return 1; }
};

// A member that unlinks the one before it while it is invalidated.
class Unlinker : public Member
{
public:
    Unlinker(k3d::_Device* device, std::vector<std::string>* log) : Member(device, "u", log) {}
    int InvalidateObjects() override
    {
        // Walks go from last to first, so the previous member is the one due next. A walk that
        // fetched that pointer before this call would go on to a member no longer on the chain.
        // The check covers a member that is first and has none before it.
        if (GetPrevRes())
            GetDevice()->DelResourceObject(GetPrevRes());
        return Member::InvalidateObjects();
    }
};
} // namespace

TEST(ResChain, FinalCleanupOfTheChainEndsEvenWhenAMemberStaysLinked)
{
    k3d::_Device device;
    REF<Member> a(new Member(&device, "a"));
    // Created last, so the walk meets it first and must take it off itself before it can reach a.
    REF<Stubborn> s(new Stubborn(&device, "s"));
    device.FinalCleanupResChain();
    EXPECT_EQ(device.GetLastResource(), nullptr);
    EXPECT_EQ(s->GetDevice(), nullptr);
}

TEST(ResChain, AMemberMayLeaveTheChainDuringAWalk)
{
    std::vector<std::string> log;
    k3d::_Device device;
    REF<Member> a(new Member(&device, "a", &log));
    REF<Member> b(new Member(&device, "b", &log));
    REF<Unlinker> u(new Unlinker(&device, &log));
    device.InvalidateResChain();
    // b left before its turn; the walk went on from a.
    EXPECT_EQ(log, (std::vector<std::string>{"u:invalidate", "a:invalidate"}));
}

TEST(ResChain, DestroyedDeviceLeavesItsMembersUnowned)
{
    REF<Member> a;
    {
        // The inner scope destroys the device while the reference outside keeps the member alive.
        // The member must forget its owner, since its own destructor runs later, when the device
        // is gone.
        k3d::_Device device;
        a = REF<Member>(new Member(&device, "a"));
    }
    EXPECT_EQ(a->GetDevice(), nullptr);
}

namespace
{
// The least a loop object must supply to be created: the two drawing calls. The rest is inherited,
// which lets the test look at the base class's own behaviour.
class Loop : public k3d::LoopObject
{
public:
    explicit Loop(k3d::_Device* device) : LoopObject(device) {}
    int32_t BeginDraw() override { return 1; }
    int32_t EndDraw() override { return 1; }
};
} // namespace

TEST(LoopObject, JoinsTheLoopListOnceAndLeavesListAndChainTogether)
{
    k3d::_Device device;
    REF<Loop> first(new Loop(&device));
    REF<Loop> second(new Loop(&device));
    // The constructor has already put the object on the list, so this second request must not add
    // it again.
    device.AddLoopObject(first);
    device.AddLoopObject(nullptr);
    EXPECT_EQ(device.GetLoopObjects(), (std::vector<k3d::LoopObject*>{first, second}));
    EXPECT_EQ(device.GetLastResource(), second.get());

    // Leaves the loop list and the chain in one step. The reference keeps the object alive, so its
    // cleared owner can be checked below.
    EXPECT_EQ(first->FinalCleanup(), 1);
    EXPECT_EQ(device.GetLoopObjects(), (std::vector<k3d::LoopObject*>{second}));
    EXPECT_EQ(device.GetFirstResource(), second.get());
    EXPECT_EQ(first->GetDevice(), nullptr);

    // The destructor does the same for an object still linked.
    second = nullptr;
    EXPECT_TRUE(device.GetLoopObjects().empty());
    EXPECT_EQ(device.GetFirstResource(), nullptr);

    // The base operations of a loop object succeed and do nothing.
    REF<Loop> third(new Loop(&device));
    EXPECT_EQ(third->RestoreObjects(), 1);
    EXPECT_EQ(third->RestoreObjectsThread(), 1);
    EXPECT_EQ(third->InvalidateObjects(), 1);
    EXPECT_EQ(third->DeleteObjects(), 1);
    // None of the four calls above takes the object off the list; only the final cleanup or the
    // destructor does.
    EXPECT_EQ(device.GetLoopObjects().size(), 1u);
}

namespace
{
// Shaped like the engine's surfaces: a render target is a surface is a
// chain member.
class SurfaceLike : public Member
{
public:
    using Member::Member;
    // Answers its own id and passes the rest down to its base. A null out pointer skips the answer
    // here and is left for the base to refuse.
    int QueryInterface(uint64_t iid, void** out) override
    {
        if (out && iid == k3d::IID_Surface)
            return AnswerSelf(out);
        return Member::QueryInterface(iid, out);
    }
};

class RenderTargetLike : public SurfaceLike
{
public:
    using SurfaceLike::SurfaceLike;
    // The most derived class is asked first. A query for IID_Surface is not answered here and goes
    // on to SurfaceLike, which is how one object answers for every class it is built on.
    int QueryInterface(uint64_t iid, void** out) override
    {
        if (out && iid == k3d::IID_RenderTarget)
            return AnswerSelf(out);
        return SurfaceLike::QueryInterface(iid, out);
    }
};

// Shaped like a camera: no ids of its own.
class CameraLike : public k3d::ResInterface
{
public:
    using ResInterface::ResInterface;
    int QueryInterface(uint64_t iid, void** out) override { return AskOuter(iid, out); }
};

// Reads the count from what Release returns and leaves it unchanged. The object must already hold
// a reference, or this Release would be its last and destroy it.
int Count(VIUnknown* object)
{
    object->AddRef();
    return object->Release();
}
} // namespace

TEST(InterfaceIds, QueryWalksTheClassChain)
{
    k3d::_Device device;
    REF<RenderTargetLike> target(new RenderTargetLike(&device, "rt"));
    struct Case
    {
        uint64_t iid;
        bool answers;
    } const cases[] = {
        {0, true},
        {k3d::IID_RenderTarget, true},
        {k3d::IID_Surface, true},
        {k3d::IID_ResChain, true},
        {k3d::IID_ResInterface, true},
        {k3d::IID_ResInterface2, true},
        {k3d::IID_DepthStencilBuffer, false},
        {k3d::IID_LoopObject, false},
        {k3d::IID_SharedRes, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.iid);
        void* out = reinterpret_cast<void*>(1);
        const int before = Count(target);
        EXPECT_EQ(target->QueryInterface(c.iid, &out), c.answers ? 1 : 0);
        if (c.answers)
        {
            // Whichever id was asked for, the answer is the same base pointer. The cast makes the
            // comparison use that base's address.
            EXPECT_EQ(out, static_cast<VIUnknown*>(target.get()));
            EXPECT_EQ(Count(target), before + 1);
            // A successful query adds a reference for the caller. Giving it back here lets every
            // row start from the same count.
            target->Release();
        }
        else
        {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(Count(target), before);
        }
    }
    EXPECT_EQ(target->QueryInterface(k3d::IID_ResChain, nullptr), 0);
}

TEST(InterfaceIds, TheDeviceAnswersItsOwnIds)
{
    k3d::_Device device;
    for (uint64_t iid : {uint64_t(0), k3d::IID_ResInterface, k3d::IID_Enumerate})
    {
        void* out = nullptr;
        EXPECT_EQ(device.QueryInterface(iid, &out), 1);
        EXPECT_EQ(out, static_cast<VIUnknown*>(&device));
        // Pays back the reference the query added. The device lives on the stack, so its count
        // must stay balanced.
        device.Release();
    }
    void* out = &device;
    // Chain members answer this id, but the device does not, and it clears the pointer when it
    // refuses.
    EXPECT_EQ(device.QueryInterface(k3d::IID_ResInterface2, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(InterfaceIds, AnObjectInsideAnOuterObjectCountsAndAsksThere)
{
    k3d::_Device device;
    REF<Member> outer(new Member(&device, "outer"));
    // The outer object owns the inner one: it deletes it, nobody releases it.
    Member* inner = new Member(&device, "inner", nullptr, outer);
    // Taken after the inner object was created, so whatever that did to the outer count is already
    // included.
    const int outerCount = Count(outer);
    // The inner object's AddRef and Release act on the outer count and return it, so a reference
    // to either one keeps the outer object alive.
    EXPECT_EQ(inner->AddRef(), outerCount + 1);
    EXPECT_EQ(Count(outer), outerCount + 1);
    EXPECT_EQ(inner->Release(), outerCount);
    EXPECT_EQ(Count(outer), outerCount);

    // A class without ids answers what the outer object answers.
    CameraLike* camera = new CameraLike(outer);
    void* out = nullptr;
    EXPECT_EQ(camera->QueryInterface(k3d::IID_ResChain, &out), 1);
    EXPECT_EQ(out, static_cast<VIUnknown*>(outer.get()));
    // The query handed out the outer object and counted there, so the reference goes back to the
    // outer object and not to the camera.
    outer->Release();
    // Deleted directly, because a Release on the camera would lower the outer object's count
    // instead of ending the camera.
    delete camera;

    delete inner;

    // Without one it answers nothing, not even the null id.
    CameraLike* alone = new CameraLike();
    out = &device;
    EXPECT_EQ(alone->QueryInterface(0, &out), 0);
    EXPECT_EQ(out, nullptr);
    // With no outer object it keeps its own count, and this gives up the reference it was created
    // with. A result of 0 means it has destroyed itself, so no delete follows.
    EXPECT_EQ(alone->Release(), 0);
}

TEST(ResChain, ANullDeviceThrowsTheEngineException)
{
    // Both kinds are built on the chain member's base constructor, so they must fail with the same
    // message, code and place.
    for (bool loop : {false, true})
    {
        SCOPED_TRACE(loop ? "loop object" : "chain member");
        k3d::Exception* caught = nullptr;
        try
        {
            if (loop)
                new Loop(nullptr);
            else
                new Member(nullptr, "x");
        }
        catch (k3d::Exception* e)
        {
            // The engine throws a pointer to an exception on the heap, so the catcher has to
            // delete it, as the end of the loop does. The storage of the half-built object is
            // freed by the new expression itself.
            caught = e;
        }
        ASSERT_NE(caught, nullptr);
        EXPECT_STREQ(static_cast<const char*>(caught->m_strMessage), "ResChain要求一个合法的设备指针");
        // Cast to unsigned because the code has its top bit set and would be negative as a signed
        // number.
        EXPECT_EQ(static_cast<uint32_t>(caught->m_hrCode), 0x80070057u);
        EXPECT_STREQ(caught->m_szFile, "src/interface");
        EXPECT_EQ(caught->m_nLine, 30);
        EXPECT_STREQ(caught->m_szFunction, "k3d::ResChain::ResChain");
        delete caught;
    }
}
