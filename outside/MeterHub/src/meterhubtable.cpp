// Statistics tables kept in memory and rewritten as CSV files.
#include "meterhubtable.h"

#include <cstdio>
#include <set>

#include "qfxdiskname.h"

namespace meterhub
{
namespace
{
// Table names are the system's own texts; the file-name layer gives their
// disk form.
std::FILE* createFile(const std::string& name) { return qfx::disk::FOpen(name.c_str(), "wb"); }

// Lock order: this one first, then a table's m_lock, as flushAll does. The reverse order could
// deadlock.
std::mutex g_tablesLock;
std::set<Table*>& tables()
{
    // Allocated and never deleted, so flushAll can still walk the set during static destruction.
    static std::set<Table*>* const all = new std::set<Table*>;
    return *all;
}
} // namespace

Table::Table()
{
    std::lock_guard<std::mutex> guard(g_tablesLock);
    tables().insert(this);
}

Table::~Table()
{
    {
        // Leaving the set first waits out a running flushAll and keeps later ones from reaching a
        // table being destroyed.
        std::lock_guard<std::mutex> guard(g_tablesLock);
        tables().erase(this);
    }
    flush();
}

bool Table::open(const char* file, int every)
{
    if (!file || !*file)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_file = file;
    m_every = every > 0 ? every : 4000;
    m_sinceWrite = 0;
    // Writing at once proves the file can be created; on failure, record and flush do nothing.
    m_open = writeLocked();
    return m_open;
}

void Table::record(uint32_t key, uint32_t amount)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open)
        return;
    Row& row = m_rows[key];
    ++row.count;
    row.amount += amount;
    if (++m_sinceWrite >= m_every)
    {
        // With every = 3, the third record writes and restarts the count; flush does not restart
        // it.
        m_sinceWrite = 0;
        writeLocked();
    }
}

bool Table::flush()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open && writeLocked();
}

std::map<uint32_t, Table::Row> Table::rows() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rows;
}

// The caller must hold m_lock, which is not recursive. Each write replaces the whole file.
bool Table::writeLocked()
{
    std::FILE* f = createFile(m_file);
    if (!f)
        return false;
    bool ok = std::fputs("id,count,bytes\n", f) >= 0;
    for (const auto& [key, row] : m_rows)
        ok = ok && std::fprintf(f, "%u,%llu,%llu\n", key, static_cast<unsigned long long>(row.count),
                                static_cast<unsigned long long>(row.amount)) > 0;
    // fclose comes first so the file is closed even after a failed write; buffered output may fail
    // only here.
    return std::fclose(f) == 0 && ok;
}

void flushAll()
{
    std::lock_guard<std::mutex> guard(g_tablesLock);
    for (Table* t : tables())
        t->flush();
}
} // namespace meterhub
