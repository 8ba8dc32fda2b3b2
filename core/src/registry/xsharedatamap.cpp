// The service registry's table.
#include "xsharedatamap.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "xassert.h"

struct xsharedatamap::Table
{
    struct Entry
    {
        std::string name;
        uint64_t value;
    };

    std::mutex lock;
    std::vector<Entry> entries;
    uint32_t capacity;

    Entry* find(const char* name)
    {
        for (Entry& e : entries)
            if (std::strcmp(e.name.c_str(), name) == 0)
                return &e;
        return nullptr;
    }
};

xsharedatamap::xsharedatamap(uint32_t capacity) : m_table(new Table)
{
    m_table->capacity = capacity;
    m_table->entries.reserve(capacity);
}

xsharedatamap::~xsharedatamap()
{
    delete m_table;
}

bool xsharedatamap::set(const char* name, uint64_t value)
{
    if (!name)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_table->lock);
        if (Table::Entry* e = m_table->find(name))
        {
            e->value = value;
            return true;
        }
        if (m_table->entries.size() < m_table->capacity)
        {
            m_table->entries.push_back({name, value});
            return true;
        }
    }
    // A full table means a runaway registration; refusing keeps every
    // service already published reachable. Reported unlocked: the report
    // may show a box, and a box hook may use the registry.
    xassert(false, "m_szCount<m_pArraySz", __FILE__, __LINE__);
    return false;
}

uint64_t xsharedatamap::get(const char* name)
{
    if (!name)
        return 0;
    std::lock_guard<std::mutex> guard(m_table->lock);
    Table::Entry* e = m_table->find(name);
    return e ? e->value : 0;
}

uint32_t xsharedatamap::count()
{
    std::lock_guard<std::mutex> guard(m_table->lock);
    return static_cast<uint32_t>(m_table->entries.size());
}

xsharedatamap* xsharedatamap::instance()
{
    // Never destroyed: modules look services up from their static
    // destructors at exit.
    static xsharedatamap* table = new xsharedatamap();
    return table;
}
