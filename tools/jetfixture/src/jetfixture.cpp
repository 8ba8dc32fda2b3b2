// Jet 4 pages, as laid out here:
//   0        the header (its key area RC4-scrambled, as every Jet 4 file has it)
//   1        a data page holding the usage maps of every table
//   2        the catalogue's table definition ("MSysObjects"), then its data
//   then     per table: its definition page, then its data pages
//   last     one page per long value too large for its row
#include "jetfixture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "codepage.h"
#include "qfxdiskname.h"

namespace jetfixture
{
namespace
{
// Page numbers times this size give file offsets, so each page Build collects must be exactly this
// long.
constexpr size_t kPage = 4096;
using Bytes = std::vector<uint8_t>;

// Overwrites two bytes in place, low byte first; both must already exist. The Put functions patch
// fields of a page that has its size, the Add functions append to a buffer that grows.
void Put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
void Add8(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
}
void Add16(Bytes& b, uint32_t v)
{
    Add8(b, v);
    Add8(b, v >> 8);
}
void Add32(Bytes& b, uint32_t v)
{
    Add16(b, v & 0xFFFF);
    Add16(b, v >> 16);
}
// The Add functions are built on each other, each writing its low half first, so the whole value
// comes out little-endian whatever the host's byte order.
void Add64(Bytes& b, uint64_t v)
{
    Add32(b, static_cast<uint32_t>(v));
    Add32(b, static_cast<uint32_t>(v >> 32));
}

[[noreturn]] void Refuse(const std::string& what)
{
    // WriteFile catches this exception type and turns its text into the caller's error. Callers
    // rely on control not coming back: Want, for one, dereferences its pointer right after the
    // check.
    throw std::invalid_argument(what);
}

std::u16string Wide(const std::string& gbk, const std::string& what)
{
    // Checked before the conversion, so that a bad name or text is reported with its place instead
    // of reaching the file in some converted form.
    if (!codepage::IsValidGbk(gbk))
    {
        Refuse(what + " is not valid GBK");
    }
    return codepage::GbkToUtf16(gbk);
}

void AddUcs2(Bytes& b, const std::u16string& text)
{
    for (char16_t c : text)
    {
        Add16(b, c);
    }
}

// The RC4 stream that scrambles the header's key area.
void Rc4(uint8_t* data, size_t size, const uint8_t* key, size_t keySize)
{
    // XOR with the key stream, done in place, so the same call with the same key also unscrambles.
    // The key must not be empty, because its size is used as a divisor.
    std::array<uint8_t, 256> s;
    for (size_t i = 0; i < 256; ++i)
    {
        s[i] = static_cast<uint8_t>(i);
    }
    for (size_t i = 0, j = 0; i < 256; ++i)
    {
        j = (j + s[i] + key[i % keySize]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (size_t n = 0, i = 0, j = 0; n < size; ++n)
    {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

bool IsFixed(Type t)
{
    // Boolean counts as fixed although it takes no row bytes; that keeps it out of the
    // variable-column numbering in Lay.
    return t != Type::Text && t != Type::Memo && t != Type::Ole && t != Type::Binary;
}

// Bytes a fixed column takes in a row; yes/no values live in the null mask.
uint16_t FixedSize(Type t)
{
    // These sizes must equal what AddFixed appends for the same type: Lay reserves space by them,
    // and EncodeRow copies the field in at its full length. A mismatch would overwrite the next
    // column.
    switch (t)
    {
    case Type::Boolean:
        return 0;
    case Type::Byte:
        return 1;
    case Type::Integer:
        return 2;
    case Type::Long:
    case Type::Single:
        return 4;
    case Type::Currency:
    case Type::Double:
    case Type::DateTime:
        return 8;
    case Type::ReplicationId:
        return 16;
    case Type::Numeric:
        // One sign byte and four words of four bytes, as AddNumeric writes them.
        return 17;
    default:
        return 0;
    }
}

// The size the definition declares: bytes for texts (two per character).
uint16_t DeclaredSize(const Column& c)
{
    switch (c.type)
    {
    case Type::Text:
        return static_cast<uint16_t>(c.length * 2);
    case Type::Binary:
        return c.length;
    case Type::Memo:
    case Type::Ole:
        return 0;
    case Type::Boolean:
        return 1;
    default:
        return FixedSize(c.type);
    }
}

// Where each column lives in a row. Both vectors have an entry for every column, and the one that
// does not apply holds 0, so IsFixed has to be asked before either is read.
struct Layout
{
    std::vector<uint16_t> fixedOffset; // per column
    std::vector<uint16_t> varIndex;    // per column
    uint16_t fixedBytes = 0;
    uint16_t varCount = 0;
};

// For Long, Text, Double, Memo the fixed offsets are 0, 0, 4, 0 and the variable indexes 0, 0, 0,
// 1, with 12 fixed bytes and 2 variable columns. Offsets count from the start of the fixed area,
// so EncodeRow adds 2 for the column count in front of it.
Layout Lay(const std::vector<Column>& columns)
{
    Layout l;
    for (const Column& c : columns)
    {
        l.fixedOffset.push_back(IsFixed(c.type) ? l.fixedBytes : 0);
        l.varIndex.push_back(IsFixed(c.type) ? 0 : l.varCount);
        if (IsFixed(c.type))
        {
            // Does not wrap: Build admits at most 255 columns, and 255 of the widest, 17 bytes,
            // make 4335.
            l.fixedBytes = static_cast<uint16_t>(l.fixedBytes + FixedSize(c.type));
        }
        else
        {
            ++l.varCount;
        }
    }
    return l;
}

// Numeric: a sign byte, then the 128-bit magnitude as four 32-bit words,
// the most significant first, each little-endian.
void AddNumeric(Bytes& b, const std::string& text, const Column& c)
{
    std::string digits;
    bool negative = false, point = false;
    int fraction = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        char ch = text[i];
        if (i == 0 && (ch == '-' || ch == '+'))
        {
            negative = ch == '-';
        }
        else if (ch == '.' && !point)
        {
            point = true;
        }
        else if (ch >= '0' && ch <= '9')
        {
            digits += ch;
            fraction += point ? 1 : 0;
        }
        else
        {
            Refuse("column '" + c.name + "': '" + text + "' is not a decimal");
        }
    }
    // The empty test catches "", "-" and ".", which pass the loop without a digit. Written
    // fraction digits are counted even when they are zeros, so "1.50" is refused for scale 1.
    if (digits.empty() || fraction > c.scale)
    {
        Refuse("column '" + c.name + "': '" + text + "' does not fit the column's scale");
    }
    // Padding makes the digits a whole number of the column's smallest unit: "-12.50" at scale 4
    // has digits "1250" and fraction 2, gets two zeros and becomes 125000.
    digits.append(static_cast<size_t>(c.scale - fraction), '0');
    unsigned __int128 magnitude = 0;
    for (char ch : digits)
    {
        unsigned __int128 next = magnitude * 10 + static_cast<unsigned>(ch - '0');
        // Unsigned arithmetic wraps silently at 128 bits. After a wrap, dividing by ten no longer
        // gives the old magnitude back, which is how the overflow shows.
        if (next / 10 != magnitude)
        {
            Refuse("column '" + c.name + "': '" + text + "' is too large");
        }
        magnitude = next;
    }
    Add8(b, negative ? 0x80 : 0x00);
    // For 125000, which is 0x1E848, the first three words are zero and the last is written as 48
    // E8 01 00.
    for (int word = 3; word >= 0; --word)
    {
        Add32(b, static_cast<uint32_t>(magnitude >> (32 * word)));
    }
}

// The value must hold exactly the alternative T; an int64_t is not converted for a Double column.
// The reference points into v and lives no longer than it does. The kind text completes the
// message.
template <class T> const T& Want(const Value& v, const Column& c, const char* kind)
{
    const T* p = std::get_if<T>(&v);
    if (!p)
    {
        Refuse("column '" + c.name + "' takes " + kind);
    }
    return *p;
}

// Both bounds are inclusive. Checking here lets AddFixed narrow the number without losing digits.
int64_t WantInt(const Value& v, const Column& c, int64_t lo, int64_t hi)
{
    int64_t n = Want<int64_t>(v, c, "a whole number");
    if (n < lo || n > hi)
    {
        Refuse("column '" + c.name + "': " + std::to_string(n) + " does not fit");
    }
    return n;
}

// EncodeRow calls this only for values that are present and not Boolean, so the default branch has
// nothing to write. Each case appends the number of bytes FixedSize gives for the type.
void AddFixed(Bytes& b, const Value& v, const Column& c)
{
    switch (c.type)
    {
    case Type::Byte:
        Add8(b, static_cast<uint32_t>(WantInt(v, c, 0, 255)));
        break;
    case Type::Integer:
        // The conversion to unsigned keeps the two's complement bits, and Add16 takes the low
        // half: -2 becomes FE FF.
        Add16(b, static_cast<uint32_t>(WantInt(v, c, INT16_MIN, INT16_MAX)));
        break;
    case Type::Long:
        Add32(b, static_cast<uint32_t>(WantInt(v, c, INT32_MIN, INT32_MAX)));
        break;
    case Type::Currency:
        Add64(b, static_cast<uint64_t>(Want<int64_t>(v, c, "ten-thousandths")));
        break;
    case Type::Single:
    {
        float f = static_cast<float>(Want<double>(v, c, "a real number"));
        uint32_t bits;
        // Copies the bit pattern as it is; a cast of the float to an integer would convert the
        // number instead.
        std::memcpy(&bits, &f, 4);
        Add32(b, bits);
        break;
    }
    case Type::Double:
    case Type::DateTime:
    {
        double d = Want<double>(v, c, "a real number");
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        Add64(b, bits);
        break;
    }
    case Type::ReplicationId:
    {
        const std::string& g = Want<std::string>(v, c, "16 bytes");
        if (g.size() != 16)
        {
            Refuse("column '" + c.name + "' takes 16 bytes");
        }
        b.insert(b.end(), g.begin(), g.end());
        break;
    }
    case Type::Numeric:
        AddNumeric(b, Want<std::string>(v, c, "a decimal text"), c);
        break;
    default:
        break;
    }
}

// Long values too large to share their row's page: each takes a page of
// its own ("LVAL" pages), numbered from firstPage, after every other page.
struct LongPages
{
    // Zero during the first pass of Write, the real page number during the second.
    uint32_t firstPage = 0;
    // The value at position k goes on page firstPage + k, so Build must append these pages in this
    // order.
    std::vector<Bytes> values;
};
// Counted in bytes of the stored form: a memo of 512 UTF-16 units is 1024 bytes and stays in the
// row, one of 513 moves out.
constexpr size_t kLongInRow = 1024;

// A long value: its length with a flag, a record pointer, four zero bytes.
// Flag 0x80: the bytes follow inside the row; 0x40: they are the one row of
// the page pointed to.
void AddLong(Bytes& b, const Bytes& data, LongPages* longs)
{
    // Without a LongPages the value stays in the row whatever its size, and the row limit in
    // EncodeRow is then the only bound.
    if (!longs || data.size() <= kLongInRow)
    {
        Add32(b, static_cast<uint32_t>(data.size()) | 0x80000000u);
        Add32(b, 0);
        Add32(b, 0);
        b.insert(b.end(), data.begin(), data.end());
        return;
    }
    // A page's header takes 14 bytes and the offset of its single row 2, which leaves 4080 for the
    // value.
    if (data.size() > kPage - 16)
    {
        Refuse("a long value of " + std::to_string(data.size()) + " bytes does not fit one page");
    }
    // Taken before the value is added, so the count is this value's position: with firstPage 9 and
    // two values already stored, it goes on page 11.
    uint32_t page = longs->firstPage + static_cast<uint32_t>(longs->values.size());
    longs->values.push_back(data);
    Add32(b, static_cast<uint32_t>(data.size()) | 0x40000000u);
    // The low byte is the row number and the rest the page, so page 11 gives 0x0B00.
    Add32(b, page << 8); // row 0 of that page
    Add32(b, 0);
}

// The row is built front to back: column count, fixed area, variable data, then a trailer with the
// offsets and the null mask. Fixed fields are copied to their reserved places, variable ones
// appended as they come.
Bytes EncodeRow(const std::vector<Column>& columns, const Layout& l, const std::vector<Value>& values,
                LongPages* longs = nullptr)
{
    if (values.size() != columns.size())
    {
        Refuse("a row holds " + std::to_string(values.size()) + " values for " +
               std::to_string(columns.size()) + " columns");
    }
    Bytes row;
    Add16(row, static_cast<uint32_t>(columns.size()));
    // Reserves the whole fixed area as zeros, so a null fixed column keeps its space and later
    // offsets do not move.
    row.resize(2 + l.fixedBytes, 0);
    // One bit per column, lowest bit first; a set bit means that a value is present, or for a
    // Boolean that it is true.
    std::vector<uint8_t> mask((columns.size() + 7) / 8, 0);
    std::vector<uint16_t> varStart(l.varCount, 0);
    for (size_t i = 0; i < columns.size(); ++i)
    {
        const Column& c = columns[i];
        const Value& v = values[i];
        bool present = !std::holds_alternative<Null>(v);
        if (c.type == Type::Boolean)
        {
            // The mask bit is the value itself, so Null and false are stored alike. The test of
            // present comes first because Want would refuse a Null.
            present = present && Want<bool>(v, c, "yes or no");
        }
        if (present)
        {
            mask[i / 8] = static_cast<uint8_t>(mask[i / 8] | (1u << (i % 8)));
        }
        if (IsFixed(c.type))
        {
            if (present && c.type != Type::Boolean)
            {
                Bytes field;
                AddFixed(field, v, c);
                std::memcpy(row.data() + 2 + l.fixedOffset[i], field.data(), field.size());
            }
            continue;
        }
        // Noted for nulls too. A null column then starts where the next one does and has length
        // zero, the same as an empty text; only the mask tells the two apart.
        varStart[l.varIndex[i]] = static_cast<uint16_t>(row.size());
        if (!present)
        {
            continue;
        }
        const std::string& s =
            Want<std::string>(v, c, c.type == Type::Ole || c.type == Type::Binary ? "bytes" : "a text");
        if (c.type == Type::Binary)
        {
            if (s.size() > c.length)
            {
                Refuse("column '" + c.name + "': a value is longer than " + std::to_string(c.length) +
                       " bytes");
            }
            row.insert(row.end(), s.begin(), s.end());
            continue;
        }
        if (c.type == Type::Ole)
        {
            AddLong(row, Bytes(s.begin(), s.end()), longs);
            continue;
        }
        std::u16string text = Wide(s, "a value of column '" + c.name + "'");
        // Stored little-endian, this character would begin the text with FF FE, the mark by which
        // Jet 4 recognises compressed text, and a reader would decode the rest wrongly.
        if (!text.empty() && text[0] == 0xFEFF)
        {
            Refuse("column '" + c.name + "': a text cannot start with U+FEFF here");
        }
        if (c.type == Type::Text)
        {
            // The limit counts UTF-16 units, not GBK bytes: a two-byte Chinese character that maps
            // to one unit counts as one.
            if (text.size() > c.length)
            {
                Refuse("column '" + c.name + "': a text is longer than " + std::to_string(c.length) +
                       " characters");
            }
            AddUcs2(row, text);
        }
        else
        {
            // Encoded into a buffer of its own because AddLong needs the final byte count before
            // it can choose between the row and a separate page.
            Bytes data;
            AddUcs2(data, text);
            AddLong(row, data, longs);
        }
    }
    // Offsets are stored last column first. For a Long and the Text "ab", the data ends at 10: 2
    // for the count, 4 fixed, 4 of text. Then follow 10, the start 6, the count 1 and the mask
    // 0x03, giving a row of 17 bytes. A table without variable columns has no such block, only the
    // mask.
    if (l.varCount)
    {
        // The size is read before Add16 appends anything, so it is the offset just past the last
        // value.
        Add16(row, static_cast<uint32_t>(row.size())); // end of the data
        for (size_t i = l.varCount; i-- > 0;)
        {
            Add16(row, varStart[i]);
        }
        Add16(row, l.varCount);
    }
    row.insert(row.end(), mask.begin(), mask.end());
    // The same bound as for a long value, 4080 bytes; DataPages depends on it to fit any table row
    // on a fresh page.
    if (row.size() > kPage - 16)
    {
        Refuse("a row of " + std::to_string(row.size()) + " bytes does not fit a page");
    }
    return row;
}

// A data page of the table whose definition is on page `owner`.
Bytes DataPage(uint32_t owner, const std::vector<Bytes>& rows)
{
    // Rows fill the page from its end downwards while their offsets grow upwards from byte 14.
    // Rows of 100 and 50 bytes land at 3996 and 3946, leaving 3946 - 14 - 4 = 3928 bytes free.
    // Nothing here checks that the rows fit; callers have to see to it.
    Bytes p(kPage, 0);
    p[0] = 0x01;
    p[1] = 0x01;
    Put32(p, 4, owner);
    Put16(p, 12, static_cast<uint32_t>(rows.size()));
    size_t end = kPage;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        end -= rows[i].size();
        std::memcpy(p.data() + end, rows[i].data(), rows[i].size());
        Put16(p, 14 + 2 * i, static_cast<uint32_t>(end));
    }
    Put16(p, 2, static_cast<uint32_t>(end - 14 - 2 * rows.size()));
    return p;
}

// Rows packed into as few data pages as they fill.
std::vector<Bytes> DataPages(uint32_t owner, const std::vector<Bytes>& rows)
{
    std::vector<Bytes> pages;
    std::vector<Bytes> current;
    // Starts with the 14 header bytes; each row then costs its own size and 2 for its offset.
    size_t used = 14;
    for (const Bytes& r : rows)
    {
        // Rows keep their order, and a page once closed is not tried again for a later, smaller
        // row. An encoded row of the full 4080 bytes just fits an empty page: 14 + 4080 + 2 =
        // 4096.
        if (used + r.size() + 2 > kPage)
        {
            pages.push_back(DataPage(owner, current));
            current.clear();
            used = 14;
        }
        current.push_back(r);
        used += r.size() + 2;
    }
    // A table without rows still gets one empty data page, so Build can count on at least one page
    // after each definition.
    if (!current.empty() || pages.empty())
    {
        pages.push_back(DataPage(owner, current));
    }
    return pages;
}

// What DefinitionPage needs for one table. Build fills it for the catalogue and for each user
// table once the page numbers and usage maps are known.
struct TableDefinition
{
    std::string name;
    bool system = false;
    std::vector<Column> columns;
    std::vector<Index> indexes;
    // Goes into the table's header and once more into each index's entry.
    uint32_t rowCount = 0;
    uint32_t usedMap = 0; // record pointers: page << 8 | row
    uint32_t freeMap = 0;
};

// The blocks carry no offsets of their own; a reader finds each by walking past those before it.
// Their order and field widths are therefore fixed: header, index row counts, columns, column
// names, index key lists, logical indexes, index names, end mark.
Bytes DefinitionPage(const TableDefinition& t)
{
    Layout l = Lay(t.columns);
    Bytes p;
    Add8(p, 0x02);
    Add8(p, 0x01);
    Add16(p, 0); // free space, set below
    Add32(p, 0); // no continuation page
    Add32(p, 0); // length, set below
    Add32(p, 0);
    Add32(p, t.rowCount);
    Add32(p, 0); // next autonumber
    Add32(p, 1);
    Add32(p, 0);
    Add32(p, 0);
    Add32(p, 0);
    Add8(p, t.system ? 0x53 : 0x4E);
    Add16(p, static_cast<uint32_t>(t.columns.size())); // columns ever made
    Add16(p, l.varCount);
    Add16(p, static_cast<uint32_t>(t.columns.size()));
    Add32(p, static_cast<uint32_t>(t.indexes.size())); // logical indexes
    Add32(p, static_cast<uint32_t>(t.indexes.size())); // index trees, one each
    Add32(p, t.usedMap);
    Add32(p, t.freeMap);
    for (size_t i = 0; i < t.indexes.size(); ++i)
    {
        Add32(p, 0);
        Add32(p, t.rowCount);
        Add32(p, 0);
    }
    for (size_t i = 0; i < t.columns.size(); ++i)
    {
        const Column& c = t.columns[i];
        Add8(p, static_cast<uint32_t>(c.type));
        Add32(p, 0);
        Add16(p, static_cast<uint32_t>(i));
        // Must be the numbering EncodeRow uses for its offsets, which holds because both take it
        // from Lay.
        Add16(p, l.varIndex[i]);
        Add16(p, static_cast<uint32_t>(i));
        if (c.type == Type::Numeric)
        {
            Add8(p, c.precision);
            Add8(p, c.scale);
        }
        else if (c.type == Type::Text || c.type == Type::Memo)
        {
            Add16(p, 0x0409); // general sort order
        }
        else
        {
            Add16(p, 0);
        }
        Add16(p, 0);
        Add8(p, (IsFixed(c.type) ? 0x01 : 0x00) | 0x02); // fixed, may be null
        Add8(p, 0);
        Add32(p, 0);
        Add16(p, l.fixedOffset[i]);
        Add16(p, DeclaredSize(c));
    }
    for (const Column& c : t.columns)
    {
        std::u16string name = Wide(c.name, "a column name");
        // Lengths are in bytes, two per UTF-16 unit: "Id" is preceded by 4.
        Add16(p, static_cast<uint32_t>(name.size() * 2));
        AddUcs2(p, name);
    }
    for (const Index& index : t.indexes)
    {
        // Each key list has exactly ten slots of three bytes, used or not, which sets the upper
        // limit.
        if (index.columns.empty() || index.columns.size() > 10)
        {
            Refuse("index '" + index.name + "' must have 1 to 10 columns");
        }
        Add32(p, 0);
        for (size_t k = 0; k < 10; ++k)
        {
            if (k < index.columns.size())
            {
                size_t col = 0;
                // Names are compared byte for byte, so case matters; with duplicate column names
                // the first one wins.
                while (col < t.columns.size() && t.columns[col].name != index.columns[k])
                {
                    ++col;
                }
                if (col == t.columns.size())
                {
                    Refuse("index '" + index.name + "' names an unknown column '" + index.columns[k] + "'");
                }
                Add16(p, static_cast<uint32_t>(col));
                Add8(p, 0x01); // ascending
            }
            else
            {
                // Marks an unused slot; 0 would name the first column.
                Add16(p, 0xFFFF);
                Add8(p, 0);
            }
        }
        Add32(p, 0); // no usage map of its own
        Add32(p, 0); // no tree pages
        Add32(p, 0);
        // A primary key is marked unique even if the caller left unique unset.
        Add8(p, index.unique || index.primary ? 0x01 : 0x00);
        p.insert(p.end(), 5, 0);
    }
    for (size_t i = 0; i < t.indexes.size(); ++i)
    {
        Add32(p, 0);
        // Number and tree are both i because each logical index has one key list above, in the
        // same order.
        Add32(p, static_cast<uint32_t>(i)); // its number
        Add32(p, static_cast<uint32_t>(i)); // its tree
        Add8(p, 0);
        Add32(p, 0xFFFFFFFF);
        Add32(p, 0);
        Add8(p, 0);
        Add8(p, 0);
        Add8(p, t.indexes[i].primary ? 0x01 : 0x00);
        Add32(p, 0);
    }
    for (const Index& index : t.indexes)
    {
        std::u16string name = Wide(index.name, "an index name");
        Add16(p, static_cast<uint32_t>(name.size() * 2));
        AddUcs2(p, name);
    }
    Add16(p, 0xFFFF);
    if (p.size() > kPage)
    {
        Refuse("the definition of table '" + t.name + "' does not fit a page");
    }
    // These two wait until all blocks are in place, and come before the padding, while the size is
    // still the used length. With 600 bytes used, the length is 592, as the first 8 do not count,
    // and the free space 3496.
    Put32(p, 8, static_cast<uint32_t>(p.size() - 8));
    Put16(p, 2, static_cast<uint32_t>(kPage - p.size()));
    p.resize(kPage, 0);
    return p;
}

Bytes HeaderPage()
{
    Bytes p(kPage, 0);
    p[1] = 0x01;
    // Copies the 15 letters only; the zeros the page was filled with end the string.
    std::memcpy(p.data() + 4, "Standard Jet DB", 15);
    Put32(p, 0x14, 1); // Jet 4
    // The key area: language, code page, no database key, no password.
    Put16(p, 0x3A, 0x0409);
    Put16(p, 0x3C, 1252);
    static const uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    // Must come after the fields above are set. It covers bytes 0x18 to 0x95, so the language and
    // code page are scrambled with the rest, while the signature and the version at 0x14 stay
    // readable.
    Rc4(p.data() + 0x18, 126, key, sizeof key);
    return p;
}

// An inline usage map: kind 0, the first page, one bit per page from it.
Bytes UsageMap(const std::vector<uint32_t>& pages, size_t pageCount)
{
    Bytes m;
    Add8(m, 0);
    Add32(m, 0);
    // The bitmap has at least 64 bytes, enough for 512 pages, and grows beyond that. A smaller
    // file thus has map rows of 69 bytes.
    m.resize(5 + std::max<size_t>(64, (pageCount + 7) / 8), 0);
    for (uint32_t pg : pages)
    {
        // Page 10 is bit 2 of bitmap byte 1, after the five bytes of kind and first page. Each
        // page number must be below the page count the map was sized for.
        m[5 + pg / 8] = static_cast<uint8_t>(m[5 + pg / 8] | (1u << (pg % 8)));
    }
    return m;
}
} // namespace

// The file with its long-value pages numbered from longBase; pagesBefore
// gets the number of pages in front of them.
static Bytes Build(const std::vector<Table>& tables, uint32_t longBase, size_t* pagesBefore)
{
    // Collects long values while the rows are encoded. Both passes visit the same rows in the same
    // order, so a value gets the same position in each.
    LongPages longs{longBase, {}};
    // Page numbers first: every table takes its definition page and its data pages.
    std::vector<std::vector<Bytes>> encoded;
    for (const Table& t : tables)
    {
        if (t.columns.empty() || t.columns.size() > 255)
        {
            Refuse("table '" + t.name + "' must have 1 to 255 columns");
        }
        Layout l = Lay(t.columns);
        std::vector<Bytes> rows;
        for (const auto& values : t.rows)
        {
            rows.push_back(EncodeRow(t.columns, l, values, &longs));
        }
        encoded.push_back(std::move(rows));
    }
    // The Name length also limits table names: one over 128 UTF-16 units is refused when its
    // catalogue row is encoded.
    const std::vector<Column> catalogColumns = {
        {"Id", Type::Long, 0, 0, 0},      {"ParentId", Type::Long, 0, 0, 0}, {"Name", Type::Text, 128, 0, 0},
        {"Type", Type::Integer, 0, 0, 0}, {"Flags", Type::Long, 0, 0, 0},    {"LvProp", Type::Ole, 0, 0, 0}};
    const Layout catalogLayout = Lay(catalogColumns);

    // The catalogue's rows: itself, then the user tables.
    struct Placed
    {
        uint32_t definition;
        std::vector<Bytes> pages;
    };
    std::vector<Placed> placed;
    std::vector<Bytes> catalogRows;
    uint32_t catalogPage = 2;
    // The catalogue's data pages come right after its definition; its row
    // count is known before the page numbers of what follows it.
    size_t catalogPageCount = 0;
    {
        // A trial encoding, used only to count pages. The ids can be 0 here because a Long takes
        // four bytes whatever its value, so these rows have the sizes of the final ones.
        std::vector<Bytes> probe;
        probe.push_back(EncodeRow(catalogColumns, catalogLayout,
                                  {int64_t{2}, int64_t{0}, std::string("MSysObjects"), int64_t{1},
                                   int64_t{static_cast<int32_t>(0x80000002u)}, Null{}}));
        for (const Table& t : tables)
        {
            probe.push_back(EncodeRow(catalogColumns, catalogLayout,
                                      {int64_t{0}, int64_t{0}, t.name, int64_t{1}, int64_t{0}, Null{}}));
        }
        catalogPageCount = DataPages(catalogPage, probe).size();
    }
    // The catalogue's definition is on page 2, so with one catalogue data page the first table
    // starts at 4.
    uint32_t next = catalogPage + 1 + static_cast<uint32_t>(catalogPageCount);
    for (size_t i = 0; i < tables.size(); ++i)
    {
        uint32_t definition = next;
        std::vector<Bytes> pages = DataPages(definition, encoded[i]);
        // With its definition on page 4 and two data pages, 5 and 6, the table after it starts at
        // 7.
        next += 1 + static_cast<uint32_t>(pages.size());
        placed.push_back({definition, std::move(pages)});
    }
    // The flags go through int32_t because 0x80000002 as a positive int64_t would lie above the
    // range WantInt allows for a Long.
    catalogRows.push_back(EncodeRow(catalogColumns, catalogLayout,
                                    {int64_t{catalogPage}, int64_t{0}, std::string("MSysObjects"), int64_t{1},
                                     int64_t{static_cast<int32_t>(0x80000002u)}, Null{}}));
    for (size_t i = 0; i < tables.size(); ++i)
    {
        catalogRows.push_back(EncodeRow(catalogColumns, catalogLayout,
                                        {int64_t{placed[i].definition}, int64_t{0x0F000001}, tables[i].name,
                                         int64_t{1}, int64_t{0}, Null{}}));
    }
    std::vector<Bytes> catalogPages = DataPages(catalogPage, catalogRows);
    // Counts every page except the long-value ones, which follow later and appear in no usage map.
    const size_t pageCount = next;

    // Usage maps on page 1: two rows per table (its pages, its pages with room).
    std::vector<Bytes> mapRows;
    // Adds the table's two map rows and returns the record pointer of the first. The second is
    // always the next row, so callers add 1 for the free map. That map is empty: no page is
    // offered as having room.
    auto maps = [&](uint32_t first, size_t count)
    {
        std::vector<uint32_t> pages;
        for (uint32_t k = 0; k < count; ++k)
        {
            pages.push_back(first + k);
        }
        // Page 1 in the upper bits, the row in the low byte: the catalogue gets 0x100 and 0x101,
        // the first user table 0x102.
        uint32_t used = static_cast<uint32_t>((1u << 8) | mapRows.size());
        mapRows.push_back(UsageMap(pages, pageCount));
        mapRows.push_back(UsageMap({}, pageCount));
        return used;
    };

    std::vector<Bytes> file;
    file.push_back(HeaderPage());
    // Holds index 1, so that the pages pushed from here on land at the numbers already handed out.
    file.emplace_back(); // the map page, filled below
    TableDefinition catalog{
        "MSysObjects", true, catalogColumns, {}, static_cast<uint32_t>(catalogRows.size()), 0, 0};
    catalog.usedMap = maps(catalogPage + 1, catalogPages.size());
    catalog.freeMap = catalog.usedMap + 1;
    file.push_back(DefinitionPage(catalog));
    for (Bytes& pg : catalogPages)
    {
        file.push_back(std::move(pg));
    }
    for (size_t i = 0; i < tables.size(); ++i)
    {
        TableDefinition def{tables[i].name,
                            false,
                            tables[i].columns,
                            tables[i].indexes,
                            static_cast<uint32_t>(tables[i].rows.size()),
                            0,
                            0};
        // Tables are pushed in the order in which they were numbered, definition first and data
        // pages after it. Any other order would leave the catalogue's ids and the page owners
        // pointing at wrong pages.
        def.usedMap = maps(placed[i].definition + 1, placed[i].pages.size());
        def.freeMap = def.usedMap + 1;
        file.push_back(DefinitionPage(def));
        for (Bytes& pg : placed[i].pages)
        {
            file.push_back(std::move(pg));
        }
    }
    std::vector<Bytes> mapPages = DataPages(0, mapRows);
    // The maps call wrote page 1 into every pointer, so a second page could not be reached. With
    // 69-byte map rows, 71 with the offset, 57 fit: enough for the catalogue and 27 user tables.
    if (mapPages.size() != 1)
    {
        Refuse("too many tables for one page of usage maps");
    }
    file[1] = std::move(mapPages[0]);

    if (pagesBefore)
    {
        *pagesBefore = file.size();
    }
    for (const Bytes& value : longs.values)
    {
        Bytes pg = DataPage(0, {value});
        // The mark takes the place of the owner's page number in bytes 4 to 7.
        std::memcpy(pg.data() + 4, "LVAL", 4);
        file.push_back(std::move(pg));
    }
    Bytes out;
    out.reserve(file.size() * kPage);
    for (const Bytes& pg : file)
    {
        out.insert(out.end(), pg.begin(), pg.end());
    }
    return out;
}

std::vector<uint8_t> Write(const std::vector<Table>& tables)
{
    // Long-value pointers have one size wherever they point, so the first
    // pass gives the page numbers the second one writes.
    size_t pages = 0;
    // Only the page count is kept from this pass. Input that cannot be stored is already refused
    // here.
    Build(tables, 0, &pages);
    return Build(tables, static_cast<uint32_t>(pages), nullptr);
}

bool WriteFile(const std::string& path, const std::vector<Table>& tables, std::string& error)
{
    Bytes bytes;
    try
    {
        // Done before the file is opened, because "wb" empties an existing file; refused tables
        // leave it as it was. Exceptions other than invalid_argument pass through to the caller.
        bytes = Write(tables);
    }
    catch (const std::invalid_argument& e)
    {
        error = e.what();
        return false;
    }
    std::FILE* f = qfx::disk::FOpen(path.c_str(), "wb");
    if (!f)
    {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write. It also flushes the buffer, so
    // a full disk may show only here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
    {
        error = "cannot write '" + path + "'";
    }
    return ok;
}
} // namespace jetfixture
