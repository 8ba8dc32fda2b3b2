// Genuine Access files through libmdb, which reads them and cannot write
// them. Two statement shapes are served, the ones the back-ends send:
// SELECT * FROM <table> and the same with WHERE <column>=<literal>, the
// condition tested on the rows read. Columns are reported as the SQLite
// provider reports Access columns. Fixed-width values are taken from the row
// bytes libmdb locates (exact, where its texts round), after checking their
// size against the column's; texts come from libmdb as UTF-8.
#include "jet_provider.h"

#include <mdbtools.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "codepage.h"
#include "select_shape.h"
#include "values.h"

namespace ado_detail
{
namespace
{
// Damaged puts this into each Failure it throws, as the source.
const char kSource[] = "Jet";
// Bytes libmdb may copy into one column's buffer; a longer value fails.
constexpr size_t kBindSize = 256 * 1024;

// A null name from libmdb becomes an empty string here, so callers need no test of their own.
std::u16string Wide(const char* utf8)
{
    return codepage::Utf8ToUtf16(utf8 ? utf8 : "");
}

// A copy of one column's definition, taken when the file is loaded. ReadValue holds each row's
// bytes against mdbType and declaredBytes, so these must stay as libmdb gave them, while type and
// length are what callers are told.
struct JetColumn
{
    std::u16string name;
    int mdbType = 0;
    DataTypeEnum type = adWChar;
    uint32_t length = 0; // characters for texts, 2 for yes/no
    bool hasLength = false;
    // In bytes, unlike length: a text column of 100 bytes has length 50.
    int declaredBytes = 0; // as the definition gives it
};

struct JetIndex
{
    std::u16string name;
    bool primary = false;
    bool unique = false;
    // Names in key order, copied from the table's own columns.
    std::vector<std::u16string> columns;
};

// The name is kept twice: UTF-16 for comparing and reporting, UTF-8 for asking libmdb for the
// definition again in ReadRows.
struct JetTable
{
    std::u16string name;
    std::string utf8Name;
    std::vector<JetColumn> columns;
    std::vector<JetIndex> indexes;
};

// Copies what is needed out of libmdb's column, because the definition it belongs to is freed once
// Load has finished with the table. Types that leave hasLength false get a null length in
// SchemaColumns.
JetColumn Describe(const MdbColumn& c)
{
    JetColumn j;
    j.name = Wide(c.name);
    j.mdbType = c.col_type;
    j.declaredBytes = c.col_size;
    switch (c.col_type)
    {
    case MDB_TEXT:
        j.type = adWChar;
        // The lower bound of 0 matters: a negative size cast to unsigned would become a huge
        // length, and the check in ReadValue would then let through a text of any size.
        j.length = static_cast<uint32_t>(std::max(c.col_size, 0) / 2); // two bytes a character
        j.hasLength = true;
        break;
    case MDB_MEMO:
        j.type = adWChar;
        // Length stays 0 while hasLength is true, so a memo is reported with length 0 and not
        // null. ReadValue must therefore not use it as a limit.
        j.hasLength = true;
        break;
    case MDB_BYTE:
        j.type = adUnsignedTinyInt;
        break;
    case MDB_INT:
        j.type = adSmallInt;
        break;
    case MDB_LONGINT:
        j.type = adInteger;
        break;
    case MDB_FLOAT:
        j.type = adSingle;
        break;
    case MDB_DOUBLE:
        j.type = adDouble;
        break;
    case MDB_DATETIME:
        j.type = adDate;
        break;
    case MDB_BOOL:
        j.type = adBoolean;
        j.length = 2;
        j.hasLength = true;
        break;
    case MDB_OLE:
    case MDB_BINARY:
        j.type = adBinary;
        break;
    case MDB_NUMERIC:
        j.type = adNumeric;
        break;
    case MDB_MONEY:
        j.type = adCurrency;
        break;
    case MDB_REPID:
        j.type = adGUID;
        break;
    default:
        j.type = adWChar; // as libmdb renders it
        j.hasLength = true;
        break;
    }
    return j;
}

// The width a fixed value must have in the row.
int FixedWidth(int mdbType)
{
    // The -1 sends ReadValue on to libmdb's rendering. MDB_NUMERIC is among those types: its 17
    // bytes are checked, but its value is parsed from the text.
    switch (mdbType)
    {
    case MDB_BYTE:
        return 1;
    case MDB_INT:
        return 2;
    case MDB_LONGINT:
    case MDB_FLOAT:
        return 4;
    case MDB_DOUBLE:
    case MDB_DATETIME:
    case MDB_MONEY:
        return 8;
    case MDB_REPID:
        return 16;
    default:
        return -1;
    }
}

// The caller must have checked that sizeof(T) bytes are there; ReadValue does so with its width
// and page tests.
template <class T> T Raw(const unsigned char* p)
{
    // The file is little-endian, as this machine is.
    T v;
    // Values sit at any offset in a row, so p may be unaligned and cannot be read through a cast
    // pointer.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A table definition read through libmdb, freed when done.
class TableDef
{
public:
    TableDef(MdbHandle* mdb, const std::string& utf8Name)
    {
        // libmdb takes the name as a plain char*, so it gets a writable copy with its own zero
        // byte.
        std::vector<char> name(utf8Name.begin(), utf8Name.end());
        name.push_back('\0');
        m_def = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
    }
    ~TableDef()
    {
        if (m_def)
        {
            mdb_free_tabledef(m_def);
        }
    }
    // A copy would free the same definition twice.
    TableDef(const TableDef&) = delete;
    TableDef& operator=(const TableDef&) = delete;
    // Null when libmdb did not find or could not read the table, so each user tests it first. The
    // pointer is good as long as this object lives.
    MdbTableDef* get() const { return m_def; }

private:
    MdbTableDef* m_def = nullptr;
};

// Serves one open file. Load copies the table definitions into m_tables once; the schema calls and
// name lookups answer from that copy, while each Query reads its rows from the file afresh through
// ReadRows. The object owns the libmdb handle and closes it.
class JetProvider : public Provider
{
public:
    JetProvider(MdbHandle* mdb, const std::string& path) : m_mdb(mdb), m_path(path)
    {
        // When a constructor throws, the destructor does not run, so a failed Load has to close
        // the handle here. The caller must not close it again.
        try
        {
            Load();
        }
        catch (...)
        {
            mdb_close(m_mdb);
            throw;
        }
    }
    ~JetProvider() override { mdb_close(m_mdb); }

    void SetCommandTimeout(int32_t) override {}

    // Checks run from cheap to costly: statement shape, parameters, table, column, and then the
    // rows. A wrong name thus fails before the file is read again.
    RowSet Query(std::u16string_view text, const std::vector<const VARIANT*>& parameters,
                 int32_t* recordsAffected) override
    {
        std::optional<EditableSelect> shape = ParseEditableSelect(text);
        if (!shape)
        {
            Fail(adErrFeatureNotAvailable,
                 "'" + m_path +
                     "' is a genuine Access file: it is read-only here, and only SELECT * FROM <table> "
                     "[WHERE <column>=<value>] is read from it.");
        }
        if (!parameters.empty())
        {
            Fail(adErrInvalidArgument, "The statement has no parameter marks; " +
                                           std::to_string(parameters.size()) + " values were given.");
        }
        const JetTable& table = Find(shape->table);
        int whereColumn = -1;
        // An empty column means the statement has no WHERE; whereColumn then stays -1 and ReadRows
        // keeps each row.
        if (!shape->column.empty())
        {
            for (size_t i = 0; i < table.columns.size(); ++i)
            {
                if (EqualNoCase(table.columns[i].name, shape->column))
                {
                    whereColumn = static_cast<int>(i);
                }
            }
            if (whereColumn < 0)
            {
                Fail(E_FAIL, "'" + m_path + "': table '" + codepage::Utf16ToGbk(table.name) +
                                 "' has no column '" + codepage::Utf16ToGbk(shape->column) + "'.");
            }
        }
        RowSet rows = ReadRows(table, whereColumn, *shape);
        // The pointer may be null. A SELECT changes no rows, hence -1 and not the number of rows
        // read.
        if (recordsAffected)
        {
            *recordsAffected = -1;
        }
        return rows;
    }

    // Gives no editor for any statement and leaves the RowSet as it was; WriteRefusal holds the
    // explanation.
    std::unique_ptr<TableEditor> QueryForUpdate(std::u16string_view, RowSet&) override { return nullptr; }

    std::string WriteRefusal() const override
    {
        return "'" + m_path +
               "' is a genuine Access file; those are read-only here. Convert it to an SQLite file "
               "(jet2sqlite) to change it.";
    }

    RowSet SchemaTables(const std::vector<std::u16string>& restrictions) override
    {
        RowSet out;
        out.columns = SchemaTablesShape();
        // Restrictions are counted from 0, here in the order of the output columns: 2 is the table
        // name, 3 its type. Every table in m_tables is a user table, so asking for another type
        // gives the columns and no rows.
        if (!RestrictionMatches(restrictions, 3, u"TABLE"))
        {
            return out;
        }
        for (const JetTable& t : m_tables)
        {
            if (RestrictionMatches(restrictions, 2, t.name))
            {
                out.rows.push_back(
                    {NullVariant(), NullVariant(), TextVariant(t.name), TextVariant(u"TABLE")});
            }
        }
        return out;
    }

    RowSet SchemaColumns(const std::vector<std::u16string>& restrictions) override
    {
        RowSet out;
        out.columns = SchemaColumnsShape();
        for (const JetTable& t : m_tables)
        {
            if (!RestrictionMatches(restrictions, 2, t.name))
            {
                continue;
            }
            for (size_t i = 0; i < t.columns.size(); ++i)
            {
                const JetColumn& c = t.columns[i];
                if (!RestrictionMatches(restrictions, 3, c.name))
                {
                    continue;
                }
                // Three outcomes: a 100-byte text column reports 50, a memo 0, and an integer
                // column null.
                _variant_t length = NullVariant();
                if (c.hasLength)
                {
                    length.vt = VT_UI4;
                    length.ulVal = c.length;
                }
                // The position is counted from 1, so the first column reports 1. The two booleans
                // are constants and are not read from the file.
                out.rows.push_back({NullVariant(), NullVariant(), TextVariant(t.name), TextVariant(c.name),
                                    _variant_t(static_cast<int>(i + 1)), _variant_t(false), NullVariant(),
                                    _variant_t(true), _variant_t(static_cast<int16_t>(c.type)), length});
            }
        }
        return out;
    }

    RowSet SchemaIndexes(const std::vector<std::u16string>& restrictions) override
    {
        RowSet out;
        out.columns = SchemaIndexesShape();
        for (const JetTable& t : m_tables)
        {
            // The restriction order differs from the output order here: the table name is
            // restriction 4 but output column 2, and the index name is restriction 2 but output
            // column 5, all counted from 0.
            if (!RestrictionMatches(restrictions, 4, t.name))
            {
                continue;
            }
            for (const JetIndex& index : t.indexes)
            {
                if (!RestrictionMatches(restrictions, 2, index.name))
                {
                    continue;
                }
                // One output row for each key column: an index over two columns gives two rows,
                // numbered 1 and 2, with the same index name.
                for (size_t k = 0; k < index.columns.size(); ++k)
                {
                    out.rows.push_back({NullVariant(), NullVariant(), TextVariant(t.name), NullVariant(),
                                        NullVariant(), TextVariant(index.name), _variant_t(index.primary),
                                        _variant_t(index.unique), _variant_t(static_cast<int>(k + 1)),
                                        TextVariant(index.columns[k])});
                }
            }
        }
        return out;
    }

    // Nothing is written, so a transaction has nothing to keep or undo.
    void BeginTrans(int32_t) override {}
    void CommitTrans(int32_t) override {}
    void RollbackTrans(int32_t) override {}

private:
    // Being noreturn, it lets the code after a failed check rely on that check having passed.
    [[noreturn]] void Damaged(const std::string& what) const
    {
        throw Failure(E_FAIL, "'" + m_path + "' cannot be read: " + what, 0, kSource);
    }

    // Runs once, from the constructor, before any other thread can have the object, and so takes
    // no lock. One unreadable table makes the whole file fail; it is not left out silently.
    void Load()
    {
        // This limit and the buffers in ReadRows must stay the same size: libmdb copies up to this
        // many bytes into each buffer.
        mdb_set_bind_size(m_mdb, kBindSize);
        if (!mdb_read_catalog(m_mdb, MDB_TABLE))
        {
            Damaged("its catalogue is unreadable.");
        }
        // The catalogue lists at least itself and the other system tables.
        if (m_mdb->num_catalog == 0)
        {
            Damaged("its catalogue is empty.");
        }
        for (unsigned i = 0; i < m_mdb->num_catalog; ++i)
        {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(m_mdb->catalog, i));
            // System tables are passed over, so they cannot be queried and do not appear in the
            // schema rowsets.
            if (!entry || entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
            {
                continue;
            }
            JetTable table;
            // The search for the zero byte stops at the end of the array, so a name that fills it
            // is not read past its end.
            table.utf8Name.assign(entry->object_name, strnlen(entry->object_name, sizeof entry->object_name));
            table.name = codepage::Utf8ToUtf16(table.utf8Name);
            TableDef def(m_mdb, table.utf8Name);
            MdbTableDef* t = def.get();
            // The loop below indexes columns up to num_cols, so the list must really have that
            // many entries. The MDB_MAX_COLS bound is relied on again by the field array in
            // ReadRows.
            if (!t || !mdb_read_columns(t) || t->columns->len != t->num_cols || t->num_cols > MDB_MAX_COLS)
            {
                Damaged("the definition of table '" + codepage::Utf8ToGbk(table.utf8Name) +
                        "' is unreadable.");
            }
            for (unsigned c = 0; c < t->num_cols; ++c)
            {
                table.columns.push_back(Describe(*static_cast<MdbColumn*>(g_ptr_array_index(t->columns, c))));
            }
            mdb_read_indices(t);
            // With no indexes the list may be null; it is needed just when num_idxs is not 0.
            if (t->num_idxs && (!t->indices || t->indices->len != t->num_idxs))
            {
                Damaged("the indexes of table '" + codepage::Utf8ToGbk(table.utf8Name) + "' are unreadable.");
            }
            for (unsigned x = 0; x < t->num_idxs; ++x)
            {
                auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(t->indices, x));
                if (idx->index_type == 2)
                {
                    continue; // the other end of a relationship, not an index of this table
                }
                JetIndex index;
                index.name = Wide(idx->name);
                index.primary = idx->index_type == 1;
                // A primary key counts as unique even when its unique flag is not set.
                index.unique = index.primary || (idx->flags & MDB_IDX_UNIQUE) != 0;
                // Must come before the loop, which reads key_col_num, an array with a fixed number
                // of places.
                if (idx->num_keys > MDB_MAX_IDX_COLS)
                {
                    Damaged("an index of table '" + codepage::Utf8ToGbk(table.utf8Name) +
                            "' has too many keys.");
                }
                for (unsigned k = 0; k < idx->num_keys; ++k)
                {
                    int col = idx->key_col_num[k]; // counted from 1
                    // Rejects 0 as well as numbers past the last column; a key number of 3 then
                    // means table.columns[2].
                    if (col < 1 || col > static_cast<int>(table.columns.size()))
                    {
                        Damaged("an index of table '" + codepage::Utf8ToGbk(table.utf8Name) +
                                "' names a column it does not have.");
                    }
                    index.columns.push_back(table.columns[static_cast<size_t>(col - 1)].name);
                }
                table.indexes.push_back(std::move(index));
            }
            // Gives the schema rowsets a steady order. The comparison is by code unit and so by
            // case: "Beta" sorts before "alpha".
            std::sort(table.indexes.begin(), table.indexes.end(),
                      [](const JetIndex& a, const JetIndex& b) { return a.name < b.name; });
            m_tables.push_back(std::move(table));
        }
        std::sort(m_tables.begin(), m_tables.end(),
                  [](const JetTable& a, const JetTable& b) { return a.name < b.name; });
    }

    // Looks names up without regard to case. The reference stays good for the provider's life,
    // since m_tables is not changed after Load.
    const JetTable& Find(const std::u16string& name) const
    {
        for (const JetTable& t : m_tables)
        {
            if (EqualNoCase(t.name, name))
            {
                return t;
            }
        }
        Fail(E_FAIL,
             "'" + m_path + "': cannot find the input table or query '" + codepage::Utf16ToGbk(name) + "'.");
    }

    [[noreturn]] void BadValue(const JetTable& t, const JetColumn& c, const char* what) const
    {
        Damaged("table '" + codepage::Utf16ToGbk(t.name) + "', column '" + codepage::Utf16ToGbk(c.name) +
                "': " + what);
    }

    // One value of the current row. `field` is libmdb's cut of the row;
    // `bound` and `boundLength` its rendering into our buffer.
    _variant_t ReadValue(const JetTable& t, const JetColumn& c, const MdbField& field, const char* bound,
                         int boundLength) const
    {
        // Has to precede the null test: for a yes/no column that flag is the value itself, and
        // each No would otherwise come back as null.
        if (c.mdbType == MDB_BOOL)
        {
            return _variant_t(!field.is_null); // kept in the null mask
        }
        if (field.is_null)
        {
            return NullVariant();
        }
        // Points into the page libmdb holds now, not to a copy, so it is stale once libmdb loads
        // another page.
        const auto* p = static_cast<const unsigned char*>(field.value);
        // A value taken from the row bytes must lie whole in the page libmdb holds.
        auto inPage = [&](int size)
        {
            // The order of the tests matters: p >= page keeps the subtraction from going negative
            // before the cast. With a 4096-byte page, an 8-byte value at offset 4090 would end at
            // 4098 and is refused.
            const auto* page = m_mdb->pg_buf;
            size_t pageSize = std::min(static_cast<size_t>(m_mdb->fmt->pg_size), sizeof m_mdb->pg_buf);
            return size >= 0 && p && p >= page &&
                   static_cast<size_t>(p - page) + static_cast<size_t>(size) <= pageSize;
        };
        if (c.mdbType == MDB_BINARY)
        {
            // A shorter value is fine: 20 bytes in a column declared with 50 come back as 20
            // bytes, without padding.
            if (field.siz > c.declaredBytes || !inPage(field.siz))
            {
                BadValue(t, c, "a value is longer than its column.");
            }
            return BytesVariant(p, static_cast<size_t>(field.siz));
        }
        int width = FixedWidth(c.mdbType);
        if (width > 0)
        {
            // At the width of its type and its column.
            if (field.siz != width || c.declaredBytes != width || !inPage(width))
            {
                BadValue(t, c, "a value does not have the size of its column.");
            }
            switch (c.mdbType)
            {
            case MDB_BYTE:
                return _variant_t(p[0]);
            case MDB_INT:
                return _variant_t(Raw<int16_t>(p));
            case MDB_LONGINT:
                return _variant_t(static_cast<int>(Raw<int32_t>(p)));
            case MDB_FLOAT:
                return _variant_t(Raw<float>(p));
            case MDB_DOUBLE:
                return _variant_t(Raw<double>(p));
            case MDB_DATETIME:
            {
                double d = Raw<double>(p);
                // Any eight bytes make a double, including NaN and infinity, and neither is a day
                // count.
                if (!std::isfinite(d))
                {
                    BadValue(t, c, "a value is not a date.");
                }
                return _variant_t(d, VT_DATE);
            }
            case MDB_MONEY:
            {
                CY cy;
                // CY holds the amount times 10,000 as an integer, as the row does, so 12.5 is
                // 125000 in both and nothing is rounded.
                cy.int64 = Raw<int64_t>(p);
                return _variant_t(cy);
            }
            case MDB_REPID:
            {
                char text[40];
                // The first three groups are stored low byte first and are printed reversed; the
                // last eight bytes go in stored order. Bytes 33 22 11 00 thus print as 00112233.
                // The text has 38 characters and fits with its zero byte.
                std::snprintf(text, sizeof text,
                              "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", p[3],
                              p[2], p[1], p[0], p[5], p[4], p[7], p[6], p[8], p[9], p[10], p[11], p[12],
                              p[13], p[14], p[15]);
                return TextVariant(Wide(text));
            }
            default:
                break;
            }
        }
        // A value that fills the buffer cannot be told from one that was cut short, so 262143
        // bytes or more are refused; the longest accepted is 262142.
        if (boundLength < 0 || static_cast<size_t>(boundLength) >= kBindSize - 1)
        {
            BadValue(t, c, "a value is longer than this reader takes.");
        }
        // Uses the reported length, not the first zero byte, so a zero inside a text does not cut
        // it.
        std::string_view utf8(bound, static_cast<size_t>(boundLength));
        if (c.mdbType == MDB_NUMERIC)
        {
            // libmdb renders it from 17 bytes of the row: a sign and 128 bits.
            if (field.siz != 17 || c.declaredBytes != 17 || !inPage(17))
            {
                BadValue(t, c, "a value does not have the size of its column.");
            }
            // The row keeps 128 bits and DECIMAL takes 96, so a soundly stored number can still be
            // refused here.
            DECIMAL d;
            if (!ParseDecimal(utf8, d))
            {
                BadValue(t, c, "a value is not a decimal that fits 96 bits.");
            }
            return _variant_t(d);
        }
        if (!codepage::IsValidUtf8(utf8))
        {
            BadValue(t, c, "a text is not valid.");
        }
        std::u16string text = codepage::Utf8ToUtf16(utf8);
        // Limited to MDB_TEXT, because memos and the default types carry length 0 and would be
        // refused whenever they are not empty. Both sides count UTF-16 units.
        if (c.mdbType == MDB_TEXT && text.size() > c.length)
        {
            BadValue(t, c, "a text is longer than its column.");
        }
        return TextVariant(text);
    }

    // Tests one value that ReadValue or the binary pass made. A type mismatch throws and ends the
    // whole query; but null is tested first, so a column holding nothing but nulls gives no rows
    // and no error.
    static bool Matches(const VARIANT& value, const EditableSelect& where)
    {
        if (value.vt == VT_NULL)
        {
            return false;
        }
        // A text column takes a text literal and nothing else; a binary column fails with every
        // literal. GUIDs were turned into text with braces, so the literal needs the braces too.
        if (value.vt == VT_BSTR || value.vt == (VT_ARRAY | VT_UI1))
        {
            if (where.kind != EditableSelect::Literal::Text || value.vt != VT_BSTR)
            {
                Fail(DISP_E_TYPEMISMATCH, "Data type mismatch in criteria expression.");
            }
            return EqualNoCase(ToUtf16(value), where.literal); // Jet compares texts without case
        }
        std::string literal = codepage::Utf16ToUtf8(where.literal);
        if (value.vt == VT_DATE)
        {
            // A number literal is taken as the day count itself; for a text literal ParseDateText
            // decides. The comparison is exact: 45000 does not find 45000.5, the same day at noon.
            DATE d = std::strtod(literal.c_str(), nullptr);
            if (where.kind == EditableSelect::Literal::Text && !ParseDateText(literal, d))
            {
                Fail(DISP_E_TYPEMISMATCH, "Data type mismatch in criteria expression.");
            }
            return value.date == d;
        }
        // The remaining types are compared as decimals, whatever kind the literal is, so '5' in
        // quotes is handled like 5.
        DECIMAL want, have;
        if (!ParseDecimal(literal, want))
        {
            Fail(DISP_E_TYPEMISMATCH, "Data type mismatch in criteria expression.");
        }
        if (value.vt == VT_BOOL)
        {
            // Any number other than zero means Yes, so both 1 and -1 find the true rows.
            return (value.boolVal != 0) == (DecimalText(want) != "0");
        }
        // A value with no decimal form counts as not equal and does not end the query.
        if (!VariantToDecimal(value, have))
        {
            return false;
        }
        return Normal(DecimalText(have)) == Normal(DecimalText(want));
    }

    // Brings equal numbers to one spelling, so that they can be compared as texts: "2.50" becomes
    // "2.5", "3.00" becomes "3" and "-0.0" becomes "0". "100" has no point and keeps its zeros; in
    // the other case the point stops the loop.
    static std::string Normal(std::string text)
    {
        if (text.find('.') != std::string::npos)
        {
            while (text.back() == '0')
            {
                text.pop_back();
            }
            if (text.back() == '.')
            {
                text.pop_back();
            }
        }
        return text == "-0" ? "0" : text;
    }

    RowSet ReadRows(const JetTable& table, int whereColumn, const EditableSelect& where)
    {
        // Held until all rows are read, because the handle has one page buffer and one reading
        // position would disturb another.
        std::lock_guard<std::mutex> lock(m_mutex);
        RowSet out;
        for (const JetColumn& c : table.columns)
        {
            out.columns.push_back({c.name, c.type, static_cast<int32_t>(c.length)});
        }
        // Load's definition is long freed, so it is read again. Its column count must equal the
        // stored one, since everything below pairs the two by position.
        TableDef def(m_mdb, table.utf8Name);
        MdbTableDef* t = def.get();
        if (!t || !mdb_read_columns(t) || t->num_cols != table.columns.size() ||
            t->columns->len != t->num_cols || t->num_cols > MDB_MAX_COLS)
        {
            Damaged("the definition of table '" + codepage::Utf16ToGbk(table.name) + "' is unreadable.");
        }
        const size_t n = table.columns.size();
        std::vector<std::unique_ptr<char[]>> buffers(n);
        for (auto& b : buffers)
        {
            // A buffer for each column, kBindSize bytes each and left unfilled: ten columns take
            // 2.5 MiB for the length of the query.
            b.reset(new char[kBindSize]);
        }
        // libmdb keeps pointers to these elements and to the buffers, so neither vector may be
        // resized after binding.
        std::vector<int> lengths(n, 0);
        for (size_t i = 0; i < n; ++i)
        {
            // libmdb counts bound columns from 1.
            if (mdb_bind_column(t, static_cast<int>(i + 1), buffers[i].get(), &lengths[i]) < 0)
            {
                Damaged("a column of table '" + codepage::Utf16ToGbk(table.name) + "' cannot be read.");
            }
        }
        mdb_rewind_table(t);
        // As many places as the check above allows columns, so each column of the row has its
        // field.
        std::vector<MdbField> fields(MDB_MAX_COLS);
        size_t fetched = 0;
        // Each fetch fills the bound buffers with rendered values. The same row is then located
        // again to get at its raw bytes, and ReadValue receives both.
        while (mdb_fetch_row(t))
        {
            // Counts rows before the condition is tested; counting matches instead would make a
            // filtered query look like a damaged table.
            ++fetched;
            int start = 0;
            size_t size = 0;
            // After a fetch cur_row already stands one past the row just read: 1 after the page's
            // first row, which is row 0.
            if (t->cur_row < 1 || mdb_find_row(m_mdb, static_cast<int>(t->cur_row - 1), &start, &size) != 0 ||
                start < 0 || static_cast<size_t>(start) + size > static_cast<size_t>(m_mdb->fmt->pg_size))
            {
                Damaged("a row of table '" + codepage::Utf16ToGbk(table.name) + "' lies outside its page.");
            }
            int cut = mdb_crack_row(t, start, size, fields.data());
            if (cut != static_cast<int>(n))
            {
                Damaged("a row of table '" + codepage::Utf16ToGbk(table.name) +
                        "' does not match its columns.");
            }
            std::vector<_variant_t> row(n);
            // Row bytes first: reading a long binary value may move libmdb to other pages.
            for (size_t i = 0; i < n; ++i)
            {
                if (table.columns[i].mdbType != MDB_OLE)
                {
                    row[i] = ReadValue(table, table.columns[i], fields[i], buffers[i].get(), lengths[i]);
                }
            }
            for (size_t i = 0; i < n; ++i)
            {
                if (table.columns[i].mdbType == MDB_OLE)
                {
                    // The flag was copied into fields and stays good even if an earlier binary
                    // value moved libmdb to another page; the field's value pointer would not.
                    if (fields[i].is_null)
                    {
                        row[i] = NullVariant();
                        continue;
                    }
                    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
                    size_t got = 0;
                    void* data = mdb_ole_read_full(m_mdb, col, &got);
                    // No data together with a size of 0 is an empty value, not an error.
                    if (!data && got)
                    {
                        Damaged("a binary value of table '" + codepage::Utf16ToGbk(table.name) +
                                "' is unreadable.");
                    }
                    try
                    {
                        row[i] = BytesVariant(data, got);
                    }
                    catch (...)
                    {
                        // libmdb hands the memory over to this code, so it is freed on this path
                        // as well as on the normal one.
                        free(data);
                        throw;
                    }
                    free(data);
                }
            }
            // Tested after the full row has been read, so a damaged value in any column ends the
            // query even when the row would not have matched.
            if (whereColumn >= 0 && !Matches(row[static_cast<size_t>(whereColumn)], where))
            {
                continue;
            }
            out.rows.push_back(std::move(row));
        }
        // The definition keeps the table's row count (table-type recordsets
        // answer it without reading); rows libmdb skipped mean a damaged page.
        if (fetched != t->num_rows)
        {
            Damaged("table '" + codepage::Utf16ToGbk(table.name) + "' holds " + std::to_string(t->num_rows) +
                    " rows by its definition; " + std::to_string(fetched) + " could be read.");
        }
        return out;
    }

    // Owned: closed in the destructor, or in the constructor when Load fails.
    MdbHandle* m_mdb;
    // Used in messages, next to names converted to GBK, so it has to be GBK as well.
    std::string m_path;
    std::vector<JetTable> m_tables;
    // Guards the handle while ReadRows uses it. The schema calls do without it, as they read just
    // m_tables.
    std::mutex m_mutex;
};
} // namespace

// The handle must be a non-null MdbHandle*, such as OpenJetDatabase gives on success, and passes
// to the provider. If the definitions cannot be read this throws, with the handle already closed.
std::unique_ptr<Provider> MakeJetProvider(void* mdbHandle, const std::string& path)
{
    return std::make_unique<JetProvider>(static_cast<MdbHandle*>(mdbHandle), path);
}
} // namespace ado_detail
