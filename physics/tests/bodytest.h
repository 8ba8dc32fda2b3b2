#pragma once
// What the body and movement tests share: a screen with a window whose pages
// build bodies, the frames of the tree on the fake clock, the test items
// the body looks for around it (an event hub answering "getevtmgr", a user
// object, movement listeners, the frame driver), a pose that records what
// the body tells it, and the generated map in the physics manager's scene.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "body/testbody.h"
#include "frame_harness.h"
#include "ieventmgr.h"
#include "iobjposemgr.h"
#include "item.h"
#include "movcontrol/movcontrol.h"
#include "qfxnativeobjects.h"
#include "screen.h"
#include "scrivomembers.h"
#include "window.h"

namespace bodytest
{
template <class T> using Ref = script::VREFT<T>;

// The game's event hub as the body meets it: "getevtmgr" answers a handle
// of the hub, or, with plain set, a number that is no handle.
class TestEvtMgr : public Item, public IEventMgr
{
    LUMO_SCRIPT_CLASS(TestEvtMgr, "TestEvtMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(TestEvtMgr, Item)

public:
    TestEvtMgr() : handle(IID_IEventMgr, static_cast<IEventMgr*>(this)) {}
    bool FireEvent(GameEventRec* e) override;
    void Touch(void*) override {}
    void Clear() override { entries.clear(); }
    void AddListener(IObjPtrT<EventListener> listener, int kind) override
    {
        entries[kind].push_back(listener);
    }
    void Replay(EventListener*) override {}

    std::map<int, std::vector<IObjPtrT<EventListener>>> entries;
    qfx::NativeCallHandle handle;
    bool plain = false;
};

// The character's user-data object: "GetUserInterface" answers a handle.
class TestUser : public Item
{
    LUMO_SCRIPT_CLASS(TestUser, "TestUser", Item, Item)
    SCRIVO_MEMBER_TABLE(TestUser, Item)

public:
    TestUser() : handle(kUserInterfaceHandleType, &part) {}
    int part = 0;
    qfx::NativeCallHandle handle;
};

// A receiver of movement events: each one kept in the shared log as
// "name:code,bits".
class TestMovListener : public Item, public IPhysicsEventListener
{
    LUMO_SCRIPT_CLASS(TestMovListener, "TestMovListener", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override;
    void IPhyEvt_OnHit(const HitReport*) override {}
    void IPhyEvt_OnCollision(int code, int bits) override;
    void IPhyEvt_OnEnd() override {}

    static std::vector<std::string>& log();
    // Run after each event is logged (a test's hook).
    static std::function<void(TestMovListener&, int code)>& onEvent();
};

// Steps every registered body once: what the collision engine's step does
// around its own pass (remember, AdvSim, OnMove). The controllers are held
// for the step.
void StepBodies(float dt);

// The same once per frame of the tree, dt from the item's clock.
class TestPhysDriver : public Item
{
    LUMO_SCRIPT_CLASS(TestPhysDriver, "TestPhysDriver", Item, Item)

public:
    void OnUpdate(unsigned long) override;
    int64_t last = -1;
};

// A pose that keeps what it is told: "SetPos x,y,z", "SetYPR p,y,r",
// "SetWorldMatrix x,y,z" (the translation); GetWorldMatrix answers the
// matrix it was last given (identity at first), turned by the last SetYPR.
class RecordingPose : public IObjPoseMgr
{
public:
    RecordingPose();
    uint8_t SetUserFlag(uint8_t) override { return 0; }
    bool IsLocalStale() override { return false; }
    void SetYPR(const D3DXVECTOR3& a) override;
    D3DXVECTOR3* GetYPR(D3DXVECTOR3* out) override;
    bool SetQuat(const D3DXQUATERNION&) override { return false; }
    D3DXQUATERNION* GetQuat(D3DXQUATERNION* out) override { return out; }
    void SetPos(const D3DXVECTOR3& p) override;
    D3DXVECTOR3* GetPos(D3DXVECTOR3* out) override { return out; }
    void SetScale(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetScale(D3DXVECTOR3* out) override { return out; }
    void SetReservedA(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedA(D3DXVECTOR3* out) override { return out; }
    void SetReservedB(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedB(D3DXVECTOR3* out) override { return out; }
    bool SetLocalMatrix(const D3DXMATRIX&) override { return false; }
    D3DXMATRIX* GetLocalMatrix(D3DXMATRIX* out) override { return out; }
    void SetWorldMatrix(const D3DXMATRIX& m) override;
    D3DXMATRIX* GetWorldMatrix(D3DXMATRIX* out) override;
    void Attach(IObjPoseMgr*, IBeRefObject*, const char*, const D3DXMATRIX&) override {}
    IObjPoseMgr* GetParent(uint32_t, uint32_t) override { return nullptr; }
    int FindBone(const char*) override { return -1; }
    int SetBoneCtrl(int, int, int) override { return 0; }
    int GetBoneCtrl(int) override { return 0; }
    void SetBonePos(int, float, float, float) override {}
    void SetBoneRot(int, float, float, float) override {}
    D3DXMATRIX* GetBoneWorldMatrix(D3DXMATRIX* out, int, int) override { return GetWorldMatrix(out); }
    void ReservedC(uint32_t, uint32_t) override {}
    bool GetBoneMatrixAt(int, int, D3DXMATRIX*) override { return false; }
    void GetActionMatrices(uint32_t, std::vector<K3Matrix4>&) override {}
    void GetActionMatricesFrom(uint32_t, std::vector<K3Matrix4>&, const K3Matrix4&) override {}
    int GetAnimPosition() override { return 0; }
    float GetTimeScale() override { return 1.0f; }
    void ReservedD(uint32_t, uint32_t) override {}
    void ApplyToModel(uint32_t) override {}

    std::vector<std::string> calls;
    D3DXVECTOR3 ypr{0, 0, 0};
    D3DXMATRIX world;
    // The weak-reference target the body holds the pose by.
    IBeRefObject owner;
};

// A hub listener that keeps "number:a,b" of every event it receives.
class HubLog : public IBodyEventListener, public IBeRefObject
{
public:
    void OnHubEvent(int number, int32_t a, int32_t b, uintptr_t c) override;
    BodyEventRef ref();
    std::vector<std::string> seen;
    std::vector<uintptr_t> cs;
};

// A screen and a window under it, every message box answered, the frame
// harness on the fake clock (33 ms a frame), and the test classes
// registered.
class BodyTree : public testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Runs markup or gml in the window.
    void page(const char* text);
    // The first descendant of the window with that name.
    Item* item(const char* name);
    CTestBody* body(const char* name);
    void frames(int n) { harness->frames(n, 33); }

    Ref<Screen> screen;
    Ref<Window> window;
    std::unique_ptr<frameharness::FrameHarness> harness;
    std::vector<std::string> boxes;
};

// The generated map in the physics manager's scene, written by the fixture
// writer and loaded as a scene physics file; the scene keeps only what it
// held before once the map goes.
//   floor      y = 0 over x, z in [-30, 30]
//   wall       x = 5, z in [-4, 4], facing -x, up to 3
//   platform   y = 2 over x in [-24, -16], z in [-4, 4], no sides
//   ramps      30 and 70 degrees, rising along +x from the floor at
//              x = 10 and x = 20, z in [10, 14]
//   ceiling    y = 1 over x in [-8, -4], z in [10, 14], facing down
class GeneratedMap
{
public:
    GeneratedMap();
    ~GeneratedMap();
    GeneratedMap(const GeneratedMap&) = delete;
    GeneratedMap& operator=(const GeneratedMap&) = delete;

    static constexpr float kRamp30Start = 10;
    static constexpr float kRamp70Start = 20;

private:
    uint32_t m_keep = 0;
};

// Plain and levelled trace lines since the last clear that hold part.
int tracedCount(const std::string& part);
int levelledCount(unsigned level, const std::string& part);

inline void expectNearV(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

inline D3DXVECTOR3 position(const MoveState* s)
{
    return D3DXVECTOR3(s->pose._41, s->pose._42, s->pose._43);
}
} // namespace bodytest
