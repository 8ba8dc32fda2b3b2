#pragma once
// K3DConfigObj ("K3DConfig"): translation of texts through the core
// library's process-wide dictionary. "LoadTranslateFile" adds a dictionary
// file read through the runtime's File (disk, packages, memory files);
// "Translate" answers a text's translation, or the text itself. One load
// serves every user of the dictionary. Main thread only.
#include "item.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"

class LUMO3D_API K3DConfigObj : public Item
{
    LM3D_SCRIPT_CLASS(K3DConfigObj, Item)

public:
    K3DConfigObj() = default;
    K3DConfigObj(const K3DConfigObj&) = delete;
    K3DConfigObj& operator=(const K3DConfigObj&) = delete;
    ~K3DConfigObj() override = default;

    // The file's entries added to the dictionary; false (the dictionary as
    // it was) when the file cannot be read or holds nothing.
    static bool LoadTranslateFile(const char* name);
};
