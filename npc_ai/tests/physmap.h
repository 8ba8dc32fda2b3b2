#pragma once
// A "Physics" object with a map made by our own code (phyfixture statics,
// ids from 50 up, all in the walls' group), for the direction and path
// worker's tests and benchmark. The manager sits in a group item, whose
// children its loaded bodies become: without one it loads no bodies and
// its rays meet nothing.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "item.h"
#include "phyfixture.h"
#include "physscenequery.h"
#include "scrivoobject.h"

namespace physmap
{
class Map
{
public:
    explicit Map(const std::vector<phyfixture::MeshRecord>& walls)
    {
        phyfixture::SceneFile f;
        int id = 50;
        for (phyfixture::MeshRecord m : walls)
        {
            m.id = id++;
            f.statics.push_back(m);
        }
        static int serial = 0;
        const std::string path =
            (std::filesystem::temp_directory_path() /
             ("npcworker_map_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".phy"))
                .string();
        const std::vector<uint8_t> bytes = f.bytes();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        static const bool registered = []
        {
            if (!script::ScrivoObject::hasClass("Item"))
            {
                auto* prototype = new Item();
                prototype->AddRef(); // kept for the process, as the engine keeps prototypes
                script::ScrivoObject::addClass("Item", prototype);
            }
            return true;
        }();
        (void)registered;
        m_root = script::VREF(script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "Item", nullptr));
        if (auto* root = m_root ? dynamic_cast<Item*>(m_root.get()) : nullptr)
        {
            root->lml("<Item name=world group=1><Physics name=phys/></Item>");
            item = root->find("phys", 2);
        }
        if (item)
        {
            item->lml(("loadphy(\"" + path + "\");").c_str());
            void* query = nullptr;
            if (item->QueryInterface2(IID_IPhysSceneQuery, &query))
                scene = static_cast<IPhysSceneQuery*>(query);
        }
        std::filesystem::remove(path);
    }

    // The "Physics" item and its scene query; null when the class is missing.
    Item* item = nullptr;
    IPhysSceneQuery* scene = nullptr;

private:
    script::VREF m_root;
};
} // namespace physmap
