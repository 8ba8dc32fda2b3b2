#pragma once
// DbgConfig ("KscConfig"): the scripts' window onto the debug switches. The
// switches are read and written live in the process's record; the counters
// read what the record counted between this object's last two updates.
#include "item.h"
#include "kscdebug.h"
#include "scrivomembers.h"

class DbgConfig : public Item
{
    LUMO_SCRIPT_CLASS(DbgConfig, "DbgConfig", Item, Item)
    SCRIVO_MEMBER_TABLE(DbgConfig, Item)

public:
    DbgConfig() = default;
    ~DbgConfig() override = default;

    // The item's update, then the record's snapshot; the record's counters
    // start again from zero.
    void update() override;

    const ksc::DebugSwitchRecord& snapshot() const { return m_snapshot; }

private:
    ksc::DebugSwitchRecord m_snapshot;
};
