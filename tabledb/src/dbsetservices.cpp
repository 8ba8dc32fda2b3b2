// The database set's own services (dbsetservices.h): registered table
// objects, the periodic update object, the saved select results and the
// driver trace.
#include "dbsetservices.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <unordered_map>

#include "dbset.h"
#include "dbtabledriver.h"
#include "ixprobe.h"
#include "ixsystemTimer.h"
#include "qfxformat.h"
#include "qfxtrace.h"
#include "xassert.h"

namespace
{
// Registered tables, not counted: their owners remove them before they go.
std::unordered_map<std::string, CDBTableInterface*>& registered()
{
    static std::unordered_map<std::string, CDBTableInterface*> tables;
    return tables;
}

// A line on standard output, formatted with the runtime's printf forms.
void consoleLine(const std::string& text)
{
    _qfxTraceStdout(text.data(), text.size());
}
} // namespace

// Registered tables.

bool DbSet::RegDbTable(const char* name, CDBTableInterface* table)
{
    if (!name)
    {
        xassert(false, "Name!=NULL", __FILE__, __LINE__);
        return false;
    }
    if (!registered().emplace(name, table).second)
    {
        xassert(false, "m_RegDbTable.find(Name)==m_RegDbTable.end()", __FILE__, __LINE__);
        return false;
    }
    return true;
}

CDBTableInterface* DbSet::GetRegDbTable(const char* name)
{
    if (!name)
        return nullptr;
    auto found = registered().find(name);
    return found == registered().end() ? nullptr : found->second;
}

bool DbSet::RemoveRegDbTable(const char* name)
{
    xassert(name != nullptr, "Name!=NULL", __FILE__, __LINE__);
    return name && registered().erase(name) != 0;
}

// The periodic update object.

Update::Update() : xcallback(nullptr, nullptr) {}

Update::~Update() = default;

void Update::run()
{
    int64_t now = ixsystemTimer::getInstance()->now();
    int64_t d = int64_t(uint64_t(now) - uint64_t(m_LastTime));
    if (d > 15000)
    {
        // A driver's turn may let its table go, which empties its place; the
        // list itself keeps its length.
        std::vector<DbTableDriver*>& list = DbTableDriverList();
        for (size_t n = 0; n < list.size(); ++n)
            if (DbTableDriver* driver = list[n])
                driver->Update(now);
        m_LastTime = now;
    }
    DbSaveSelect::UpdateSaveSelectResult();
}

Update* Update::Start()
{
    static Update* const update = []
    {
        auto* made = new Update;
        made->AddRef();
        ixsystemTimer* timer = ixsystemTimer::getInstance();
        // Count 0: it runs until the process ends.
        timer->timerList(2)->schedule(made, timer->now(), 30, 0);
        return made;
    }();
    return update;
}

// The driver trace and the retired reader.

void DbSet::ShowDbTableDriver()
{
    ixprobe* probe = ixprobe::getInstance();
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    probe->LevelPrintf(419, "ShowDbTableDriver=[%d]\r\n", int(list.size()));
    for (size_t n = 0; n < list.size(); ++n)
    {
        DbTableDriver* driver = list[n];
        if (!driver)
            continue;
        const char* name = GetTableName(uint32_t(n));
        int refs = driver->getref();
        probe->Printf("Ref=[%d] [%s]\n", refs, name ? name : "");
        consoleLine(_qfxFormatStringA("Ref=[%d] [%s]\n", refs, name ? name : ""));
        probe->LevelPrintf(419, "Ref=[%d] [%s]\r\n", refs, name ? name : "");
    }
}

void DbSet::ReadDataToMem(const char*)
{
    // Tables load on first use; the callers that still call this rely on
    // no effect.
    xassert(false, "ReadDataToMem", __FILE__, __LINE__);
}

void DbSet::SetSaveSelectResult(bool on)
{
    DbSaveSelect::SetOn(on);
}

// Saved select results.

namespace
{
struct SavedSelect
{
    int64_t lastUse = 0; // seconds
    DbRowList rows;
};

struct SavedSelectStore
{
    std::unordered_map<std::string, SavedSelect> entries;
    bool on = false;
    bool swept = false; // whether lastSweep holds a time
    int64_t lastSweep = 0;
    int64_t (*clock)() = nullptr;
};

SavedSelectStore& saved()
{
    static SavedSelectStore store;
    return store;
}

int64_t secondsNow()
{
    SavedSelectStore& s = saved();
    return s.clock ? s.clock() : int64_t(std::time(nullptr));
}

std::string keyOf(const char* first, const char* second)
{
    return std::string(first ? first : "") + "|" + (second ? second : "");
}
} // namespace

namespace DbSaveSelect
{
void SetOn(bool on)
{
    saved().on = on;
}

bool IsOn()
{
    return saved().on;
}

int32_t GetSaveSelectResult(const char* first, const char* second, DbRowList& rows)
{
    SavedSelectStore& s = saved();
    ixprobe::getInstance()->LevelPrintf(57, "GetSaveSelectResult 2 size=%d\r\n", int(s.entries.size()));
    auto found = s.entries.find(keyOf(first, second));
    if (found == s.entries.end())
        return -1;
    rows.insert(rows.begin(), found->second.rows.begin(), found->second.rows.end());
    found->second.lastUse = secondsNow();
    return int32_t(rows.size());
}

void UpdateSaveSelectResult()
{
    SavedSelectStore& s = saved();
    if (s.entries.empty())
        return;
    int64_t now = secondsNow();
    if (!s.swept)
    {
        s.swept = true;
        s.lastSweep = now;
    }
    if (s.entries.size() <= 10000 && now - s.lastSweep <= 60)
        return;
    ixprobe* probe = ixprobe::getInstance();
    probe->LevelPrintf(57, "UpdateSaveSelectResult begin size=%d\r\n", int(s.entries.size()));
    for (auto it = s.entries.begin(); it != s.entries.end();)
    {
        if (now - it->second.lastUse > 180)
            it = s.entries.erase(it);
        else
            ++it;
    }
    probe->LevelPrintf(57, "UpdateSaveSelectResult end size=%d\r\n", int(s.entries.size()));
    s.lastSweep = now;
}

void PutSaveSelectResult(const char* first, const char* second, const DbRowList& rows, int64_t lastUse)
{
    SavedSelect& entry = saved().entries[keyOf(first, second)];
    entry.rows = rows;
    entry.lastUse = lastUse;
}

size_t Count()
{
    return saved().entries.size();
}

void Clear()
{
    SavedSelectStore& s = saved();
    s.entries.clear();
    s.swept = false;
    s.lastSweep = 0;
}

void SetClock(int64_t (*clock)())
{
    saved().clock = clock;
}
} // namespace DbSaveSelect
