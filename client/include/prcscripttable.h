#pragma once
// A process table of the state machine: a keyed list of script texts that
// the machine's script methods fill and that process states consume when
// they read their rows. Keys may repeat; a lookup gives the first entry of
// the key and a removal takes that first entry out, so a second entry of a
// key applies to the next reader.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class PrcScriptTable
{
public:
    struct Entry
    {
        int32_t key = 0;
        // Script text, GBK.
        std::string script;
    };

    void Add(int32_t key, std::string script) { m_entries.push_back(Entry{key, std::move(script)}); }

    // The text of the first entry with the key, or null.
    const std::string* Find(int32_t key) const
    {
        for (const Entry& e : m_entries)
            if (e.key == key)
                return &e.script;
        return nullptr;
    }
    std::string* Find(int32_t key)
    {
        for (Entry& e : m_entries)
            if (e.key == key)
                return &e.script;
        return nullptr;
    }
    bool Has(int32_t key) const { return Find(key) != nullptr; }

    // Removes the first entry with the key; false when there is none.
    bool Remove(int32_t key)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->key == key)
            {
                m_entries.erase(it);
                return true;
            }
        return false;
    }

    void Clear() { m_entries.clear(); }
    bool Empty() const { return m_entries.empty(); }
    size_t Size() const { return m_entries.size(); }
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
