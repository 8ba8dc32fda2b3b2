#pragma once
// RequestMonitor ("RequestMonitor"): watches a request table; each
// whole-row update makes the monitor's parent send the network message the
// row names (column 1) with the row's parameters (column 2) as its data.
#include <string>

#include "item.h"
#include "scrivomembers.h"
#include "tablelistener.h"

class MyDbEvent : public MonitorListener
{
public:
    MyDbEvent(Item* owner, int method) : m_owner(owner), m_method(method) {}
    ~MyDbEvent() override = default;
    void OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int kind) override;

    std::string function;
    std::string params;

private:
    script::VREFT<Item> m_owner;
    // 1: ItemIo::too, 2: ItemIo::tos, else nothing is sent.
    int m_method;
};

class RequestMonitor : public Item
{
    LUMO_SCRIPT_CLASS(RequestMonitor, "RequestMonitor", Item, Item)
    SCRIVO_MEMBER_TABLE(RequestMonitor, Item)

public:
    RequestMonitor() = default;
    ~RequestMonitor() override = default;

    // Takes effect at the next SetMonitorTable.
    void SetNetMsgMethod(int method) { m_method = method; }
    void SetMonitorTable(const char* db, const char* table);
    bool OnDelete() override;
    void getLmlstring(const char* name, qfx_singlebyte::XString& out) override;

private:
    int m_method = 0;
    MonitoredTable m_table;
};
