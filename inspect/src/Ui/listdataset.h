#pragma once
// The data list's records: keyed texts in display order, with a listener
// told of every change. Plain data, no item.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class IDataChgListener
{
public:
    // position: the display position concerned, -1 when everything changed.
    virtual void OnDataChanged(int position) = 0;

protected:
    ~IDataChgListener() = default;
};

struct ListRecord
{
    int32_t key = -1;
    bool used = false;
    int32_t position = 0;
    std::vector<std::string> values;
};

// Keyed records in display order. Freed records are reused by later adds;
// a key given twice names only the newer record, the older staying shown.
class ListDataSet
{
public:
    explicit ListDataSet(IDataChgListener* listener = nullptr) : m_listener(listener) {}

    void Add(int key, const std::vector<std::string>& values);
    // An unknown key, or one whose record is already free, does nothing.
    void Delete(int key);
    void Clear();
    // Null outside 0 .. Count() - 1.
    const ListRecord* At(int p) const;
    int Count() const { return static_cast<int>(m_order.size()); }
    void SetFieldNames(std::vector<std::string> names) { m_fieldNames = std::move(names); }

    const std::vector<std::string>& get_FieldNames() const { return m_fieldNames; }
    const std::vector<ListRecord>& get_Records() const { return m_records; }
    void set_Listener(IDataChgListener* l) { m_listener = l; }

private:
    void Tell(int position)
    {
        if (m_listener)
            m_listener->OnDataChanged(position);
    }

    std::vector<std::string> m_fieldNames;
    std::vector<ListRecord> m_records;
    std::map<int32_t, int32_t> m_index;
    std::vector<int32_t> m_order;
    IDataChgListener* m_listener = nullptr;
};
