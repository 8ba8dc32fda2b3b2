// The data list's records (listdataset.h).
#include "listdataset.h"

// Takes the first free slot of m_records or grows the pool, while the display place is a separate
// matter: the slot number goes to the end of m_order. After slot 1 of three is deleted, the next
// record is stored in slot 1 but shown last, at position 2.
void ListDataSet::Add(int key, const std::vector<std::string>& values)
{
    int32_t number = -1;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (!m_records[i].used)
        {
            number = static_cast<int32_t>(i);
            break;
        }
    if (number < 0)
    {
        number = static_cast<int32_t>(m_records.size());
        m_records.emplace_back();
    }
    ListRecord& r = m_records[static_cast<size_t>(number)];
    r.used = true;
    r.values = values;
    r.key = key;
    m_order.push_back(number);
    r.position = static_cast<int32_t>(m_order.size()) - 1;
    m_index[key] = number;
    Tell(r.position);
}

void ListDataSet::Delete(int key)
{
    auto it = m_index.find(key);
    if (it == m_index.end())
        return;
    ListRecord& r = m_records[static_cast<size_t>(it->second)];
    if (!r.used)
        return;
    r.used = false;
    r.key = -1;
    r.values.clear();
    const int32_t position = r.position;
    m_order.erase(m_order.begin() + position);
    Tell(position);
    // The entries after the gap moved up by one in m_order, so their records need the stored
    // position rewritten; a later Delete erases from m_order by that number.
    for (size_t p = static_cast<size_t>(position); p < m_order.size(); ++p)
        m_records[static_cast<size_t>(m_order[p])].position = static_cast<int32_t>(p);
    m_index.erase(it);
}

void ListDataSet::Clear()
{
    m_records.clear();
    m_index.clear();
    m_order.clear();
    Tell(-1);
}

const ListRecord* ListDataSet::At(int p) const
{
    if (p < 0 || p >= Count())
        return nullptr;
    return &m_records[static_cast<size_t>(m_order[static_cast<size_t>(p)])];
}
