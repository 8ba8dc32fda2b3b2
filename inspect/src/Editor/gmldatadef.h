#pragma once
// GmlDataDef ("DataDefine"): the item through which a page defines editor
// data types. It holds one table (datadefine.h); the scalar types join it
// with the first "AddData", ahead of the first definition, so they sit at
// indexes 0, 1 and 2. The editable objects ask an item for "GmlDataDef" to
// reach its table. Main thread only.
#include <string>
#include <vector>

#include "datadefine.h"
#include "item.h"

class GmlDataDef : public Item, public DataDefine
{
    LUMO_SCRIPT_CLASS(GmlDataDef, "GmlDataDef", Item, Item)
    SCRIVO_MEMBER_TABLE(GmlDataDef, Item)

public:
    GmlDataDef() = default;
    ~GmlDataDef() override = default;

    void OnCreated() override { Item::OnCreated(); }

    // texts: the type name, then pairs of member name and member type path;
    // an unpaired last text is ignored. Member types resolve over the table
    // as it stands, so a type cannot contain itself; one that does not
    // resolve gives a member of no type and no size. A name used before is
    // stored again but never found by name. Nothing at all for no texts
    // (past registering the scalars).
    virtual void AddData(const std::vector<std::string>& texts);

    // The self-check: a "Vec3" value written and read back, member by
    // member, then a value for "LineEditorData.startpos.x"; everything made
    // is destroyed before it returns. Nothing when "Vec3" does not resolve.
    void SelfTest();

    bool get_BasicTypesRegistered() const { return m_bBasicTypes; }

private:
    bool m_bBasicTypes = false;
};
