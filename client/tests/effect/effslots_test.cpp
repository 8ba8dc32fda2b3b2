// The fading frames an effect instance does from its sub-effects' slots,
// against the same sub-effects doing their own frames (directly under a
// plain owner, which writes the model every frame): the same colour at
// every frame and the same end, over tracks that hold, fade slowly or
// fast, leave the byte range, loop, and clocks that stand still, jump and
// go back; the model written again after anything else touched it; and a
// fade's colour stored at once while its materials take it at their next
// use.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "effect/ceffect.h"
#include "effect/subeffect.h"
#include "effplayworld.h"
#include "k3ddevice.h"
#include "k3dmaterial.h"
#include "k3dpipe.h"
#include "k3drenderable.h"
#include "k3dstate.h"
#include "lm3ddev.h"
#include "lm3dmodelfiles.h"
#include "scriptvalue.h"
#include "xevent.h"

namespace
{
using effplay::World;

constexpr int kOwnerKey = 15000;

struct Piece
{
    std::vector<ShaderStage> stages;
    bool loop = false;
    int delay = 0;
    int life = 0;
};

class Slots : public World
{
protected:
    // A frame model file whose materials are opaque by their alpha byte.
    void OpaqueModel(const std::string& name)
    {
        lm3dtest::FrameSpec spec;
        spec.material = [](k3d::_SharedMtlAtom& atom, size_t) { atom.m_dwRefColor = 0xFF000000u; };
        folder.Write(name, lm3dtest::FrameFile(spec));
    }
    SubEffect* Fading(EffUserMgr* under, const Piece& piece, const std::string& file)
    {
        SubEffMainInfo main;
        main.iFound = 1;
        main.sFile = file;
        main.sKind = "fmodel";
        main.iDelay = piece.delay;
        main.iLife = piece.life;
        auto* sub = new SubEffect(under, mgr);
        EffTransInfo transform;
        if (!sub->CreateByData(kOwnerKey, &main, -1, -1, body, path.c_str(), transform, 2, HeldSoundMgr(), 1,
                               0, 1.0f, 1.0f, 1))
        {
            delete sub;
            return nullptr;
        }
        ShaderControl& track = sub->AlphaTrack();
        for (size_t i = 0; i < piece.stages.size(); ++i)
            track.AddStage(int(i) + 1, piece.stages[i].fStart, piece.stages[i].fEnd,
                           piece.stages[i].iDuration);
        track.SetLoop(piece.loop);
        return sub;
    }
    static uint32_t ColourOf(const EffUserInterface* user)
    {
        const AlphaModel* model = static_cast<const SubEffect*>(user)->GetModel();
        return model ? model->get_CustomColor() : 0u;
    }
    // The alpha byte of the loaded model's first material.
    static uint32_t MaterialAlpha(AlphaModel* model)
    {
        k3d::_RenderAble* loaded = model ? model->get_Model() : nullptr;
        k3d::_MtlAtom* atom = loaded && loaded->get_PartCount() ? loaded->get_Mtl(0, 0) : nullptr;
        return atom ? atom->m_dwRefColor >> 24 : 0x100u;
    }
    // The same without making a due fade first: what the materials hold.
    static uint32_t HeldAlpha(AlphaModel* model)
    {
        k3d::_RenderAble* loaded = model ? static_cast<LM3D_FModel*>(model)->get_Model() : nullptr;
        k3d::_MtlAtom* atom = loaded && loaded->get_PartCount() ? loaded->get_Mtl(0, 0) : nullptr;
        return atom ? atom->m_dwRefColor >> 24 : 0x100u;
    }
};
} // namespace

TEST_F(Slots, AnInstanceFadesItsPiecesAsThePiecesThemselvesWould)
{
    OpaqueModel("fade.k3f");
    const ShaderStage slow(1.0f, 0.0f, 100000), quick(1.0f, 0.0f, 300), zero(0.0f, 0.0f, 100000);
    const ShaderStage hold(0.5f, 0.5f, 1000), rise(0.5f, 1.0f, 2000), wide(2.0f, -1.0f, 1000);
    struct Case
    {
        const char* name;
        std::vector<Piece> pieces;
    };
    const std::vector<Case> cases = {
        {"a slow fade", {{{slow}}}},
        {"a quick fade, then a hold at 0", {{{quick, zero}}}},
        {"a hold, a rise, looped", {{{hold, rise}, true}}},
        {"values past the byte's range", {{{wide, slow}}}},
        {"a delay and a life inside the stage", {{{slow}, false, 100, 1500}}},
        {"a stage of no length", {{{ShaderStage(0.3f, 0.6f, 0), slow}}}},
        {"three pieces, two with lives ending apart",
         {{{hold, rise}, true, 0, 700}, {{slow}}, {{quick, zero}, false, 50, 2500}}},
    };
    std::vector<int64_t> times = {1, 2, 2, 3};
    for (int k = 1; k <= 200; ++k)
        times.push_back(3 + 16 * k);
    for (int64_t t : {500, 501, 520, 4000, 4001, 4001, 50000, 2000000})
        times.push_back(t);

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int64_t start = clock.now();
        auto* effect = new CEffect(&owner, mgr);
        EffUserMgr alone;
        for (const Piece& piece : c.pieces)
        {
            ASSERT_NE(Fading(effect, piece, "fade.k3f"), nullptr);
            ASSERT_NE(Fading(&alone, piece, "fade.k3f"), nullptr);
        }
        for (int64_t t : times)
        {
            clock.set(start + t);
            const unsigned now = unsigned(clock.now());
            alone.UpdateUsers(1, now);
            Frame();
            ASSERT_EQ(effect->GetUsers().size(), alone.GetUsers().size()) << "at " << t;
            for (size_t i = 0; i < alone.GetUsers().size(); ++i)
                ASSERT_EQ(ColourOf(effect->GetUsers()[i]), ColourOf(alone.GetUsers()[i]))
                    << "piece " << i << " at " << t;
        }
        delete effect;
        while (!alone.GetUsers().empty())
            delete alone.GetUsers().back();
        EXPECT_EQ(AllWorking(), 0);
        clock.set(start + 10000000);
    }
}

namespace
{
// A user of the owner that acts inside the owner's walk.
struct Meddler final : EffUserInterface
{
    explicit Meddler(EffUserMgr* owner) : EffUserInterface(owner) {}
    void Update(int, unsigned now) override
    {
        if (act)
            act(now);
    }
    void SetAlpha(float) override {}
    std::function<void(unsigned)> act;
};
} // namespace

TEST_F(Slots, TheOwnersLoopOverAllRowsFadesAsEveryInstanceDoingItsOwnRows)
{
    OpaqueModel("fade.k3f");
    // The instances of one side: those in rows are made under the fixture's
    // owner, whose loop does their fades; the others are made without an
    // owner and joined to a plain one later, so each does its own rows in
    // its own walk.
    struct Side
    {
        EffUserMgr* owner;
        bool rows;
        std::vector<CEffect*> effects;
        Meddler* meddler = nullptr;
    };
    const ShaderStage in(0.0f, 1.0f, 300), out(1.0f, 0.0f, 700), slow(1.0f, 0.0f, 100000);
    const ShaderStage quick(1.0f, 0.0f, 250), zero(0.0f, 0.0f, 100000), hold(0.5f, 0.5f, 400);
    const std::vector<std::vector<Piece>> kinds = {
        {{{in, out}, true}, {{slow}}},
        {{{in, out}, true, 100, 0}, {{quick, zero}, false, 0, 900}},
        {{{hold, in}, true, 40, 1500}},
        {{{out}}, {{in, out}, true, 0, 700}, {{slow}, false, 200}},
    };
    // The second piece of every kind runs at twice the time scale.
    auto make = [&](Side& side, size_t kind) -> CEffect*
    {
        auto* effect = new CEffect(side.rows ? side.owner : nullptr, mgr);
        if (!side.rows)
            effect->SetOwner(side.owner);
        for (size_t p = 0; p < kinds[kind].size(); ++p)
        {
            const Piece& piece = kinds[kind][p];
            SubEffMainInfo main;
            main.iFound = 1;
            main.sFile = "fade.k3f";
            main.sKind = "fmodel";
            main.iDelay = piece.delay;
            main.iLife = piece.life;
            auto* sub = new SubEffect(effect, mgr);
            EffTransInfo transform;
            EXPECT_TRUE(sub->CreateByData(kOwnerKey, &main, -1, -1, body, path.c_str(), transform, 2,
                                          HeldSoundMgr(), 1, 0, 1.0f, p == 1 ? 2.0f : 1.0f, 1));
            ShaderControl& track = sub->AlphaTrack();
            for (size_t i = 0; i < piece.stages.size(); ++i)
                track.AddStage(int(i) + 1, piece.stages[i].fStart, piece.stages[i].fEnd,
                               piece.stages[i].iDuration);
            track.SetLoop(piece.loop);
        }
        side.effects.push_back(effect);
        return effect;
    };
    EffUserMgr plain;
    Side sides[2] = {{&owner, true, {}}, {&plain, false, {}}};
    const int64_t start = clock.now();
    for (Side& side : sides)
    {
        make(side, 0);
        make(side, 1);
        side.meddler = new Meddler(side.owner);
        make(side, 2);
        make(side, 3);
    }
    // Walked last to first: 3, 2, the meddler, then 1 and 0.
    for (Side& side : sides)
        side.meddler->act = [&, s = &side](unsigned now)
        {
            const int64_t t = int64_t(now) - start;
            if (t == 1 + 16 * 20)
            {
                // One not visited yet goes, one is added, and the alpha of
                // one visited and one still to come is set.
                delete s->effects[1];
                s->effects[1] = nullptr;
                make(*s, 2);
                s->effects[0]->SetAlpha(0.25f);
                s->effects[2]->SetAlpha(0.5f);
            }
            else if (t == 1 + 16 * 45)
            {
                // One visited in this walk goes.
                delete s->effects[3];
                s->effects[3] = nullptr;
            }
            else if (t == 1 + 16 * 60)
                s->effects[4]->SetAlpha(0.75f);
            else if (t > 1 + 16 * 60 && t < 1 + 16 * 90)
            {
                // The one visited last, through frames in which its owner
                // passes it and frames in which it does not.
                s->effects[0]->SetAlpha(t % 3 ? 0.75f : 0.5f);
            }
        };

    std::vector<int64_t> times = {1, 2, 2, 3};
    for (int k = 1; k <= 190; ++k)
        times.push_back(1 + 16 * k);
    for (int64_t t : {3000, 2990, 2991, 5000, 5003, 5003, 90000, 100300})
        times.push_back(t);
    for (int64_t t : times)
    {
        clock.set(start + t);
        for (Side& side : sides)
            side.owner->UpdateUsers(1, unsigned(clock.now()));
        ASSERT_EQ(sides[0].effects.size(), sides[1].effects.size());
        for (size_t e = 0; e < sides[0].effects.size(); ++e)
        {
            CEffect* a = sides[0].effects[e];
            CEffect* b = sides[1].effects[e];
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (!a)
                continue;
            ASSERT_EQ(a->GetUsers().size(), b->GetUsers().size()) << "instance " << e << " at " << t;
            for (size_t i = 0; i < a->GetUsers().size(); ++i)
            {
                AlphaModel* ma = static_cast<SubEffect*>(a->GetUsers()[i])->GetModel();
                AlphaModel* mb = static_cast<SubEffect*>(b->GetUsers()[i])->GetModel();
                ASSERT_EQ(ma == nullptr, mb == nullptr) << "instance " << e << " piece " << i << " at " << t;
                if (!ma)
                    continue;
                ASSERT_EQ(ma->get_CustomColor(), mb->get_CustomColor())
                    << "instance " << e << " piece " << i << " at " << t;
                ASSERT_EQ(ma->IsAlphaDue(), mb->IsAlphaDue())
                    << "instance " << e << " piece " << i << " at " << t;
                ASSERT_EQ(HeldAlpha(ma), HeldAlpha(mb)) << "instance " << e << " piece " << i << " at " << t;
            }
        }
    }
    // The lives ended, the loops and holds go on.
    EXPECT_TRUE(sides[0].effects[2]->GetUsers().empty());
    EXPECT_EQ(sides[0].effects[0]->GetUsers().size(), 2u);
    for (Side& side : sides)
    {
        for (CEffect* effect : side.effects)
            delete effect;
        delete side.meddler;
    }
    EXPECT_EQ(AllWorking(), 0);
}

TEST_F(Slots, AModelTouchedByAnythingElseIsWrittenAgainAtTheNextFrame)
{
    OpaqueModel("fade.k3f");
    OpaqueModel("other.k3f");
    const Piece half{{ShaderStage(0.5f, 0.5f, 100000)}};
    auto* effect = new CEffect(&owner, mgr);
    SubEffect* sub = Fading(effect, half, "fade.k3f");
    EffUserMgr alone;
    SubEffect* same = Fading(&alone, half, "fade.k3f");
    ASSERT_TRUE(sub && same);
    auto frame = [&](int64_t ms)
    {
        clock.set(ms);
        alone.UpdateUsers(1, unsigned(ms));
        Frame();
    };
    for (int64_t ms = 100001; ms < 100100; ms += 16)
        frame(ms);
    AlphaModel* model = sub->GetModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetFader(), sub);
    EXPECT_EQ(model->get_CustomColor(), 0x7F7F7F7Fu);
    ASSERT_NE(MaterialAlpha(model), 0x100u) << "the model file loaded";
    EXPECT_EQ(MaterialAlpha(model), MaterialAlpha(same->GetModel()));

    // Nothing told: a frame whose byte holds writes nothing.
    model->set_CustomColor(0x11111111u);
    frame(100200);
    EXPECT_EQ(model->get_CustomColor(), 0x11111111u);

    // A script's colour.
    VREF colour(new script::LongObject(long(0x22222222)));
    ASSERT_TRUE(model->script_setvalue(script::idOf("CustomColor"), colour.get(), "CustomColor", nullptr));
    EXPECT_EQ(model->get_CustomColor(), 0x22222222u);
    frame(100216);
    EXPECT_EQ(model->get_CustomColor(), 0x7F7F7F7Fu);

    // The instance's alpha on the items.
    effect->SetAlpha(0.25f);
    EXPECT_EQ(model->get_CustomColor(), 0x3F7F7F7Fu);
    frame(100232);
    EXPECT_EQ(model->get_CustomColor(), 0x7F7F7F7Fu);

    // Another model file: its materials take the fade too.
    model->setSrc((path + "other.k3f").c_str());
    same->GetModel()->setSrc((path + "other.k3f").c_str());
    const uint32_t loaded = MaterialAlpha(model);
    ASSERT_NE(loaded, 0x100u);
    frame(100248);
    EXPECT_EQ(MaterialAlpha(model), MaterialAlpha(same->GetModel()));
    EXPECT_NE(MaterialAlpha(model), loaded) << "faded from the file's alpha";

    // Given back, the model forgets its fader.
    delete effect;
    EXPECT_EQ(model->GetFader(), nullptr);
    delete same;
}

TEST_F(Slots, APieceMovedToAnotherOwnerLeavesItsSlotAndFadesOnThere)
{
    OpaqueModel("fade.k3f");
    const Piece slow{{ShaderStage(1.0f, 0.0f, 1000)}};
    auto* first = new CEffect(&owner, mgr);
    auto* second = new CEffect(&owner, mgr);
    SubEffect* sub = Fading(first, slow, "fade.k3f");
    ASSERT_NE(sub, nullptr);
    At(100001);
    ASSERT_NE(first->SlotOf(sub), nullptr);
    sub->SetOwner(second);
    EXPECT_EQ(first->SlotOf(sub), nullptr);
    EXPECT_TRUE(first->GetUsers().empty());
    EXPECT_EQ(second->SlotOf(sub), nullptr) << "a row from its first frame there";
    At(100501);
    ASSERT_NE(second->SlotOf(sub), nullptr);
    EXPECT_EQ(sub->GetModel()->get_CustomColor(), 0x7F7F7F7Fu);
    sub->SetOwner(&owner);
    EXPECT_EQ(second->SlotOf(sub), nullptr);
    At(100751);
    EXPECT_EQ(sub->GetModel()->get_CustomColor(), 0x3F3F3F3Fu) << "its own frames go on";
}

TEST_F(Slots, ADeletedInstanceGivesItsRowsBackAndItsModelsFadeNoMore)
{
    OpaqueModel("fade.k3f");
    const Piece slow{{ShaderStage(1.0f, 0.0f, 1000)}};
    auto* gone = new CEffect(&owner, mgr);
    auto* stays = new CEffect(&owner, mgr);
    ASSERT_NE(Fading(gone, slow, "fade.k3f"), nullptr);
    ASSERT_NE(Fading(gone, slow, "fade.k3f"), nullptr);
    SubEffect* kept = Fading(stays, slow, "fade.k3f");
    ASSERT_NE(kept, nullptr);
    At(100001);
    std::vector<AlphaModel*> pooled;
    for (EffUserInterface* user : gone->GetUsers())
    {
        ASSERT_NE(gone->SlotOf(user), nullptr);
        pooled.push_back(static_cast<SubEffect*>(user)->GetModel());
    }
    delete gone;
    std::vector<uint32_t> colours;
    for (AlphaModel* model : pooled)
    {
        ASSERT_FALSE(model->IsWorking());
        colours.push_back(model->get_CustomColor());
    }
    // The owner's loop goes on over the rows left: none writes the models
    // that went back to the pool.
    At(100501);
    for (size_t i = 0; i < pooled.size(); ++i)
        EXPECT_EQ(pooled[i]->get_CustomColor(), colours[i]) << i;
    EXPECT_EQ(kept->GetModel()->get_CustomColor(), 0x7F7F7F7Fu);
    // A new instance's pieces take the rows given back and fade from them.
    auto* next = new CEffect(&owner, mgr);
    SubEffect* again = Fading(next, slow, "fade.k3f");
    ASSERT_NE(again, nullptr);
    At(100502);
    At(100751);
    ASSERT_NE(next->SlotOf(again), nullptr);
    EXPECT_EQ(kept->GetModel()->get_CustomColor(), 0x3F3F3F3Fu);
    At(101002);
    EXPECT_EQ(again->GetModel()->get_CustomColor(), 0x7F7F7F7Fu) << "its track began at its first frame";
}

TEST_F(Slots, APiecesPlacementIsTheTransformationOfItsInstancesScaleTurnAndPlace)
{
    struct Case
    {
        K3Vector3 scale, pos;
        K3Quaternion turn;
    };
    const std::vector<Case> cases = {
        {{1, 1, 1}, {0, 0, 0}, {0, 0, 0, 1}},
        {{1, 1, 1}, {-0.0f, 0.0f, -0.0f}, {0, 0, 0, 1}},
        {{2, 0.5f, -3}, {1.5f, -2, 7.25f}, {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f}},
        {{1e-3f, 1e3f, 1}, {-1e5f, 3e-4f, 0}, {1, 0, 0, 0}},
        {{1, 1, 1}, {0, 10, 0}, {0.3f, -0.9f, 0.1f, 0.2f}}, // not of unit length
    };
    for (const Case& c : cases)
    {
        EffTransInfo transform;
        transform.vScale = c.scale;
        transform.vPos = c.pos;
        transform.qRot = c.turn;
        SubEffMainInfo main;
        main.iFound = 1;
        main.sFile = "fade.k3f";
        main.sKind = "fmodel";
        auto* sub = new SubEffect(&owner, mgr);
        ASSERT_TRUE(sub->CreateByData(kOwnerKey, &main, -1, -1, body, path.c_str(), transform, 2,
                                      HeldSoundMgr(), 1, 0, 1.0f, 1.0f, 1));
        K3Matrix4 expected;
        D3DXMatrixTransformation(&expected, nullptr, nullptr, &transform.vScale, nullptr, &transform.qRot,
                                 &transform.vPos);
        const float* got = sub->GetPlacement();
        const float* want = expected;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0)
                << "element " << i << ": " << got[i] << " against " << want[i];
        delete sub;
        // With its own transform row (row 1: moved, turned, scaled 2) that
        // row's transformation comes first.
        const SubEffTransInfo* row = EffTools::FindSubEffTransform(kOwnerKey, 1);
        ASSERT_TRUE(row && row->iFound);
        sub = new SubEffect(&owner, mgr);
        ASSERT_TRUE(sub->CreateByData(kOwnerKey, &main, 1, -1, body, path.c_str(), transform, 2, HeldSoundMgr(),
                                      1, 0, 1.0f, 1.0f, 1));
        D3DXQUATERNION turn;
        D3DXQuaternionRotationYawPitchRoll(&turn, row->vRot.y, row->vRot.x, row->vRot.z);
        K3Matrix4 local, both;
        D3DXMatrixTransformation(&local, nullptr, nullptr, &row->vScale2, nullptr, &turn, &row->vTrans2);
        D3DXMatrixMultiply(&both, &local, &expected);
        got = sub->GetPlacement();
        want = both;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0)
                << "with the row, element " << i << ": " << got[i] << " against " << want[i];
        delete sub;
    }
}

TEST_F(Slots, AFadeIsInTheColourAtOnceAndInTheMaterialsAtTheirNextUse)
{
    OpaqueModel("fade.k3f");
    k3d::_Device* engine = LM3D_Device::GetDevice();
    ASSERT_NE(engine, nullptr);
    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(engine));
    engine->GetStateMachine()->set_RenderPipe(pipe.get());
    const std::string saved = path + "saved.k3f";
    struct Use
    {
        const char* name;
        std::function<void(AlphaModel*)> use;
    };
    const std::vector<Use> uses = {
        {"drawn",
         [&](AlphaModel* m)
         {
             k3d::_LightList lights;
             m->OnRender(engine, 0xFFFFFFFFu, 0, lights);
         }},
        {"picked (its engine model for the line test)", [](AlphaModel* m) { m->GetRenderAble(); }},
        {"its model taken", [](AlphaModel* m) { m->get_Model(); }},
        {"saved",
         [&](AlphaModel* m)
         {
             Event e(Event::EVENT_SAVE_FILE, 0, 0, reinterpret_cast<Item*>(const_cast<char*>(saved.c_str())));
             EXPECT_TRUE(m->OnEvent(Event::EVENT_SAVE_FILE, &e));
         }},
    };
    // 1 to 0 over 1,000 ms: 0x7F at 500 ms, 0x3F at 750 ms.
    const Piece fade{{ShaderStage(1.0f, 0.0f, 1000)}};
    for (const Use& u : uses)
    {
        SCOPED_TRACE(u.name);
        const int64_t start = clock.now();
        auto* effect = new CEffect(&owner, mgr);
        SubEffect* sub = Fading(effect, fade, "fade.k3f");
        ASSERT_NE(sub, nullptr);
        At(start + 1);
        AlphaModel* model = sub->GetModel();
        ASSERT_NE(model, nullptr);
        ASSERT_NE(HeldAlpha(model), 0x100u) << "the model file loaded";
        // The first frame of the slot writes both at once; then two fades
        // before a use: the materials take the last.
        At(start + 501);
        At(start + 601);
        EXPECT_TRUE(model->IsAlphaDue());
        At(start + 751);
        EXPECT_EQ(model->get_CustomColor(), 0x3F3F3F3Fu);
        script::CFUNRESULT read = model->script_getvalue(script::idOf("CustomColor"));
        ASSERT_TRUE(read.hasValue());
        EXPECT_EQ(uint32_t(read.value()->to_long()), 0x3F3F3F3Fu) << "a script reads the colour at once";
        EXPECT_TRUE(model->IsAlphaDue());
        u.use(model);
        EXPECT_FALSE(model->IsAlphaDue());
        // As the colour set at once would have made them.
        auto* same = Make<AlphaModel>();
        same->setSrc((path + "fade.k3f").c_str());
        same->set_CustomColor(0x3F3F3F3Fu);
        EXPECT_EQ(HeldAlpha(model), HeldAlpha(same));
        EXPECT_EQ(HeldAlpha(model), 0x3Fu);
        same->del();
        delete effect;
    }

    // A colour set through the render-able's own setter after a fade
    // overtakes it, and the next byte is a fade again.
    auto* effect = new CEffect(&owner, mgr);
    SubEffect* sub = Fading(effect, fade, "fade.k3f");
    ASSERT_NE(sub, nullptr);
    const int64_t start = clock.now();
    At(start + 1);
    At(start + 501);
    AlphaModel* model = sub->GetModel();
    EXPECT_TRUE(model->IsAlphaDue());
    model->set_CustomColor(0xCCFFFFFFu);
    EXPECT_FALSE(model->IsAlphaDue());
    EXPECT_EQ(HeldAlpha(model), 0xCCu);
    At(start + 751);
    EXPECT_EQ(model->get_CustomColor(), 0x3F3F3F3Fu);
    EXPECT_EQ(MaterialAlpha(model), 0x3Fu);
    // Given back, the materials keep the last fade, as before.
    At(start + 800);
    delete effect;
    EXPECT_FALSE(model->IsAlphaDue());
    const uint32_t last = EffTrackColor(fade.stages[0].fStart + 799.0f * fade.stages[0].fRate) & 0xFFu;
    EXPECT_EQ(HeldAlpha(model), uint32_t(int(255.0f * (float(last) * (1.0f / 255.0f)))));
    engine->GetStateMachine()->set_RenderPipe(nullptr);
}
