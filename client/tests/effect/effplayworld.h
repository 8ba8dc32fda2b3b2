#pragma once
// What the tests of effects in play share: a page with a 3D scene holding
// an effect group (its pools) and an item "mgr" on whose behalf effects
// take their items, a character model of the test's own under the scene
// (a skin model answering the character model's interface, weapon models
// at positions 0 to 4), a sound manager item of the test's own that notes
// every effect sound it is asked for, a plain owner for the effects made,
// frame files in a folder of the test's, and the process clock under the
// test's hand.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "actioninterface.h"
#include "effect/effectgroup.h"
#include "effect/effitems.h"
#include "effect/efftools.h"
#include "effect/effuser.h"
#include "effectworld.h"
#include "lm3dmodelfiles.h"
#include "lm3dmovabletest.h"
#include "lm3dscene.h"
#include "lm3dskinmodel.h"
#include "soundmanagerinterface.h"
#include "subeffectinterface.h"
#include "window.h"

namespace effplay
{
// A character's model: a skin model with the weapon positions 0 to 4.
class TestAction : public LM3D_SkinModel, public ActionInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == ActionInterface::kId && out)
        {
            *out = static_cast<ActionInterface*>(this);
            return 1;
        }
        return LM3D_SkinModel::QueryInterface2(id, out);
    }
    Item* GetSubModel(int32_t slot) override
    {
        return slot >= 0 && slot < kWeaponSlots ? weapons[slot] : nullptr;
    }
    Item* weapons[kWeaponSlots] = {};
};

// A body's sound manager that notes what the effects ask of it.
class TestSoundMgr : public Item, public SoundManagerInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == SoundManagerInterface::kId && out)
        {
            *out = static_cast<SoundManagerInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    bool SetBags(const char*) override { return true; }
    bool SetShoe(const char*) override { return true; }
    bool SetSubWeapon(const char*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    void PlaySound(int, const char*, const char*, int, bool, float, float, float) override {}
    void PlayEffSound(const char* kind, const char* file, SubEffectInterface* from) override
    {
        played.emplace_back(kind ? kind : "", file ? file : "");
        senders.push_back(from);
    }
    void DelSound(int, const char*) override {}
    void SetScene(int) override {}
    int GetScene() override { return 0; }
    int GetTest() override { return 0; }
    void BossFighting(int, bool) override {}
    void PrepareChangeWeapon() override {}
    bool SetEnvironment(unsigned) override { return true; }

    std::vector<std::pair<std::string, std::string>> played;
    std::vector<SubEffectInterface*> senders;
};

// A listener of composed effects that notes what their elements make.
class TestListener : public SubEffectInterface
{
public:
    void NotifyCreated(const char* kind, const char* file) override { made.emplace_back(kind, file); }
    int BindItem(LM3D_Movable*, bool) override { return 0; }
    std::vector<std::pair<std::string, std::string>> made;
};

// The model side-settings are read from each model's own file, so the
// folder of these tests need not be the process's first effect folder.
struct EditOn
{
    EditOn() : saved(EffTools::m_iEdit) { EffTools::m_iEdit = 1; }
    ~EditOn() { EffTools::m_iEdit = saved; }
    int saved;
};

class World : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override
    {
        effectworld::world();
        EffTools::ClearCaches();
        Open();
        static const bool registered = []
        {
            script::ScrivoObject::addClass("scene", new LM3D_Scene());
            script::ScrivoObject::addClass("AlphaModel", new AlphaModel());
            script::ScrivoObject::addClass("KSParticle", new KSParticle());
            script::ScrivoObject::addClass("KSBlade", new KSBlade());
            script::ScrivoObject::addClass("KS3DSound", new KS3DSound());
            script::ScrivoObject::addClass("EffItemMgr", new EffItemMgr());
            script::ScrivoObject::addClass("EffectGroup", new EffectGroup());
            return true;
        }();
        (void)registered;
        EffectGroup::sm_nLoadData = 0;
        window->scripttxt("<scene name=s><item3d name=mgr/><EffectGroup name=g/></scene>", "effplay.lml");
        scene = dynamic_cast<LM3D_Scene*>(window->find("s", 5));
        group = dynamic_cast<EffectGroup*>(window->find("g", 5));
        mgr = dynamic_cast<Item*>(window->find("mgr", 5));
        ASSERT_TRUE(scene && group && mgr);
        body = Make<TestAction>();
        sound = Make<TestSoundMgr>();
        path = folder.path.string() + "/";
    }
    void TearDown() override
    {
        // The effects first: they give their items back to the group.
        while (!owner.GetUsers().empty())
            delete owner.GetUsers().back();
        if (window)
        {
            window->_tidyVar();
            for (int i = window->node_size(); i-- > 0;)
                if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
                    if (child != first.get() && child != window->getD3D())
                        child->del();
        }
        EffectGroup::sm_nLoadData = 1;
        EffectGroup::spPickColor = nullptr;
        lm3dtest::DeviceWindow::TearDown();
    }

    template <class T> T* Make()
    {
        T* made = new T();
        made->setParent(scene, nullptr);
        made->OnCreat();
        return made;
    }
    // A frame model file in the test's folder.
    std::string ModelFile(const std::string& name) { return folder.Write(name, lm3dtest::FrameFile()); }

    int Working(EffectGroup::Pool pool) const
    {
        int n = 0;
        for (EffItemInterface* item : group->GetPool(pool)->Items())
            n += item->IsWorking() != 0;
        return n;
    }
    int AllWorking() const
    {
        int n = 0;
        for (int p = 0; p < EffectGroup::kPools; ++p)
            n += Working(EffectGroup::Pool(p));
        return n;
    }
    int Boxes(const std::string& part) const
    {
        int n = 0;
        for (const auto& b : boxes)
            n += b.text.find(part) != std::string::npos;
        return n;
    }
    // One frame of the owner at the clock's time.
    void Frame() { owner.UpdateUsers(1, unsigned(effectworld::FakeClock::now())); }
    void At(int64_t ms)
    {
        clock.set(ms);
        Frame();
    }

    effectworld::FakeClock clock{100000};
    EditOn edit;
    lm3dtest::ModelFolder folder{"effplay"};
    std::string path;
    LM3D_Scene* scene = nullptr;
    EffectGroup* group = nullptr;
    Item* mgr = nullptr;
    TestAction* body = nullptr;
    TestSoundMgr* sound = nullptr;
    EffUserMgr owner;
};
} // namespace effplay
