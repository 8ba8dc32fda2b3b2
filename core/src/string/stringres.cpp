// The program's numbered string resources, registered at start-up.
#include <map>
#include <mutex>
#include <string>

#include "qfxstring.h"

namespace
{
// The mutex guards texts; both registration and lookup hold it while they touch the map.
struct StringResTable
{
    std::mutex lock;
    std::map<unsigned, std::string> texts;
};

StringResTable& Table()
{
    // Never destroyed: static destructors of other modules may still load.
    static StringResTable* table = new StringResTable;
    return *table;
}
} // namespace

void _qfxRegisterStringRes(unsigned id, const char* text)
{
    StringResTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Null removes the entry, while an empty text is stored and still found by a lookup.
    if (text)
        t.texts[id] = text;
    else
        t.texts.erase(id);
}

void _qfxRegisterStringResTable(const QFX_STRINGRES* table, size_t count)
{
    // The lock is taken per entry, so another thread may see a table half registered. A null table
    // registers nothing.
    for (size_t i = 0; table && i < count; ++i)
        _qfxRegisterStringRes(table[i].id, table[i].text);
}

bool _qfxLookupStringRes(unsigned id, qfx_singlebyte::XString& out)
{
    std::string text;
    {
        StringResTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.texts.find(id);
        if (it == t.texts.end())
            return false;
        // The text is copied under the lock and out is built after it is released. An unknown
        // identifier leaves out unchanged.
        text = it->second;
    }
    out = qfx_singlebyte::XString(text.data(), static_cast<int>(text.size()));
    return true;
}
