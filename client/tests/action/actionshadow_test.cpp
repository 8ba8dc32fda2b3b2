// A character's model in the world on the null device: fades step by step
// to their end and tell the body once, the circle shadow obeys the window's
// "_circleshadow", shadows lie flat or along a slope from a ground ray of a
// stand-in physics scene, the ground colour and area-change points come
// from a stand-in ground texture, footprints follow the current area of a
// real game map in a display map, and the stall model stands behind the
// player. The partners are test items answering the interfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actionfixture.h"
#include "effectmanagerinterface.h"
#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "interface/game/gamingroleinfo.h"
#include "playerbody.h"
#include "gamelib/texturecolor/mapctexture.h"
#include "iobjposemgr.h"
#include "lm3dfmodel.h"
#include "lm3dmodelfiles.h"
#include "posbody.h"
#include "sceneinterface.h"
#include "scriptvalue.h"
#include "textureinfointerface.h"
#include "window.h"

namespace
{
using actionfixture::ActionTree;

// The ground texture: a texel record by x (area value, colour, scene
// effect), the same record on each side of x = 10.
class TestGround : public Item, public TextureInfoInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == TextureInfoInterface::kId)
        {
            *out = static_cast<TextureInfoInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    TextureInfo* GetTextureInfo(const K3Vector3& position) override
    {
        ++reads;
        record = position.x < 10 ? left : right;
        return &record;
    }
    TextureInfo left{0xFF204080u, 0, 0, 0, 0};
    TextureInfo right{0xFF204080u, 0, 0, 0, 0};
    TextureInfo record{};
    int reads = 0;
};

// Keeps the calls it gets as "name(args)".
class Recorder : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        for (const char* name : {"chgArea", "SceneInfo", "CastRay"})
            if (id == script::ScrivoObject::hascord(name, -1))
                return Record(name, args);
        return Item::script_callfunc(id, args, extra);
    }
    virtual script::CFUNRESULT Record(const char* name, const script::Argument& args)
    {
        std::string text = std::string(name) + "(";
        for (int i = 0; i < args.size(); ++i)
            text += (i ? "," : "") + actionfixture::textOf(VREF(args[i]));
        calls.push_back(text + ")");
        return script::CFUN_OK;
    }
    std::vector<std::string> calls;
};

// The physics scene's ray: the ground at height 1 with the given normal;
// a miss when there is no ground.
class TestPhysics : public Recorder
{
public:
    script::CFUNRESULT Record(const char* name, const script::Argument& args) override
    {
        if (std::string(name) != "CastRay" || args.size() < 8 || !ground)
            return script::CFUN_ERR;
        const float y = float(VREF(args[1])->to_double());
        if (auto* distance = dynamic_cast<script::Vector3Object*>(args[6]))
            distance->set(0, y - 1.0f);
        if (auto* n = dynamic_cast<script::Vector3Object*>(args[7]))
            for (int i = 0; i < 3; ++i)
                n->set(i, normal[i]);
        ++rays;
        return script::CFUN_OK;
    }
    bool ground = true;
    float normal[3] = {0, 1, 0};
    int rays = 0;
};

class AlphaPartners : public EffectManagerInterface, public RoleInfoInterface
{
public:
    bool SetEnvironment(int) override { return true; }
    bool SetPosmgr(Item*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    const char* CreateEff(int, int, int, const D3DXVECTOR3*, const D3DXVECTOR3*, float, float, float) override
    {
        return "";
    }
    void CreateEffById(int, const D3DXVECTOR3*, const D3DXVECTOR3*) override {}
    void CreateAttackedEff(int, uint8_t, uint8_t, uint8_t, const D3DXVECTOR3*, const D3DXVECTOR3*, uint8_t,
                           int) override
    {
    }
    void CreateFlyEndEff(int, const D3DXVECTOR3*, const D3DXVECTOR3*) override {}
    bool DelEff(int, int) override { return true; }
    void SetTDAnger(int) override {}
    void SetMonsterAnger(int) override {}
    void SetMonsterEye(int, int) override {}
    void DoNothing(int, int, int) override {}
    void PrepareChangeWeapon() override {}
    void SetAreaCode(int) override {}
    void SetAlpha(float alpha) override { alphas.push_back(alpha); }
    void SetBladeOn(int) override {}
    std::vector<float> alphas;
};

// The footprint manager: the footprints asked for.
class Footprints : public SceneInterface
{
public:
    void CreateFootPrint(const D3DXQUATERNION& rotation, D3DXMATRIX& foot, int, int roleId) override
    {
        placed.push_back({rotation, foot, roleId});
    }
    struct Placed
    {
        D3DXQUATERNION rotation;
        D3DXMATRIX foot;
        int roleId;
    };
    std::vector<Placed> placed;
};

// The model pose: every bone stands at the translation it is given.
class BonePose : public Item, public IObjPoseMgr
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == IID_IObjPoseMgr)
        {
            *out = static_cast<IObjPoseMgr*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    uint8_t SetUserFlag(uint8_t) override { return 0; }
    bool IsLocalStale() override { return false; }
    void SetYPR(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetYPR(D3DXVECTOR3* out) override { return out; }
    bool SetQuat(const D3DXQUATERNION&) override { return false; }
    D3DXQUATERNION* GetQuat(D3DXQUATERNION* out) override { return out; }
    void SetPos(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetPos(D3DXVECTOR3* out) override { return out; }
    void SetScale(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetScale(D3DXVECTOR3* out) override { return out; }
    void SetReservedA(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedA(D3DXVECTOR3* out) override { return out; }
    void SetReservedB(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedB(D3DXVECTOR3* out) override { return out; }
    bool SetLocalMatrix(const D3DXMATRIX&) override { return false; }
    D3DXMATRIX* GetLocalMatrix(D3DXMATRIX* out) override { return out; }
    void SetWorldMatrix(const D3DXMATRIX&) override {}
    D3DXMATRIX* GetWorldMatrix(D3DXMATRIX* out) override { return out; }
    void Attach(IObjPoseMgr*, IBeRefObject*, const char*, const D3DXMATRIX&) override {}
    IObjPoseMgr* GetParent(uint32_t, uint32_t) override { return nullptr; }
    int FindBone(const char*) override { return -1; }
    int SetBoneCtrl(int, int, int) override { return 0; }
    int GetBoneCtrl(int) override { return 0; }
    void SetBonePos(int, float, float, float) override {}
    void SetBoneRot(int, float, float, float) override {}
    D3DXMATRIX* GetBoneWorldMatrix(D3DXMATRIX* out, int bone, int) override
    {
        bones.push_back(bone);
        D3DXMatrixTranslation(out, at.x, at.y, at.z);
        return out;
    }
    void ReservedC(uint32_t, uint32_t) override {}
    bool GetBoneMatrixAt(int, int, D3DXMATRIX*) override { return false; }
    void GetActionMatrices(uint32_t, std::vector<K3Matrix4>&) override {}
    void GetActionMatricesFrom(uint32_t, std::vector<K3Matrix4>&, const K3Matrix4&) override {}
    int GetAnimPosition() override { return 0; }
    float GetTimeScale() override { return 1.0f; }
    void ReservedD(uint32_t, uint32_t) override {}
    void ApplyToModel(uint32_t) override {}

    D3DXVECTOR3 at{0, 0, 0};
    std::vector<int> bones;
};

class ActionWorld : public ActionTree
{
protected:
    void SetUp() override
    {
        ActionTree::SetUp();
        clock = std::make_unique<actionfixture::FakeClock>(100000);
    }
    void TearDown() override
    {
        clock.reset();
        ActionTree::TearDown();
    }
    // A character whose model counts as built (the shadows need it).
    Character shown(int objectType = 1, const char* script = nullptr)
    {
        Character c = character(objectType, script);
        c.action->m_nShown = 1;
        return c;
    }
    template <class T> T* under(Item* owner, const char* name)
    {
        T* item = new T();
        item->setName(name);
        item->setParent(owner, nullptr);
        item->OnCreat();
        return item;
    }
    static void setWindowVar(Item* item, const char* name, long value)
    {
        item->getWindow()->setVar(name, script::VREF(new script::LongObject(value)).get());
    }
    std::unique_ptr<actionfixture::FakeClock> clock;
};

TEST_F(ActionWorld, AFadeFromOneToZeroStepsATenthPerUpdateAndEndsOnce)
{
    Character c = shown(1, "var faded = 0; function OnFadeOver() { faded = faded + 1; }");
    AlphaPartners partners;
    c.action->m_pEffMgr = &partners;
    c.action->m_pRoleInfo = &partners;
    ASSERT_FLOAT_EQ(c.action->GetAlpha(), 1.0f);
    EXPECT_EQ(c.action->FadeTo(0.0f, 1000), 1);
    for (int i = 1; i <= 10; ++i)
    {
        c.action->UpdateFade(100);
        EXPECT_NEAR(c.action->GetAlpha(), 1.0f - 0.1f * float(i), 1e-5) << "update " << i;
        EXPECT_EQ(c.body->getOwnVar("faded")->to_long(), i == 10 ? 1 : 0) << "update " << i;
        if (i == 5)
        {
            // The same target with a new duration changes nothing.
            c.action->FadeTo(0.0f, 5000);
            EXPECT_EQ(c.action->m_nFadeLeft, 500);
        }
    }
    c.action->UpdateFade(100);
    EXPECT_EQ(c.body->getOwnVar("faded")->to_long(), 1) << "told once";
    EXPECT_EQ(c.action->m_nAlphaByte, 0);
    ASSERT_EQ(partners.alphas.size(), 20u) << "the effects and the role information, each update";
    EXPECT_FLOAT_EQ(partners.alphas.back(), 0.0f);

    // Duration 0: at once; a target outside 0..1 is held to it.
    c.action->FadeTo(2.0f, 0);
    EXPECT_FLOAT_EQ(c.action->GetAlpha(), 1.0f);
    EXPECT_EQ(c.action->m_nAlphaByte, 255);
    c.action->FadeTo(0.5f, 0);
    EXPECT_FLOAT_EQ(c.action->GetAlpha(), 0.5f);
    EXPECT_EQ(c.action->m_nAlphaByte, 127);
}

// The panel above the character, counting what the model tells it.
class CountingRoleInfo : public GamingRoleInfo
{
public:
    void SetAlpha(float alpha) override
    {
        ++calls;
        GamingRoleInfo::SetAlpha(alpha);
    }
    int calls = 0;
};

TEST_F(ActionWorld, TheRoleInformationHearsTheAlphaUntilItIsDeleted)
{
    Character c = shown(1);
    CountingRoleInfo* panel = under<CountingRoleInfo>(c.body, "roleinfo");
    script::VREFT<CountingRoleInfo> keep(panel);
    ASSERT_FALSE(
        c.action->fun("SetRoleInfo", script::ARGS(static_cast<script::ScriptObject*>(panel))).isError());
    ASSERT_EQ(c.action->m_pRoleInfo, static_cast<RoleInfoInterface*>(panel));
    c.action->ApplyAlpha(0.05f);
    EXPECT_EQ(panel->calls, 1);
    EXPECT_EQ(panel->getOwnVar("_alphashow")->to_long(), 0);
    // Deleted (still held here): the model tells it nothing more.
    panel->del();
    c.action->ApplyAlpha(0.5f);
    EXPECT_EQ(panel->calls, 1);
    // Not a panel: none is kept.
    script::VREFT<Item> plain(under<Item>(c.body, "plain"));
    ASSERT_FALSE(c.action->fun("SetRoleInfo", script::ARGS(static_cast<script::ScriptObject*>(plain.get())))
                     .isError());
    EXPECT_EQ(c.action->m_pRoleInfo, nullptr);
}

TEST_F(ActionWorld, TheCircleShadowStaysHiddenAndKeepsItsAlphaWhileTheWindowSaysNo)
{
    Character c = shown();
    setWindowVar(c.action, "_circleshadow", 0);
    c.action->AddShadow(-1, "circle.k3f", 1);
    c.action->AddShadow(-1, "foot.k3f", 2);
    c.action->AddShadow(-1, "", 2); // no file: no shadow
    ASSERT_EQ(c.action->m_shadows.size(), 2u);
    LM3D_FModel* circle = c.action->m_shadows[0].model.get();
    LM3D_FModel* foot = c.action->m_shadows[1].model.get();
    EXPECT_FALSE(circle->isVisible());
    EXPECT_TRUE(foot->isVisible());
    EXPECT_EQ(circle->get_GroupType(), 8u);

    c.action->SwitchShadows(1, 1);
    EXPECT_FALSE(circle->isVisible()) << "no change while _circleshadow is 0";
    c.action->SwitchShadows(1, 0);
    EXPECT_FALSE(circle->isVisible()) << "kind 0 goes on as kind 2 only";
    c.action->ApplyAlpha(0.25f);
    EXPECT_FLOAT_EQ(circle->get_CustomColorValue()[3], 1.0f) << "it keeps its alpha";
    EXPECT_FLOAT_EQ(foot->get_CustomColorValue()[3], 0.25f);

    // Allowed: the switch turns it on, and its alpha follows.
    setWindowVar(c.action, "_circleshadow", 1);
    c.action->SwitchShadows(1, 1);
    EXPECT_TRUE(circle->isVisible());
    EXPECT_EQ(c.action->m_bCircleShadow, 1);
    c.action->ApplyAlpha(0.75f);
    EXPECT_FLOAT_EQ(circle->get_CustomColorValue()[3], 0.75f);

    c.action->ScaleShadows(2, 1, 2, 2);
    EXPECT_FLOAT_EQ(foot->get_Scale().x, 2.0f);
    EXPECT_FLOAT_EQ(circle->get_Scale().x, 1.0f) << "another kind";
    c.action->ClearShadows(2);
    ASSERT_EQ(c.action->m_shadows.size(), 1u);
    EXPECT_GT(foot->getDelTime(), 0) << "deleted a moment later";
    EXPECT_EQ(c.action->m_shadows[0].kind, 1);
}

TEST_F(ActionWorld, AShadowLiesFlatOnLevelGroundAndAlongASteepSlope)
{
    Character c = shown();
    TestPhysics* physics = under<TestPhysics>(parent.get(), "physics");
    c.action->m_pPhyMgr = physics;
    c.action->AddShadow(-1, "foot.k3f", 2);
    LM3D_FModel* shadow = c.action->m_shadows[0].model.get();
    shadow->set_Scale(K3Vector3(2, 2, 2));

    const float deg = float(M_PI) / 180.0f;
    struct Case
    {
        const char* name;
        float slopeDeg;
        bool tilted;
    } cases[] = {{"flat", 0, false}, {"gentle, 8 degrees", 8, false}, {"steep, 20 degrees", 20, true}};
    float x = 0;
    for (const Case& k : cases)
    {
        physics->normal[0] = std::sin(k.slopeDeg * deg);
        physics->normal[1] = std::cos(k.slopeDeg * deg);
        physics->normal[2] = 0;
        x += 1; // a new place each time: an unmoved shadow is left alone
        const K3Vector3 at(x, 5, 3);
        c.action->UpdateShadows(0, &at);
        const K3Matrix4& m = shadow->get_Matrix();
        EXPECT_NEAR(m._41, x, 1e-5) << k.name;
        EXPECT_NEAR(m._42, 1.03f, 1e-5) << k.name << ": on the hit, raised 0.03";
        EXPECT_NEAR(m._43, 3, 1e-5) << k.name;
        // The shadow's up row: the ground normal when tilted, else up.
        const float up[3] = {m._21 / 2, m._22 / 2, m._23 / 2};
        const float want[3] = {k.tilted ? physics->normal[0] : 0, k.tilted ? physics->normal[1] : 1, 0};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(up[i], want[i], 1e-4) << k.name << " " << i;
        EXPECT_TRUE(shadow->isVisible()) << k.name;
    }
    const int rays = physics->rays;
    const K3Vector3 same(x, 5, 3);
    c.action->UpdateShadows(0, &same);
    EXPECT_EQ(physics->rays, rays) << "unmoved: no ray";

    physics->ground = false;
    const K3Vector3 away(x + 5, 5, 3);
    c.action->UpdateShadows(0, &away);
    EXPECT_FALSE(shadow->isVisible()) << "no ground under it";
    c.action->m_pPhyMgr = nullptr;
    EXPECT_EQ(c.action->CastGroundRay(away, nullptr, nullptr), 0);
}

TEST_F(ActionWorld, AnAreaChangePointIsReportedOncePerStepOntoIt)
{
    parent->setGroup(1);
    Recorder* logic = under<Recorder>(parent.get(), "logic");
    parent->setVar("_LogicMap", logic);
    Character c = shown();
    Recorder* self = under<Recorder>(c.body, "selfcharacter");
    TestGround* ground = under<TestGround>(parent.get(), "ground");
    c.action->m_pGroundTexture = ground;
    ground->left = TextureInfo{0xFF102030u, 0, 0, 0, 0};
    ground->right = TextureInfo{0x00405060u, 0x35, 0, 0, 7}; // point 3, scene effect 7

    struct Step
    {
        float x;
        size_t reports;  // chgArea calls so far
        int32_t area;    // the ground flag afterwards
    } steps[] = {
        {12, 1, 0x35}, // onto the point
        {13, 1, 0x35}, // still on it: not again
        {14, 1, 0x35},
        {2, 1, 0},     // off
        {12.5f, 2, 0x35}, // on again
    };
    for (const Step& s : steps)
    {
        c.action->OnGroundPos(s.x, 0, 0);
        EXPECT_EQ(logic->calls.size(), s.reports) << s.x;
        EXPECT_EQ(c.action->GetGroundFlag(), s.area) << s.x;
    }
    ASSERT_FALSE(logic->calls.empty());
    EXPECT_EQ(logic->calls[0], "chgArea(3)");
    // The scene effect is told when it starts and when it ends.
    EXPECT_EQ(self->calls, (std::vector<std::string>{"SceneInfo(7)", "SceneInfo(0)", "SceneInfo(7)"}));

    // A small move is not looked at.
    const int reads = ground->reads;
    c.action->OnGroundPos(12.6f, 0, 0);
    EXPECT_EQ(ground->reads, reads);
}

TEST_F(ActionWorld, TheGroundColourTintsTheModelUnlessLockedOrFixed)
{
    Character c = shown();
    TestGround* ground = under<TestGround>(parent.get(), "ground");
    ground->left = ground->right = TextureInfo{0x00336699u, 0, 0, 0, 0};

    // Without a ground texture: white, with the model's alpha.
    c.action->ApplyAlpha(0.5f);
    c.action->OnGroundPos(1, 0, 0);
    EXPECT_EQ(c.action->get_CustomColor() & 0x00FFFFFFu, 0x00FFFFFFu);
    const float alpha = c.action->GetAlpha();

    c.action->m_pGroundTexture = ground;
    c.action->OnGroundPos(3, 0, 0);
    EXPECT_EQ(uint32_t(c.action->m_nGroundColour), 0xFF336699u) << "its alpha forced to 255";
    const float* rgba = c.action->get_CustomColorValue();
    EXPECT_NEAR(rgba[0], 0x33 / 255.0f, 1e-6);
    EXPECT_NEAR(rgba[1], 0x66 / 255.0f, 1e-6);
    EXPECT_NEAR(rgba[2], 0x99 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(rgba[3], alpha) << "the alpha stays";

    c.action->m_nFixedColour = int32_t(0xFF00FF00u);
    c.action->OnGroundPos(5, 0, 0);
    EXPECT_FLOAT_EQ(c.action->get_CustomColorValue()[1], 1.0f) << "the fixed colour wins";
    c.action->m_nFixedColour = 0;
    c.action->m_nColourLocked = 1;
    c.action->OnGroundPos(7, 0, 0);
    EXPECT_FLOAT_EQ(c.action->get_CustomColorValue()[1], 1.0f) << "locked: unchanged";
}

TEST_F(ActionWorld, TheStallStandsHalfBehindThePlayerAndHidden)
{
    for (int type : {3, 1})
    {
        Character c = shown(type);
        script::VREFT<LM3D_FModel> stall(new LM3D_FModel());
        stall->setParent(c.body, nullptr);
        stall->OnCreat();
        c.action->setVar("_StallModel", stall.get());
        c.action->set_Pos(K3Vector3(4, 1, 6));
        c.action->AddStallModel("stall.k3f");
        if (type != 1)
        {
            EXPECT_EQ(c.action->m_pStallModel.get(), nullptr) << "only a player has a stall";
            continue;
        }
        ASSERT_EQ(c.action->m_pStallModel.get(), stall.get());
        EXPECT_FALSE(stall->isVisible());
        EXPECT_EQ(stall->get_GroupType(), 1u);
        const K3Vector3 at = stall->get_Pos();
        EXPECT_NEAR(at.x, 4.0f, 1e-5);
        EXPECT_NEAR(at.y, 1.0f, 1e-5);
        EXPECT_NEAR(at.z, 5.5f, 1e-5) << "0.5 behind a model facing +z";
        c.action->AddStallModel("other.k3f");
        EXPECT_EQ(c.action->m_pStallModel.get(), stall.get()) << "one stall";

        // Shown through the script: beside the model at the stall distance,
        // turned by the model's yaw plus 0.8.
        c.action->m_fStallDistance = 2.0f;
        EXPECT_FALSE(call(c.action, "SetStallVisible", script::ARGS(1L)).isError());
        EXPECT_TRUE(stall->isVisible());
        const K3Vector3 beside = stall->get_Pos();
        EXPECT_NEAR(beside.x, 4.0f - 2.0f * std::cos(0.8f), 1e-4);
        EXPECT_NEAR(beside.y, 1.0f, 1e-4);
        EXPECT_NEAR(beside.z, 6.0f - 2.0f * std::sin(0.8f), 1e-4);
        EXPECT_FALSE(call(c.action, "SetStallVisible", script::ARGS(0L)).isError());
        EXPECT_FALSE(stall->isVisible());
    }
}

TEST_F(ActionWorld, ShadowTypeOneLeavesTheAttachmentsAndTwoTakesThem)
{
    Character c = shown();
    script::VREFT<LM3D_FModel> weapon(new LM3D_FModel());
    weapon->setParent(c.action, nullptr);
    weapon->OnCreat();
    weapon->set_GroupType(1);
    c.action->m_aSubModels[0] = weapon.get();
    struct Case
    {
        long type;
        uint32_t body, attachment;
    } cases[] = {{1, 17, 1}, {2, 17, 17}, {0, 1, 1}, {1, 17, 1}};
    for (const Case& k : cases)
    {
        EXPECT_FALSE(call(c.action, "SetShadowType", script::ARGS(k.type)).isError());
        EXPECT_EQ(c.action->get_GroupType(), k.body) << k.type;
        EXPECT_EQ(weapon->get_GroupType(), k.attachment) << k.type;
        EXPECT_EQ(c.action->m_nShadowType, k.type);
    }
    actionfixture::clearTraces();
    EXPECT_TRUE(call(c.action, "SetShadowType").isError());
    EXPECT_FALSE(actionfixture::tracesWith("设置人物投影信息 参数错误").empty());
    c.action->m_aSubModels[0] = nullptr;
}
TEST_F(ActionWorld, AFootprintAtHalfAFortyFrameActFiresOncePastFrame20AndAgainAfterARestart)
{
    Character c = built(1);
    ASSERT_TRUE(c.action->HasModel());
    Footprints prints;
    c.action->m_pFootPrintMgr = &prints;
    c.action->set_Pos(K3Vector3(2, 0, 3));
    xref<TBDATA::CDBRow> stand = actionfixture::row(actionfixture::kUserDb, "statedef", 1);
    c.action->InitFootPrints(stand.get());
    ASSERT_EQ(c.action->m_footPrints.size(), 1u);
    EXPECT_EQ(c.action->m_footPrints[0]->bone, "lower");
    EXPECT_FLOAT_EQ(c.action->m_footPrints[0]->time, 0.5f);

    struct Frame
    {
        int32_t position;
        size_t placed;
    } frames[] = {{5, 0}, {19, 0}, {20, 1}, {25, 1}, {39, 1}, {1, 1}, {10, 1}, {21, 2}, {30, 2}};
    for (const Frame& f : frames)
    {
        c.action->FootPrintCheck(f.position, actionfixture::kStandLength);
        EXPECT_EQ(prints.placed.size(), f.placed) << "frame " << f.position;
    }
    ASSERT_FALSE(prints.placed.empty());
    EXPECT_EQ(prints.placed[0].roleId, 1);
    // Without a ground texture the footprint keeps the foot's own place on
    // the model, in the world, and no rotation.
    EXPECT_NEAR(prints.placed[0].foot._41, 2.0f, 1e-4);
    EXPECT_NEAR(prints.placed[0].foot._43, 3.0f, 1e-4);
    EXPECT_EQ(prints.placed[0].rotation.w, 0.0f);

    // A state without footprints empties the list; then nothing fires.
    c.action->InitFootPrints(actionfixture::row(actionfixture::kUserDb, "statedef", 2).get());
    EXPECT_TRUE(c.action->m_footPrints.empty());
    c.action->FootPrintCheck(30, actionfixture::kStandLength);
    EXPECT_EQ(prints.placed.size(), 2u);
    c.action->m_pFootPrintMgr = nullptr;
}
} // namespace

TEST_F(ActionWorld, WithoutAPositionTheShadowsFollowTheBodyAndTheBonesOfThePose)
{
    Character c = shown();
    TestPhysics* physics = under<TestPhysics>(parent.get(), "physics");
    c.action->m_pPhyMgr = physics;
    c.action->AddShadow(-1, "body.k3f", 2);
    c.action->AddShadow(1, "foot.k3f", 3);
    ASSERT_EQ(c.action->m_shadows.size(), 2u);
    LM3D_FModel* onBody = c.action->m_shadows[0].model.get();
    LM3D_FModel* onBone = c.action->m_shadows[1].model.get();
    auto where = [](LM3D_FModel* m) { return K3Vector3(m->get_Matrix()._41, m->get_Matrix()._42, m->get_Matrix()._43); };
    auto expectAt = [&](LM3D_FModel* m, float x, float y, float z, const char* what)
    {
        const K3Vector3 p = where(m);
        EXPECT_NEAR(p.x, x, 1e-5) << what;
        EXPECT_NEAR(p.y, y, 1e-5) << what;
        EXPECT_NEAR(p.z, z, 1e-5) << what;
    };

    // Neither the body nor the pose yet: nothing is laid.
    c.action->UpdateShadows(0, nullptr);
    EXPECT_EQ(physics->rays, 0);

    auto* body = under<postest::PosTestBody>(c.body, "PhyBody");
    body->pos = D3DXVECTOR3(3, 2, 4);
    // The body alone: its shadow under the body; the bone's waits for the pose.
    c.action->UpdateShadows(0, nullptr);
    expectAt(onBody, 3, 1.03f, 4, "under the body, on the ground at 1");
    EXPECT_EQ(physics->rays, 1);

    auto* pose = under<BonePose>(c.body, "ModelPose");
    pose->at = D3DXVECTOR3(5, 9, 6);
    body->pos = D3DXVECTOR3(3.5f, 2, 4);
    c.action->UpdateShadows(0, nullptr);
    expectAt(onBody, 3.5f, 1.03f, 4, "the body moved");
    // The bone's place across, the body's height: the ray starts there.
    expectAt(onBone, 5, 1.03f, 6, "under the bone");
    ASSERT_FALSE(pose->bones.empty());
    EXPECT_EQ(pose->bones.back(), 1);

    // Only the kind asked for moves.
    body->pos = D3DXVECTOR3(7, 2, 8);
    pose->at = D3DXVECTOR3(-1, 9, -2);
    c.action->UpdateShadows(3, nullptr);
    expectAt(onBody, 3.5f, 1.03f, 4, "kind 2 left");
    expectAt(onBone, -1, 1.03f, -2, "kind 3 moved");

    // A body deleted meanwhile is asked for again, not reached.
    body->del();
    pose->at = D3DXVECTOR3(10, 9, 10);
    const int rays = physics->rays;
    c.action->UpdateShadows(0, nullptr);
    EXPECT_EQ(physics->rays, rays);
    expectAt(onBone, -1, 1.03f, -2, "no body: the bone's shadow stays");
}

TEST_F(ActionWorld, TheGroundMethodsCalledAsMethods)
{
    Character c = shown();
    TestGround* ground = under<TestGround>(parent.get(), "ground");
    ground->left = ground->right = TextureInfo{0x00336699u, 0, 0, 0, 0};
    c.action->m_pGroundTexture = ground;
    auto green = [&] { return c.action->get_CustomColorValue()[1]; };
    c.action->OnGroundPos(3, 0, 0);
    ASSERT_NEAR(green(), 0x66 / 255.0f, 1e-6);

    // A fixed colour shows at once, where the model stands, though it has
    // not moved since the last ground reading.
    c.action->set_Pos(K3Vector3(3, 0, 0));
    c.action->get_WorldMatrix();
    ASSERT_EQ(call(c.action, "SetCustomColorEx", script::ARGS(long(0xFF00FF00u))).isError(), false);
    EXPECT_FLOAT_EQ(green(), 1.0f) << "the fixed colour now";
    EXPECT_TRUE(call(c.action, "SetCustomColorEx").isError()) << "no colour";
    ASSERT_FALSE(call(c.action, "SetCustomColorEx", script::ARGS(0L)).isError());
    EXPECT_NEAR(green(), 0x66 / 255.0f, 1e-6) << "0: the ground's again";

    // Locked: the ground's change under the model leaves the colour; unlocked,
    // the ground's colour comes back at once.
    ASSERT_FALSE(call(c.action, "SetDeadPick", script::ARGS(1L)).isError());
    ground->left = ground->right = TextureInfo{0x00FF0000u, 0, 0, 0, 0};
    c.action->OnGroundPos(5, 0, 0);
    EXPECT_NEAR(green(), 0x66 / 255.0f, 1e-6) << "locked";
    ASSERT_FALSE(call(c.action, "SetDeadPick", script::ARGS(0L)).isError());
    EXPECT_FLOAT_EQ(c.action->get_CustomColorValue()[0], 1.0f) << "unlocked: the red ground";
    EXPECT_FLOAT_EQ(green(), 0.0f);
    EXPECT_TRUE(call(c.action, "SetDeadPick").isError());

    // "ResetData" forgets the last reading: a small step is read again.
    ground->left = ground->right = TextureInfo{0x00336699u, 0, 0, 0, 7};
    int reads = ground->reads;
    c.action->OnGroundPos(5.1f, 0, 0);
    EXPECT_EQ(ground->reads, reads) << "within 0.5: ignored";
    ASSERT_FALSE(call(c.action, "ResetData").isError());
    c.action->OnGroundPos(5.1f, 0, 0);
    EXPECT_EQ(ground->reads, reads + 1);
    EXPECT_EQ(c.action->m_nSceneEffect, 7);
    ASSERT_FALSE(call(c.action, "ResetData").isError());
    EXPECT_EQ(c.action->m_nSceneEffect, 0) << "the scene effect forgotten";

    // "setGroundTexture" takes a map colour texture only; anything else
    // clears the ground texture.
    auto* tex = under<MapCTexture>(parent.get(), "TextrueInfo");
    script::ARGS withTex;
    withTex.add(static_cast<script::ScriptObject*>(tex));
    EXPECT_FALSE(call(c.action, "setGroundTexture", withTex).isError());
    EXPECT_EQ(c.action->m_pGroundTexture.get(), tex);
    script::ARGS withItem;
    withItem.add(static_cast<script::ScriptObject*>(ground));
    EXPECT_TRUE(call(c.action, "setGroundTexture", withItem).isError());
    EXPECT_EQ(c.action->m_pGroundTexture.get(), nullptr);
    EXPECT_TRUE(call(c.action, "setGroundTexture").isError());
    EXPECT_FALSE(actionfixture::tracesWith("MapCTexture设置地图阴影信息 参数错误").empty());

    // "OnEnterArea" looks the area's scene up anew; "MapSceneDel" lets go.
    TestPhysics* physics = under<TestPhysics>(parent.get(), "physics");
    c.action->m_pPhyMgr = physics;
    EXPECT_FALSE(call(c.action, "MapSceneDel").isError());
    EXPECT_EQ(c.action->m_pPhyMgr.get(), nullptr);
    c.action->m_pPhyMgr = physics;
    EXPECT_FALSE(call(c.action, "OnEnterArea", script::ARGS(9L)).isError());
    EXPECT_EQ(c.action->m_pPhyMgr.get(), nullptr) << "area 9 has no row: no physics scene";
    EXPECT_TRUE(call(c.action, "OnEnterArea").isError());
}

TEST_F(ActionWorld, TheAttachmentsFadeWithTheBodyAndKeepTheirTint)
{
    Character c = built(4);
    ASSERT_TRUE(c.action->HasModel());
    auto* weapon = dynamic_cast<LM3D_RenderAble*>(c.action->GetSubModel(0));
    ASSERT_NE(weapon, nullptr);
    weapon->set_CustomColor(0xFF336699u);
    EXPECT_EQ(c.action->FadeTo(0.0f, 1000), 1);
    c.action->UpdateFade(500);
    EXPECT_NEAR(weapon->get_CustomColorValue()[3], 0.5f, 1e-5) << "half way, with the body";
    EXPECT_NEAR(weapon->get_CustomColorValue()[1], 0x66 / 255.0f, 1e-6) << "its colour kept";
    c.action->UpdateFade(500);
    EXPECT_FLOAT_EQ(weapon->get_CustomColorValue()[3], 0.0f);
    c.action->FadeTo(1.0f, 0);
    EXPECT_FLOAT_EQ(weapon->get_CustomColorValue()[3], 1.0f) << "at once with duration 0";
}

namespace
{
// The scene physics a map scene loads ("Physics"): the ground at height 1.
class ScenePhysics : public Item
{
    LUMO_SCRIPT_CLASS(ScenePhysics, "KscTestActionScenePhysics", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::ScrivoObject::hascord("CastRay", -1))
            return Item::script_callfunc(id, args, extra);
        if (args.size() < 8)
            return script::CFUN_ERR;
        if (auto* distance = dynamic_cast<script::Vector3Object*>(args[6]))
            distance->set(0, float(VREF(args[1])->to_double()) - 1.0f);
        ++rays;
        return script::CFUN_OK;
    }
    int rays = 0;
};

// The player's body: "GetAreaID" answers its area.
class AreaBody : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::ScrivoObject::hascord("GetAreaID", -1))
            return script::CFUNRESULT(VREF(new script::LongObject(area)));
        return Item::script_callfunc(id, args, extra);
    }
    long area = 2;
};

class ActionMapScene : public ActionWorld
{
protected:
    static void SetUpTestSuite()
    {
        ActionWorld::SetUpTestSuite();
        // Before any tree: a prototype made under a screen would keep it.
        script::ScrivoObject::addClass("Physics", new ScenePhysics());
    }
    void TearDown() override
    {
        ksaction::SetPlayerBody(nullptr);
        ActionWorld::TearDown();
    }
};
} // namespace

TEST_F(ActionMapScene, TheAreasMapSceneGivesThePhysicsTheShadowsAreLaidOn)
{
    parent->setGroup(1);
    auto* scene = new MapScene();
    scene->setName("scene2");
    scene->setParent(parent.get(), nullptr);
    scene->LoadPhy("scene2.xml", K3Vector3(0, 0, 0), 0, 0);
    auto* physics = dynamic_cast<ScenePhysics*>(scene->GetPhyMgr());
    ASSERT_NE(physics, nullptr);

    Character c = shown();
    EXPECT_EQ(c.action->SetPhysScene(2), physics);
    EXPECT_EQ(c.action->m_pPhyMgr.get(), physics);
    c.action->AddShadow(-1, "foot.k3f", 2);
    const K3Vector3 at(4, 3, 5);
    c.action->UpdateShadows(0, &at);
    EXPECT_EQ(physics->rays, 1);
    EXPECT_NEAR(c.action->m_shadows[0].model->get_Matrix()._42, 1.03f, 1e-5) << "on the scene's ground";

    // An area without a row, or one whose scene is not in the group: none.
    EXPECT_EQ(c.action->SetPhysScene(9), nullptr);
    EXPECT_EQ(c.action->m_pPhyMgr.get(), nullptr);
    scene->setName("elsewhere");
    EXPECT_EQ(c.action->SetPhysScene(2), nullptr);
    scene->setName("scene2");

    // Area 0: the player's body says which; without a body nothing changes.
    c.action->m_pPhyMgr = nullptr;
    EXPECT_EQ(c.action->SetPhysScene(0), nullptr);
    auto* player = under<AreaBody>(parent.get(), "player");
    ksaction::SetPlayerBody(player);
    EXPECT_EQ(c.action->SetPhysScene(0), physics) << "the player's area 2";
    // The same through the script methods.
    EXPECT_FALSE(call(c.action, "MapSceneDel").isError());
    EXPECT_EQ(c.action->m_pPhyMgr.get(), nullptr);
    EXPECT_FALSE(call(c.action, "OnEnterArea", script::ARGS(2L)).isError());
    EXPECT_EQ(c.action->m_pPhyMgr.get(), physics);
}

namespace
{
// A flat ground quad at height 0.5 over x and z from -10 to 10, facing up,
// its normals up.
lm3dtest::FrameSpec FlatGround()
{
    lm3dtest::FrameSpec s;
    s.positions = {{-10, 0.5f, -10, 10, 0.5f, -10, -10, 0.5f, 10, 10, 0.5f, 10}};
    s.normalValues = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    s.indices = {0, 2, 1, 1, 2, 3};
    s.subsets = {6};
    s.box = K3Box3{{-10, 0.4f, -10}, {10, 0.6f, 10}};
    return s;
}

// The page's footprint manager: an item answering the footprint interface,
// keeping what it is told.
class FootprintManager : public Item, public SceneInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == SceneInterface::kId)
        {
            *out = static_cast<SceneInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void CreateFootPrint(const D3DXQUATERNION&, D3DXMATRIX&, int, int) override { ++placed; }
    void SetAreaAutoId(int area) override { areas.push_back(area); }
    int placed = 0;
    std::vector<int> areas;
};

// The world page's map as a page makes it: a display map with its logic map
// and game map, the map colour texture the game map configures, and the
// ground model the area's display row names, then map 7 loaded and its
// first area (70) current.
class ActionGameMap : public ActionWorld
{
protected:
    void SetUp() override
    {
        ActionWorld::SetUp();
        display = new DisplayMap();
        display->setGroup(1);
        display->setParent(parent.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display, nullptr);
        display->setVar("_LogicMap", logic);
        game = new GameMap();
        game->setParent(display, nullptr);
        display->setVar("_GameMap", game);
        display->OnCreated();
        texture = under<MapCTexture>(display, "TextrueInfo");
        auto* ground = under<LM3D_FModel>(display, "ground70");
        ground->setSrc(folder.Write("ground70.k3f", lm3dtest::FrameModelFile(*LM3D_Device::GetDevice(), FlatGround()))
                           .c_str());
        ASSERT_NE(ground->GetRenderAble(), nullptr);
        ASSERT_FALSE(game->fun("setMapCTexture", script::ARGS(static_cast<script::ScriptObject*>(texture))).isError());
        ASSERT_FALSE(game->fun("setMapPath", script::ARGS((folder.path.string() + "/").c_str())).isError());
        game->loadMap(7);
        game->selfInitEnd();
    }
    void TearDown() override
    {
        display->_tidyVar();
        ActionWorld::TearDown();
        EXPECT_EQ(DisplayMap::GetInstance(), nullptr);
    }
    // A built character standing in the display map at (2, 0, 3), its
    // footprints those of the stand state, placed through the map's ground.
    Character walker()
    {
        Character c = built(1);
        EXPECT_TRUE(c.action->HasModel());
        c.body->setParent(display, nullptr);
        c.action->set_Pos(K3Vector3(2, 0, 3));
        c.action->m_pGroundTexture = texture;
        c.action->m_pFootPrintMgr = &prints;
        c.action->InitFootPrints(actionfixture::row(actionfixture::kUserDb, "statedef", 1).get());
        EXPECT_EQ(c.action->m_footPrints.size(), 1u);
        return c;
    }
    // One pass of the act from frame 1 to its end.
    void walk(ksAction* action)
    {
        for (int32_t frame : {1, 10, 20, 30, 39})
            action->FootPrintCheck(frame, actionfixture::kStandLength);
    }

    lm3dtest::ModelFolder folder{"ksc_action_map"};
    DisplayMap* display = nullptr;
    LogicMap* logic = nullptr;
    GameMap* game = nullptr;
    MapCTexture* texture = nullptr;
    Footprints prints;
};
} // namespace

TEST_F(ActionGameMap, FootprintsFollowTheCurrentAreaOfTheMapTheModelStandsIn)
{
    ASSERT_EQ(game->GetCurAreaId(), 70);
    Character c = walker();
    ASSERT_EQ(GetModelGameMap(c.action), game);

    // Area 70 leaves footprints: on the ground under the foot, moved by the
    // area's offset, turned onto the flat ground's normal.
    walk(c.action);
    ASSERT_EQ(prints.placed.size(), 1u);
    const Footprints::Placed& first = prints.placed[0];
    EXPECT_NEAR(first.foot._41, 2.0f + 0.25f, 1e-4);
    EXPECT_NEAR(first.foot._42, 0.5f + 0.05f, 1e-4);
    EXPECT_NEAR(first.foot._43, 3.0f - 0.5f, 1e-4);
    EXPECT_NEAR(first.rotation.x, 0, 1e-6);
    EXPECT_NEAR(first.rotation.z, 0, 1e-6);
    EXPECT_NEAR(first.rotation.w, 1, 1e-6);
    EXPECT_EQ(first.roleId, 1);

    // Area 71 has no footprint kind: the act passes its frame in vain.
    game->loadCfg(1);
    ASSERT_EQ(game->GetCurAreaId(), 71);
    walk(c.action);
    EXPECT_EQ(prints.placed.size(), 1u);

    // Back in area 70 they come again, once per pass of the act.
    game->loadCfg(0);
    ASSERT_EQ(game->GetCurAreaId(), 70);
    walk(c.action);
    walk(c.action);
    EXPECT_EQ(prints.placed.size(), 3u);

    // A model that leaves the display map finds no game map: area 0's row
    // (0.01 above the ground) places its footprint.
    c.body->setParent(parent.get(), nullptr);
    EXPECT_EQ(GetModelGameMap(c.action), nullptr);
    walk(c.action);
    ASSERT_EQ(prints.placed.size(), 4u);
    EXPECT_NEAR(prints.placed[3].foot._42, 0.5f + 0.01f, 1e-4);
    c.action->m_pFootPrintMgr = nullptr;
}

TEST_F(ActionGameMap, TheFootprintManagerIsBoundByScriptAndOnceDeletedPlacesNothing)
{
    auto* manager = under<FootprintManager>(display, "footprints");
    const script::ARGS withManager(static_cast<script::ScriptObject*>(manager));
    ASSERT_FALSE(game->fun("setFootPrintMgr", withManager).isError());
    game->loadCfg(1);
    game->loadCfg(0);
    EXPECT_EQ(manager->areas, (std::vector<int>{71, 70})) << "the game map tells it the area";

    Character c = walker();
    ASSERT_FALSE(call(c.action, "SetFootPrint", withManager).isError());
    walk(c.action);
    EXPECT_EQ(manager->placed, 1);
    EXPECT_TRUE(prints.placed.empty()) << "the script's manager replaced the native one";

    // A manager the model alone was given, deleted before the next step.
    script::VREFT<FootprintManager> loose(under<FootprintManager>(display, "loose"));
    ASSERT_FALSE(call(c.action, "SetFootPrint", script::ARGS(static_cast<script::ScriptObject*>(loose.get()))).isError());
    loose->del();
    walk(c.action);
    EXPECT_EQ(loose->placed, 0);
    EXPECT_EQ(manager->placed, 1);
}
