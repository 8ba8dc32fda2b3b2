// Simple scene objects (ksNeSimple): the look their kind's npcsimple row
// names, built under their body before the rows are written; the common
// folders; and which client owns the position among the logic map's
// players.
#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "k3ddevice.h"
#include "k3dtexturemgr.h"
#include "lm3ddev.h"
#include "lm3drenderable.h"
#include "objexfixture.h"

namespace
{
using namespace objextest;
using objexworld::row;
using objexworld::send;

class NeSimpleTest : public ObjExScene
{
protected:
    void SetUp() override
    {
        ObjExScene::SetUp();
        ksNeSimple::InitComCfg("res/");
    }
    void TearDown() override
    {
        ksNeSimple::InitComCfg("");
        ObjExScene::TearDown();
    }
    // The first texture search path of the device the 3D objects use now;
    // set first when a text is given.
    static std::string texturePath(const char* set = nullptr)
    {
        k3d::_Device* engine = LM3D_Device::GetDevice();
        k3d::_MgrTexture* textures = engine ? engine->GetMgrTexture() : nullptr;
        if (!textures)
            return "no device";
        if (set)
            textures->set_SearchPath(0, set);
        return std::string(textures->get_SearchPath(0));
    }
    // The live children of the body of class T.
    template <class T> static std::vector<Item*> made(Item* body)
    {
        std::vector<Item*> out;
        if (Child* children = body->getChild())
            for (int i = 0; i < children->size(); ++i)
                if (Item* c = children->elementAt(i); c && !c->isDestroyed() && dynamic_cast<T*>(c))
                    out.push_back(c);
        return out;
    }
};

TEST_F(NeSimpleTest, TheRowsModelFileMakesAFrameModelOrAParticleEffect)
{
    struct Case
    {
        int32_t kind;
        const char* what;
        const char* fmodels; // frame models made ("0" or "1")
        const char* particles;
        bool configured;
        const char* texturePath;
    } cases[] = {
        {2, "K3F in capitals: a frame model", "1", "0", true, "res/gate/"},
        {3, "k3p: a particle effect", "0", "1", true, "res/fx/"},
        {4, "k3: nothing, and the record stops", "0", "0", false, nullptr},
        {5, "no texture folder: nothing built, configured", "0", "0", true, nullptr},
        {6, "no npcsimple row: the record stops", "0", "0", false, nullptr},
        {1, "an empty row: nothing built, configured", "0", "0", true, nullptr},
    };
    int32_t role = 510;
    ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
    for (const Case& c : cases)
    {
        Placed<ksNeSimple> p = place<ksNeSimple>(("look" + std::to_string(c.kind)).c_str());
        texturePath("before/");
        send(p.object.get(), "SetParams", params(c.kind, 30, role).Write());
        const std::vector<Item*> frames = made<LM3D_FModel>(p.body.get());
        const std::vector<Item*> effects = made<LM3D_Particle>(p.body.get());
        EXPECT_EQ(std::to_string(frames.size()), c.fmodels) << c.what;
        EXPECT_EQ(std::to_string(effects.size()), c.particles) << c.what;
        EXPECT_EQ(row("role_pos_rote", role).IsValid(), c.configured) << c.what;
        EXPECT_EQ(logic->FindUserByID(role) == p.body.get(), c.configured) << c.what;
        EXPECT_EQ(texturePath(), c.texturePath ? c.texturePath : "before/") << c.what;
        Item* model = !frames.empty() ? frames[0] : !effects.empty() ? effects[0] : nullptr;
        if (model)
        {
            const std::string shader(dynamic_cast<LM3D_RenderAble*>(model)->get_ShaderName());
            EXPECT_EQ(shader.find("glow.fx") != std::string::npos, c.kind == 3) << c.what << ": " << shader;
            // The body's script was told of it.
            VREF told = p.body->getVar("made");
            EXPECT_EQ(told ? told->QueryInterface("Item").get() : nullptr,
                      static_cast<script::ScriptObject*>(model))
                << c.what;
        }
        else
            EXPECT_EQ(var(p.body.get(), "made"), 0) << c.what;
        ++role;
    }
}

TEST_F(NeSimpleTest, TheCommonFoldersTakeTextsOfUpTo259Characters)
{
    const std::string longest(259, 'a');
    Placed<ksNeSimple> p = place<ksNeSimple>("cfg");
    call(p.object.get(), "InitComCfg", script::ARGS(longest.c_str()));
    EXPECT_EQ(ksNeSimple::ModelFolder(), longest);
    EXPECT_EQ(ksNeSimple::TextureFolder(), longest);
    const std::string tooLong(260, 'b');
    call(p.object.get(), "InitComCfg", script::ARGS(tooLong.c_str()));
    EXPECT_EQ(ksNeSimple::ModelFolder(), longest);
    EXPECT_EQ(ksNeSimple::TextureFolder(), longest);
}

TEST_F(NeSimpleTest, ThePlayerWithTheSmallestRoleIdInTheMapOwnsThePosition)
{
    Placed<ksNeSimple> p = place<ksNeSimple>("owned");
    send(p.object.get(), "SetParams", params(1, 30, 515).Write());
    // Bodies registered in the map: players (object type 1) and one NPC.
    std::vector<script::VREFT<CGameBody>> players;
    auto body = [&](int32_t role, int type)
    {
        script::VREFT<CGameBody> b(new CGameBody());
        b->setName(("p" + std::to_string(role)).c_str());
        b->setParent(display.get(), nullptr);
        b->setObjectType(type);
        b->SetMyRid(role);
        logic->AddUser(role, b.get());
        players.push_back(b);
        bodies.push_back(script::VREFT<Item>(b.get()));
        return b.get();
    };
    body(200, 1);
    body(300, 1);
    body(150, 2);
    struct Case
    {
        int32_t self;
        bool owner;
    } cases[] = {
        {200, true},             // the smallest player
        {300, false},            // 200 is smaller
        {250, false}, {0, true}, // no local player: owner unless a player holds a negative id
        {150, true},             // the NPC's smaller id does not count
    };
    for (const Case& c : cases)
    {
        ownbody::Set(c.self, c.self ? players[0].get() : nullptr);
        EXPECT_EQ(p.object->IsPoseOwner(), c.owner) << c.self;
    }
    body(-4, 1);
    ownbody::Set(0, nullptr);
    EXPECT_FALSE(p.object->IsPoseOwner()) << "a negative player id is smaller than none";

    // The others apply positions; the owner does not.
    ownbody::Set(200, players[0].get());
    ObjExPose pose;
    pose.pos[0] = 9;
    send(p.object.get(), "SyncPose", pose.Write());
    EXPECT_EQ(p.physics->pos.x, 9.0f) << "-4 is smaller than 200";
    ownbody::Set(-100, players[0].get());
    ASSERT_TRUE(p.object->IsPoseOwner());
    pose.pos[0] = 11;
    send(p.object.get(), "SyncPose", pose.Write());
    EXPECT_EQ(p.physics->pos.x, 9.0f) << "the owner does not apply positions";

    // Outside any logic map no client owns it.
    Placed<ksNeSimple> away = place<ksNeSimple>("away");
    away.body->setParent(window.get(), nullptr);
    EXPECT_FALSE(away.object->IsPoseOwner());
}
} // namespace
