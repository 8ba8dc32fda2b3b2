#pragma once
// DbManage: the script object through which scripts and pages use the
// in-memory database. Items register rows and tables with it and hear their
// changes as item function calls with the ids below.
#include <vector>

#include "item.h"
#include "lumo2ex_api.h"

struct EventData;

class LUMO2EX_API DbManage : public Item
{
public:
    // The item function ids of the change calls, interned at load; other
    // plug-ins (the controls) compare against them.
    static int FUN_DBROWCHANG;
    static int FUN_DBTABLECHANG;
    static int FUN_REGDBTABLEOK;
    static int FUN_SELECTEND;

    // The process-wide registrations, shared by every DbManage.
    static std::vector<EventData*> m_vDBRowChg;
    static std::vector<EventData*> m_vDBTableChg;
};
