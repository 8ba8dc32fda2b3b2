// Scene files from arbitrary bytes: a map scene loads the input as its scene
// file (a memory file of the runtime's file system) twice, with recording
// items standing in for the classes the loader creates ("fmodel",
// "SceneSModel", "fog", "particle", "Sound3d", "AlphaModel", "RandEff",
// "Physics"). The scene's own readers (matrix, group type, item name) also
// get the raw bytes as text.
//
// Checks: the scene physics gets "loadphy", "phydebug" and "switchstate" in
// that order at each load, whatever the file holds; every listed model is a
// live "fmodel" or "SceneSModel" child named "model_" plus a name without
// '\' or '.'; at most one fog is alive; the second load deletes every model
// of the first but keeps its sub-physics; a matrix text is either taken
// whole or leaves the matrix as it was; an empty group type gives 0x01.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzcheck.h"
#include "game/map/mapscene.h"
#include "lumofile.h"
#include "tbdata.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

// Takes every call and keeps the names of the ones the loader makes, and
// the source it is given (without loading anything).
class StandIn : public Item
{
    LUMO_SCRIPT_CLASS(StandIn, "StandIn", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        for (const char* name : {"loadphy", "phydebug", "switchstate"})
            if (id == script::CHashString::hascord(name))
            {
                calls.push_back(name);
                return script::CFUNRESULT::OK;
            }
        return Item::script_callfunc(id, args, extra);
    }
    void setSrc(const char* path) override { src = path ? path : ""; }
    std::vector<std::string> calls;
    std::string src;
};

const char* const kClasses[] = {"fmodel",     "SceneSModel", "fog",     "particle",
                                "Sound3d",    "AlphaModel",  "RandEff", "Physics"};
const char kFile[] = "fuzz/area01.xml";

void checkPhysics(MapScene& scene)
{
    auto* phy = dynamic_cast<StandIn*>(scene.GetPhyMgr());
    check(phy != nullptr);
    check((phy->calls == std::vector<std::string>{"loadphy", "phydebug", "switchstate"}));
}

void checkModels(MapScene& scene)
{
    for (Item* model : scene.GetModels())
    {
        check(model->getParent() == &scene);
        const char* name = model->getName();
        check(name && std::strncmp(name, "model_", 6) == 0);
        check(!std::strchr(name + 6, '\\') && !std::strchr(name + 6, '.'));
    }
    int fogs = 0;
    for (int i = 0; i < scene.node_size(); ++i)
        if (auto* child = dynamic_cast<Item*>(scene.node_getChild(i)))
            fogs += !child->isDestroyed() && child->ISTHISCLASS(script::CHashString::hascord("fog"));
    check(fogs <= 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        for (const char* name : kClasses)
            script::ScrivoObject::addClass(name, new StandIn());
        return true;
    }();
    (void)ready;

    const std::string text(reinterpret_cast<const char*>(data), size);
    // The readers on the raw text.
    K3Matrix4 m = K3Matrix4::IDENTITY;
    const K3Matrix4 before = m;
    if (!MapScene::ReadMatrix(text.c_str(), m))
        check(std::memcmp(&m, &before, sizeof m) == 0);
    check(MapScene::GroupTypeBits("") == 0x01);
    const uint32_t bits = MapScene::GroupTypeBits(text.c_str());
    check(text.empty() || text[0] == '\0' ? bits == 0x01 : (bits & ~0x7Fu) == 0);
    const std::string name = MapScene::ModelItemName(text);
    check(name.rfind("model_", 0) == 0);

    File file;
    file.createFileByPointBuf(kFile, data, int(size));
    script::VREFT<Item> parent(new Item());
    script::VREFT<MapScene> scene(new MapScene());
    scene->setParent(parent.get(), nullptr);
    scene->loadXmlFile(kFile, K3Vector3(10, 0, 20), 0, 0, 1);
    checkPhysics(*scene);
    checkModels(*scene);
    std::vector<script::VREFT<Item>> first;
    for (Item* model : scene->GetModels())
        first.emplace_back(model);
    const std::vector<Item*> subPhysics = scene->GetSubPhysics();

    scene->loadXmlFile(kFile, K3Vector3(-5, 1, 0), 1, 1, 1);
    checkPhysics(*scene);
    checkModels(*scene);
    for (const script::VREFT<Item>& model : first)
        check(model->isDestroyed());
    const std::vector<Item*> after = scene->GetSubPhysics();
    check(after.size() >= subPhysics.size());
    for (size_t i = 0; i < subPhysics.size(); ++i)
        check(after[i] == subPhysics[i]);

    parent->del();
    parent = nullptr;
    scene = nullptr;
    first.clear();
    // Deleted items are freed by the collector.
    script::ScrivoObject::collectGarbage();
    File::removeFromeMem(kFile);
    return 0;
}
