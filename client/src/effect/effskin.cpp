// The texture names of a model file for the preload tool: the model's XBC
// node file read through the core's file resources, each material node
// loaded into a material atom of the 3D engine. The model file is outside
// input: a value of the wrong type (the core's bad-cast error) or a broken
// file gives no names of its own.
#include <exception>
#include <string>
#include <vector>

#include "effect/efffillmdb.h"
#include "file_2_memory.h"
#include "k3dmaterial.h"
#include "xbcfile.h"

void EffFillMdb::LoadSkin(const char* path, std::vector<std::string>& names)
{
    names.clear();
    std::vector<std::string> found;
    qfx_singlebyte::XString color, texture, texture2;
    try
    {
        VFile2ResFactory* factory = new VFile2ResFactory();
        VRes2Memory* res = path ? factory->CreateRes(path, 1) : nullptr;
        factory->Release();
        if (res)
        {
            XbcFile* file = new XbcFile();
            struct Release
            {
                XbcFile* file;
                VRes2Memory* res;
                ~Release()
                {
                    file->Release();
                    res->Release();
                }
            } release{file, res};
            file->Load(res);
            uint32_t count = 0;
            file->GetValueDW("MtlCount", count);
            // Every material of a stored model has a node of its own: a
            // count beyond the children is a damaged file, as the mesh
            // loader takes it (and never a loop of billions of lookups).
            if (count > file->m_children.size())
                count = 0;
            for (uint32_t i = 0; i < count; ++i)
            {
                XbcNode* node = file->GetNode(("Mtl" + std::to_string(i)).c_str());
                if (!node)
                    continue;
                k3d::_SharedMtlAtom atom;
                atom.Load(node, true);
                for (const qfx_singlebyte::XString& name : atom.TextFile)
                    found.emplace_back(static_cast<const char*>(name));
            }
            file->GetValueS("ColorFile", color);
            file->GetValueS("TextureFile", texture);
            file->GetValueS("Texture", texture2);
        }
    }
    catch (const std::exception&)
    {
        // A value of the wrong type: the file is not a readable model.
        found.clear();
        color = texture = texture2 = "";
    }
    names = std::move(found);
    names.emplace_back(static_cast<const char*>(color));
    names.emplace_back(static_cast<const char*>(texture));
    names.emplace_back(static_cast<const char*>(texture2));
}
