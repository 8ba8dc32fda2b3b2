#pragma once
// The monitored table and the listener a monitor keeps on it.
//
// A listener can be replaced or dropped by the script that it is running
// (SetMonitorTable or deletion from inside the call it made): it is then
// detached at once but freed only after its notice is done, so the
// database never returns into a freed listener. When its monitor goes
// first, the listener frees itself as its notice ends.
#include <memory>
#include <string>
#include <vector>

#include "tbdata.h"

class MonitorListener : public TBDATA::CDBEvent
{
public:
    ~MonitorListener() override = default;
    // Whether a notice is being handled now.
    bool busy() const { return m_depth > 0; }
    // Hands a busy listener to itself: it is freed when its notice ends.
    static void orphan(std::unique_ptr<MonitorListener> listener)
    {
        if (listener && listener->busy())
            listener.release()->m_orphan = true;
    }

protected:
    struct Busy
    {
        explicit Busy(MonitorListener& l) : listener(l) { ++listener.m_depth; }
        ~Busy()
        {
            if (--listener.m_depth == 0 && listener.m_orphan)
                delete &listener;
        }
        MonitorListener& listener;
    };

private:
    int m_depth = 0;
    bool m_orphan = false;
};

class MonitoredTable
{
public:
    MonitoredTable() = default;
    ~MonitoredTable()
    {
        drop();
        for (auto& l : m_retired)
            MonitorListener::orphan(std::move(l));
    }
    MonitoredTable(const MonitoredTable&) = delete;
    MonitoredTable& operator=(const MonitoredTable&) = delete;

    // Drops the old listener, selects "select * from " table into the view
    // and attaches the new listener, whatever the select gave.
    void watch(const char* db, const char* table, std::unique_ptr<MonitorListener> listener)
    {
        drop();
        if (!m_table)
            m_table = new TBDATA::CDBTable();
        const std::string sql = std::string("select * from ") + (table ? table : "");
        m_table->Select(db, sql.c_str(), nullptr, true);
        m_name = table ? table : "";
        m_listener = std::move(listener);
        m_table->AddEvent(m_listener.get(), __FILE__, __LINE__);
    }
    // Detaches and frees the listener (later, when it is handling a notice).
    void drop()
    {
        std::vector<std::unique_ptr<MonitorListener>> idle;
        for (auto& l : m_retired)
            if (l && !l->busy())
                idle.push_back(std::move(l));
        std::erase(m_retired, nullptr);
        if (m_listener)
        {
            if (m_table)
                m_table->DelEvent(m_listener.get());
            if (m_listener->busy())
                m_retired.push_back(std::move(m_listener));
            else
                idle.push_back(std::move(m_listener));
        }
    }
    bool listening() const { return m_listener != nullptr; }
    // The text the view reports about itself, else the name of the table
    // watched; null before any.
    const char* text() const
    {
        const char* own = m_table ? m_table->GetTableText() : nullptr;
        if (own)
            return own;
        return m_name.empty() ? nullptr : m_name.c_str();
    }

private:
    xref<TBDATA::CDBTable> m_table;
    std::unique_ptr<MonitorListener> m_listener;
    std::vector<std::unique_ptr<MonitorListener>> m_retired;
    std::string m_name;
};
