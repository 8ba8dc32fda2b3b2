#pragma once
// ObjDefine ("ObjDefine"): loads an object-definition table file into the
// library's one object-definition reader and warns when the file gives no
// rows. All ObjDefine objects share the reader; it holds the table of the
// file loaded last in the run, until the run's end. Main thread only.
#include "item.h"
#include "scrivomembers.h"

class Excel;

class ObjDefine : public Item
{
    LUMO_SCRIPT_CLASS(ObjDefine, "ObjDefine", Item, Item)
    SCRIVO_MEMBER_TABLE(ObjDefine, Item)

public:
    ObjDefine() = default;
    ~ObjDefine() override = default;

    // Loads the file into the reader (replacing its table); alerts with the
    // path when the reader then holds no rows.
    void LoadObjDef(const char* path);
};

namespace ksc
{
// The process's object-definition reader: never null.
Excel& ObjDefReader();
} // namespace ksc
