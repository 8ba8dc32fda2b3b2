#pragma once
// CStrFilter ("CStrFilter"): three yes/no tests of the characters of a GBK
// text for the pages (names and the like). Stateless.
#include "item.h"
#include "scrivomembers.h"

class CStrFilter : public Item
{
    LUMO_SCRIPT_CLASS(CStrFilter, "CStrFilter", Item, Item)
    SCRIVO_MEMBER_TABLE(CStrFilter, Item)

public:
    CStrFilter() = default;
    ~CStrFilter() override = default;
};
