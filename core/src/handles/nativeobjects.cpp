// The process-wide native-object table (qfxnativeobjects.h).
#include "qfxnativeobjects.h"

#include "xsharedatamap.h"

namespace qfx
{
// Files the object under the next counter value and returns that as its handle. Null is not stored
// and gives 0. The same object added twice gets two handles, each valid until removed.
int64_t NativeObjectTable::add(uint64_t type, void* object)
{
    if (!object)
        return 0;
    std::lock_guard<std::mutex> hold(m_lock);
    const int64_t handle = m_next++;
    m_entries[handle] = {type, object};
    return handle;
}

bool NativeObjectTable::remove(int64_t handle)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries.erase(handle) != 0;
}

// Handles are the key, so finding an object means walking the whole table. Every handle that
// refers to it goes, whatever its type.
void NativeObjectTable::removeObject(const void* object)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.object == object ? m_entries.erase(it) : std::next(it);
}

void* NativeObjectTable::find(int64_t handle, uint64_t type) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_entries.find(handle);
    // The caller gets an untyped pointer to cast, so a handle filed under another type is answered
    // like an unknown one.
    if (it == m_entries.end() || it->second.type != type)
        return nullptr;
    return it->second.object;
}

size_t NativeObjectTable::size() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries.size();
}

NativeObjectTable& NativeObjectTable::instance()
{
    static std::mutex making;
    static NativeObjectTable* table = nullptr;
    std::lock_guard<std::mutex> hold(making);
    if (!table)
    {
        // The shared registry holds the table's address under a fixed key, so a table already
        // published there is adopted instead of making a second one.
        xsharedatamap* registry = xsharedatamap::instance();
        table = reinterpret_cast<NativeObjectTable*>(
            static_cast<uintptr_t>(registry->get(kNativeObjectTableKey)));
        if (!table)
        {
            table = new NativeObjectTable;
            registry->set(kNativeObjectTableKey, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(table)));
        }
    }
    return *table;
}
} // namespace qfx
