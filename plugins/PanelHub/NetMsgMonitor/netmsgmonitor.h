#pragma once
// NetMsgMonitor ("NetMsgMonitor"): watches a table that network messages
// fill; each whole-row update makes the monitor's parent run the script
// function the row names, with the row's parameters as text arguments.
#include <string>

#include "item.h"
#include "scrivomembers.h"
#include "tablelistener.h"

class NetMsgDbEvent : public MonitorListener
{
public:
    explicit NetMsgDbEvent(Item* owner) : m_owner(owner) {}
    ~NetMsgDbEvent() override = default;
    void OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int kind) override;

    std::string szScriptFuncName;
    std::string szFuncName;
    std::string params;

private:
    // Counted, so a parent deleted before the monitor is seen as gone
    // rather than used after it was freed.
    script::VREFT<Item> m_owner;
};

class NetMsgMonitor : public Item
{
    LUMO_SCRIPT_CLASS(NetMsgMonitor, "NetMsgMonitor", Item, Item)
    SCRIVO_MEMBER_TABLE(NetMsgMonitor, Item)

public:
    NetMsgMonitor() = default;
    ~NetMsgMonitor() override = default;

    void SetMonitorTable(const char* db, const char* table);
    bool OnDelete() override;
    void getLmlstring(const char* name, qfx_singlebyte::XString& out) override;

private:
    MonitoredTable m_table;
};
