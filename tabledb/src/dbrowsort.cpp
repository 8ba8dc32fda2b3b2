// Row sorting (dbrowsort.h).
#include "dbrowsort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dataset.h"
#include "dberrorbox.h"
#include "dbfieldtype.h"
#include "dbradixsort.h"

namespace
{
enum class KeyKind
{
    None,
    Bool,
    Byte,
    SmallInt,
    Int,
    BigInt,
    Text,
    Date,
    Float,
    Double
};

KeyKind keyKindOf(int code)
{
    switch (code)
    {
    case DBTYPE_BOOLEAN:
        return KeyKind::Bool;
    case DBTYPE_UNSIGNEDTINYINT:
        return KeyKind::Byte;
    case DBTYPE_SMALLINT:
        return KeyKind::SmallInt;
    case DBTYPE_INTEGER:
        return KeyKind::Int;
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        return KeyKind::BigInt;
    case DBTYPE_DATE:
    case DBTYPE_DBTIMESTAMP:
        return KeyKind::Date;
    case DBTYPE_SINGLE:
        return KeyKind::Float;
    case DBTYPE_DOUBLE:
        return KeyKind::Double;
    default:
        return DbIsTextType(code) ? KeyKind::Text : KeyKind::None;
    }
}

// One field value as the comparisons see it: the stored bytes and count
// (null and 0 when the field holds nothing).
struct Value
{
    const char* data = nullptr;
    uint16_t length = 0;
};

template <class T> T load(const Value& v)
{
    T value{};
    if (v.data)
        std::memcpy(&value, v.data, v.length < sizeof value ? v.length : sizeof value);
    return value;
}

template <class T> int compareNumbers(T a, T b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// NaN after every number, equal to NaN.
template <class T> int compareFloating(T a, T b)
{
    bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA || nanB)
        return int(nanA) - int(nanB);
    return compareNumbers(a, b);
}

// Unsigned bytes up to the first NUL or the stored count; no text before
// every text.
int compareTexts(const Value& a, const Value& b)
{
    if (!a.data || !b.data)
        return int(a.data != nullptr) - int(b.data != nullptr);
    for (uint16_t i = 0;; ++i)
    {
        unsigned ca = i < a.length ? static_cast<unsigned char>(a.data[i]) : 0;
        unsigned cb = i < b.length ? static_cast<unsigned char>(b.data[i]) : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

int compareDates(const Value& a, const Value& b)
{
    DbDateTime x = load<DbDateTime>(a), y = load<DbDateTime>(b);
    const uint16_t left[] = {x.wYear, x.wMonth, x.wDay, x.wHour, x.wMinute, x.wSecond, x.wMilliseconds};
    const uint16_t right[] = {y.wYear, y.wMonth, y.wDay, y.wHour, y.wMinute, y.wSecond, y.wMilliseconds};
    for (size_t i = 0; i < std::size(left); ++i)
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    return 0;
}

int compare(KeyKind kind, const Value& a, const Value& b)
{
    switch (kind)
    {
    case KeyKind::Bool:
        return compareNumbers(load<uint16_t>(a) == 0xFFFF, load<uint16_t>(b) == 0xFFFF);
    case KeyKind::Byte:
        return compareNumbers(load<uint8_t>(a), load<uint8_t>(b));
    case KeyKind::SmallInt:
        return compareNumbers(load<int16_t>(a), load<int16_t>(b));
    case KeyKind::Int:
        return compareNumbers(load<int32_t>(a), load<int32_t>(b));
    case KeyKind::BigInt:
        return compareNumbers(load<int64_t>(a), load<int64_t>(b));
    case KeyKind::Text:
        return compareTexts(a, b);
    case KeyKind::Date:
        return compareDates(a, b);
    case KeyKind::Float:
        return compareFloating(load<float>(a), load<float>(b));
    case KeyKind::Double:
        return compareFloating(load<double>(a), load<double>(b));
    case KeyKind::None:
        break;
    }
    return 0;
}

// Reads field of the rows of a list as an accessor bound to each would,
// with one accessor that no row is bound to.
class FieldReader
{
public:
    FieldReader(DatasetDataDef* def, int field, DbMemMgr* memMgr, int useType) : m_field(field)
    {
        m_oper.Init(def, nullptr, memMgr, useType);
    }
    Value operator()(DbMemMgr* row)
    {
        Value v;
        v.data = m_oper.GetDataOf(row ? row->GetBuf() : nullptr, m_field, v.length);
        if (!v.data)
            v.length = 0;
        return v;
    }

private:
    DatasetDataOper m_oper;
    int m_field;
};

// The key of an integer kind as an unsigned number in the kind's order.
uint64_t orderKey(KeyKind kind, const Value& v)
{
    switch (kind)
    {
    case KeyKind::Bool:
        return load<uint16_t>(v) == 0xFFFF ? 1 : 0;
    case KeyKind::Byte:
        return load<uint8_t>(v);
    case KeyKind::SmallInt:
        return uint64_t(int64_t(load<int16_t>(v))) ^ (uint64_t(1) << 63);
    case KeyKind::Int:
        return uint64_t(int64_t(load<int32_t>(v))) ^ (uint64_t(1) << 63);
    default: // BigInt
        return uint64_t(load<int64_t>(v)) ^ (uint64_t(1) << 63);
    }
}

bool isIntegerKind(KeyKind kind)
{
    return kind == KeyKind::Bool || kind == KeyKind::Byte || kind == KeyKind::SmallInt ||
           kind == KeyKind::Int || kind == KeyKind::BigInt;
}

// The first element for which before(element) is false.
template <class Before> DbRowList::iterator lowerBound(DbRowList& list, Before before)
{
    size_t low = 0, high = list.size();
    while (low < high)
    {
        size_t mid = low + (high - low) / 2;
        if (before(list[mid]))
            low = mid + 1;
        else
            high = mid;
    }
    return list.begin() + std::ptrdiff_t(low);
}
} // namespace

void DbRowSort::AddDbRow(DatasetDataDef* def, uint8_t type, DbRowList& list, DbMemMgr* row, int field,
                         int8_t descending, DbMemMgr* memMgr, int useType)
{
    xref<DbMemMgr> hold(row);
    if (!row)
        return;
    if (field < 0 || list.empty())
    {
        list.push_back(hold);
        return;
    }
    KeyKind kind = keyKindOf(type);
    if (kind == KeyKind::None)
    {
        // No order for such a field: the row is kept where it was found.
        DbErrorBox("DbRowSort::AddDbRow:未支持的数据类型:%d\n", int(type));
        list.push_back(hold);
        return;
    }
    FieldReader own(def, field, memMgr, useType);
    Value value = own(row);
    FieldReader reader(def, field, memMgr, useType);
    // Before the new row: less ascending, greater descending. Equal rows
    // are not before it, so it goes in front of them.
    const int sign = descending ? 1 : -1;
    auto at = lowerBound(list, [&](DbMemMgr* element) { return compare(kind, reader(element), value) == sign; });
    list.insert(at, hold);
}

DbRowList::iterator DbRowSort::GetDataInIndex2(DbRowList& list, int field, const void* key, uint8_t type,
                                               DatasetDataDef* def, DbMemMgr* memMgr, int useType)
{
    KeyKind kind = keyKindOf(type);
    if (kind != KeyKind::Int && kind != KeyKind::SmallInt && kind != KeyKind::BigInt && kind != KeyKind::Text)
    {
        DbErrorBox("DbRowSort::GetDataInIndex2:未支持的数据类型:%d\n", int(type));
        return list.end();
    }
    if (!key)
        return list.end();
    FieldReader reader(def, field, memMgr, useType);
    if (kind == KeyKind::Text)
    {
        const char* text = static_cast<const char*>(key);
        Value wanted{text, uint16_t(std::min<size_t>(std::strlen(text) + 1, 0xFFFF))};
        return lowerBound(list, [&](DbMemMgr* element) { return compareTexts(reader(element), wanted) < 0; });
    }
    if (kind == KeyKind::BigInt)
    {
        int64_t wanted;
        std::memcpy(&wanted, key, sizeof wanted);
        return lowerBound(list, [&](DbMemMgr* element) { return load<int64_t>(reader(element)) < wanted; });
    }
    int32_t wanted;
    std::memcpy(&wanted, key, sizeof wanted);
    return lowerBound(list,
                      [&](DbMemMgr* element)
                      {
                          Value v = reader(element);
                          int32_t stored = kind == KeyKind::SmallInt ? load<int16_t>(v) : load<int32_t>(v);
                          return stored < wanted;
                      });
}

void DbRowSort::SortDbRows(DatasetDataDef* def, uint8_t type, DbRowList& list, int field, int8_t descending,
                           DbMemMgr* memMgr, int useType)
{
    if (field < 0 || list.size() < 2)
        return;
    KeyKind kind = keyKindOf(type);
    if (kind == KeyKind::None)
    {
        for (size_t i = 1; i < list.size(); ++i)
            DbErrorBox("DbRowSort::AddDbRow:未支持的数据类型:%d\n", int(type));
        return;
    }
    FieldReader reader(def, field, memMgr, useType);
    DbRowList sorted;
    sorted.reserve(list.size());
    if (isIntegerKind(kind))
    {
        // Integers: each key read once into an order-preserving number
        // (inverted when descending) beside its place, the places taken
        // in reverse, so that a stable sort puts later rows first among
        // equals; sorted by the bits in which the keys differ.
        struct Entry
        {
            uint64_t key;
            uint32_t place;
        };
        std::vector<Entry> entries(list.size());
        uint64_t lowest = ~uint64_t(0), highest = 0;
        for (size_t i = 0; i < list.size(); ++i)
        {
            const uint32_t place = uint32_t(list.size() - 1 - i);
            uint64_t key = orderKey(kind, reader(list[place].get()));
            if (descending)
                key = ~key;
            lowest = std::min(lowest, key);
            highest = std::max(highest, key);
            entries[i] = {key, place};
        }
        for (Entry& e : entries)
            e.key -= lowest;
        sorted.resize(list.size());
        DbRadixSort(
            entries.data(), entries.size(), 0, std::bit_width(highest - lowest), [](const Entry& e) { return e.key; },
            [&](size_t at, const Entry& e) { sorted[at] = std::move(list[e.place]); });
        list.swap(sorted);
        return;
    }
    // Each key read once; the values stay where the held rows keep them.
    struct Entry
    {
        Value value;
        size_t place;
    };
    std::vector<Entry> entries(list.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        // Reversed, so that a stable sort puts later rows first among equals.
        size_t place = list.size() - 1 - i;
        entries[i] = {reader(list[place].get()), place};
    }
    const int sign = descending ? 1 : -1;
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return compare(kind, a.value, b.value) == sign; });
    for (const Entry& e : entries)
        sorted.push_back(std::move(list[e.place]));
    list.swap(sorted);
}
