// The ODBC provider (odbc_provider.h): statements, schema rowsets and
// transactions over one unixODBC connection. Recordsets are client-side:
// every row is fetched when the statement runs.
#include "odbc_provider.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "codepage.h"
#include "odbc_calls.h"
#include "select_shape.h"
#include "values.h"

namespace ado_detail
{
namespace
{
using ado_odbc::ColumnInfo;
using ado_odbc::OdbcFailure;
using ado_odbc::Value;
namespace sqltype = ado_odbc::sqltype;

// Implements the provider interface over one ODBC connection and translates in both directions
// between variants and ODBC values. Caller values pass through FromVariant, every statement goes
// through Run, and fetched rows come back through ToVariant according to the column type that
// MapSqlType chose. Driver failures are caught by Guarded, or in the constructor, and raised again
// as Failure. QueryForUpdate pairs a recordset with an OdbcEditor, which shares row numbers with
// it and writes through the same provider, so the provider must outlive the editor. The functions
// at the end build the connection string and adapt statement text to the driver.
std::u16string Braced(std::u16string_view text)
{
    std::u16string out = u"{";
    for (char16_t c : text)
    {
        out += c;
        if (c == u'}')
        {
            out += u'}';
        }
    }
    return out + u"}";
}

// A value as it stands when nothing in it could end it or start another
// key; otherwise brace-quoted. Some drivers read braces only where they
// are needed, so plain values stay plain.
std::u16string Value16(const std::string& gbk)
{
    std::u16string text = codepage::GbkToUtf16(gbk);
    // With these rules "abc" stays as it is, "p;w" becomes {p;w} and "a}b" becomes {a}}b}. A space
    // at either end also forces braces, since it could otherwise be trimmed away.
    bool plain = text.find_first_of(u";{}=") == std::u16string::npos &&
                 (text.empty() || (text.front() != u' ' && text.back() != u' '));
    return plain ? text : Braced(text);
}

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The word at pos (letters only), compared without case.
bool WordAt(std::u16string_view s, size_t pos, std::u16string_view word)
{
    // The length test comes first, so that substr never compares a shortened piece.
    if (pos + word.size() > s.size() || !EqualNoCase(s.substr(pos, word.size()), word))
    {
        return false;
    }
    size_t end = pos + word.size();
    // The word must end at a space or at the end of the text, so "top" is not found in "topic" or
    // in "top(5)".
    return end == s.size() || IsSpace(s[end]);
}

size_t SkipSpace(std::u16string_view s, size_t pos)
{
    while (pos < s.size() && IsSpace(s[pos]))
    {
        ++pos;
    }
    return pos;
}

// The ADO type a column is shown as, with its size. A fixedSize of 0 also serves SchemaColumns as
// the sign of a type that has a length to report.
struct AdoType
{
    DataTypeEnum type;
    int32_t fixedSize; // 0: the column's own size
};

AdoType MapSqlType(int16_t sqlType)
{
    switch (sqlType)
    {
    case sqltype::Integer:
        return {adInteger, 4};
    case sqltype::SmallInt:
        return {adSmallInt, 2};
    case sqltype::TinyInt:
        return {adUnsignedTinyInt, 1};
    case sqltype::Bit:
        // The size is 2 because Automation holds a boolean in 16 bits.
        return {adBoolean, 2};
    case sqltype::BigInt:
        return {adBigInt, 8};
    case sqltype::Real:
        return {adSingle, 4};
    case sqltype::Float:
    case sqltype::Double:
        return {adDouble, 8};
    case sqltype::Timestamp:
    case sqltype::TypeTimestamp:
    case sqltype::Date:
    case sqltype::TypeDate:
        return {adDBTimeStamp, 16};
    case sqltype::Char:
        return {adChar, 0};
    case sqltype::VarChar:
        return {adVarChar, 0};
    case sqltype::LongVarChar:
        return {adLongVarChar, 0};
    case sqltype::WChar:
        return {adWChar, 0};
    case sqltype::WVarChar:
        return {adVarWChar, 0};
    case sqltype::WLongVarChar:
        return {adLongVarWChar, 0};
    case sqltype::Binary:
        return {adBinary, 0};
    case sqltype::VarBinary:
        return {adVarBinary, 0};
    case sqltype::LongVarBinary:
        return {adLongVarBinary, 0};
    case sqltype::Decimal:
    case sqltype::Numeric:
        // ReadCell delivers these columns as text, and ToVariant turns the digits into a DECIMAL.
        return {adNumeric, 19};
    case sqltype::Guid:
        return {adGUID, 16};
    default:
        // Types without a case, the time of day among them, are shown as text, which is also how
        // ReadCell fetches them.
        return {adVarWChar, 0};
    }
}

// A fetched value as a field of the mapped type shows it.
_variant_t ToVariant(const Value& value, DataTypeEnum type)
{
    switch (value.kind)
    {
    case Value::Kind::Null:
        return NullVariant();
    case Value::Kind::Int:
        // ReadCell reads every integer type as 64 bits, so the column type decides which width the
        // caller gets back.
        switch (type)
        {
        case adSmallInt:
            return _variant_t(static_cast<int16_t>(value.i));
        case adUnsignedTinyInt:
            return _variant_t(static_cast<uint8_t>(value.i));
        case adBoolean:
            return _variant_t(value.i != 0);
        case adBigInt:
        {
            // The tag and the member are set by hand so that the value stays a 64-bit VT_I8.
            _variant_t v;
            v.vt = VT_I8;
            v.llVal = value.i;
            return v;
        }
        default:
            return _variant_t(static_cast<int>(value.i));
        }
    case Value::Kind::Double:
        return type == adSingle ? _variant_t(static_cast<float>(value.d)) : _variant_t(value.d);
    case Value::Kind::Time:
    {
        SYSTEMTIME st{};
        st.wYear = static_cast<uint16_t>(value.time.year);
        st.wMonth = value.time.month;
        st.wDay = value.time.day;
        st.wHour = value.time.hour;
        st.wMinute = value.time.minute;
        st.wSecond = value.time.second;
        DATE date = 0;
        // A date that Automation cannot express is shown as NULL, so one odd cell does not fail
        // the whole result.
        if (!SystemTimeToVariantTime(&st, &date))
        {
            return NullVariant();
        }
        return _variant_t(date, VT_DATE);
    }
    case Value::Kind::Bytes:
        return BytesVariant(value.bytes.data(), value.bytes.size());
    case Value::Kind::Text:
        if (type == adNumeric)
        {
            DECIMAL d{};
            // Text that does not parse as a decimal falls through and is returned as text.
            if (ParseDecimal(codepage::Utf16ToUtf8(value.text), d))
            {
                return _variant_t(d);
            }
        }
        return TextVariant(value.text);
    }
    return NullVariant();
}

// A caller's value as it is bound.
Value FromVariant(const VARIANT& given)
{
    const VARIANT* v = &given;
    // One level of reference is followed, as script callers pass variables this way.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
    {
        v = v->pvarVal;
    }
    Value out;
    switch (v->vt)
    {
    case VT_EMPTY:
    case VT_NULL:
        // Empty and null both go out as SQL NULL, the kind that a new Value starts with.
        return out;
    case VT_BOOL:
        out.kind = Value::Kind::Int;
        // Automation's true is -1, but the data source is sent 1.
        out.i = v->boolVal ? 1 : 0;
        return out;
    case VT_R4:
    case VT_R8:
        out.kind = Value::Kind::Double;
        VariantToDouble(*v, out.d);
        return out;
    case VT_DATE:
    {
        SYSTEMTIME st{};
        if (!VariantTimeToSystemTime(v->date, &st))
        {
            Fail(DISP_E_OVERFLOW, "A date parameter is out of range.");
        }
        out.kind = Value::Kind::Time;
        out.time = {static_cast<int16_t>(st.wYear), st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
        return out;
    }
    case VT_BSTR:
        out.kind = Value::Kind::Text;
        out.text = ToUtf16(*v);
        return out;
    case VT_ARRAY | VT_UI1:
        out.kind = Value::Kind::Bytes;
        // An array variant without an array is sent as an empty binary value, not as NULL.
        if (v->parray)
        {
            out.bytes.assign(static_cast<const char*>(v->parray->pvData), v->parray->rgsabound[0].cElements);
        }
        return out;
    default:
        break;
    }
    HRESULT why = S_OK;
    // Decimals and currency skip the integer path and go as text, so that a fraction is not lost.
    // The kind is set only once the conversion has succeeded.
    if (v->vt != VT_DECIMAL && v->vt != VT_CY && VariantToInt64(*v, out.i, why))
    {
        out.kind = Value::Kind::Int;
        return out;
    }
    std::string utf8;
    if (!VariantToText(*v, utf8))
    {
        Fail(DISP_E_TYPEMISMATCH, "A parameter value cannot be sent to the data source.");
    }
    out.kind = Value::Kind::Text;
    out.text = codepage::Utf8ToUtf16(utf8);
    return out;
}

std::u16string CellText(const std::vector<Value>& row, size_t col)
{
    // A missing column, a NULL and a value that is not text all give an empty string, so callers
    // need no checks of their own.
    return col < row.size() && row[col].kind == Value::Kind::Text ? row[col].text : std::u16string();
}

int64_t CellInt(const std::vector<Value>& row, size_t col, int64_t fallback = 0)
{
    if (col >= row.size())
    {
        return fallback;
    }
    const Value& v = row[col];
    if (v.kind == Value::Kind::Int)
    {
        return v.i;
    }
    if (v.kind == Value::Kind::Text)
    {
        // A driver may report a catalogue number as text: "12" gives 12, and text with no leading
        // number, or too large a one, gives the fallback.
        try
        {
            return std::stoll(codepage::Utf16ToUtf8(v.text));
        }
        catch (...)
        {
            return fallback;
        }
    }
    return fallback;
}

class OdbcEditor;

class OdbcProvider : public Provider
{
public:
    OdbcProvider(const ConnectTarget& target, bool sqlServer, int32_t commandTimeout, int32_t connectionTimeout)
        : m_commandTimeout(commandTimeout), m_password(target.password)
    {
        // An ODBC target is named by its DSN, or by the data source when the DSN is empty; a SQL
        // Server target uses the data source alone.
        std::string where = sqlServer ? target.dataSource : (target.dsn.empty() ? target.dataSource : target.dsn);
        if (where.empty())
        {
            Fail(E_FAIL, sqlServer ? "No server was named." : "No data source name was given.");
        }
        try
        {
            m_connection =
                std::make_unique<ado_odbc::Connection>(OdbcConnectionString(target, sqlServer), connectionTimeout);
        }
        catch (const OdbcFailure& f)
        {
            // The data source and the user only; the password stays out.
            Raise(f, "Cannot connect to '" + where + "' as user '" + target.user + "'");
        }
        // The driver's own name decides whether statements are rewritten: "sqlite3odbc.so" sets
        // the flag. A name that could not be read comes back empty and leaves statements as they
        // are.
        std::u16string driver = m_connection->DriverName();
        for (char16_t& c : driver)
        {
            c = c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
        }
        m_sqlite = driver.find(u"sqlite") != std::u16string::npos;
    }

    void SetCommandTimeout(int32_t seconds) override { m_commandTimeout = seconds; }

    RowSet Query(std::u16string_view text, const std::vector<const VARIANT*>& parameters,
                 int32_t* recordsAffected) override
    {
        std::vector<ado_odbc::Parameter> bound;
        for (const VARIANT* v : parameters)
        {
            ado_odbc::Parameter p;
            // Parameters start as input only, so nothing is copied back to the caller after a
            // query.
            p.value = FromVariant(*v);
            bound.push_back(std::move(p));
        }
        return Run(RewriteForDriver(text, m_sqlite), bound, recordsAffected);
    }

    std::unique_ptr<TableEditor> QueryForUpdate(std::u16string_view text, RowSet& rows) override;

    RowSet CallProcedure(std::u16string_view name, std::vector<CallParameter>& parameters,
                         int32_t* recordsAffected) override
    {
        std::vector<ado_odbc::Parameter> bound;
        for (const CallParameter& c : parameters)
        {
            ado_odbc::Parameter p;
            // A return value travels like an output: it has no input side, and the driver fills
            // it.
            p.input = c.direction != adParamOutput && c.direction != adParamReturnValue;
            p.output = c.direction == adParamOutput || c.direction == adParamInputOutput ||
                       c.direction == adParamReturnValue;
            p.value = FromVariant(c.value);
            // An output with no value yet would convert to Null and be bound as wide text. Setting
            // the kind from the declared type makes Prepare bind a number buffer for numbers. An
            // input-output parameter keeps the kind of the value it carries in.
            if (!p.input)
            {
                // An output's buffer takes the declared kind of value.
                switch (c.type)
                {
                case adInteger:
                case adSmallInt:
                case adTinyInt:
                case adUnsignedTinyInt:
                case adBigInt:
                case adBoolean:
                    p.value.kind = Value::Kind::Int;
                    break;
                case adSingle:
                case adDouble:
                    p.value.kind = Value::Kind::Double;
                    break;
                default:
                    p.value.kind = Value::Kind::Text;
                    break;
                }
            }
            // A size that is not positive is left at 0, which lets Prepare derive one from the
            // value.
            if (c.size > 0)
            {
                p.size = static_cast<uint64_t>(c.size);
            }
            bound.push_back(std::move(p));
        }
        RowSet rows = Run(ProcedureCallText(name, parameters.size()), bound, recordsAffected);
        // Execute has written the outputs into bound by now. They are turned into the declared ADO
        // type here, and the command then copies them into its Parameters.
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            if (bound[i].output)
            {
                parameters[i].value = ToVariant(bound[i].value, parameters[i].type);
            }
        }
        return rows;
    }

    RowSet SchemaColumns(const std::vector<std::u16string>& restrictions) override
    {
        RowSet out;
        out.columns = SchemaColumnsShape();
        // Restrictions are placed by position: 2 is the table and 3 the column. Positions 0 and 1
        // are not looked at, because catalogue and schema are reported as NULL.
        std::u16string table = restrictions.size() > 2 ? restrictions[2] : u"";
        ado_odbc::Result r = Guarded([&] { return m_connection->Columns(table); });
        for (const auto& row : r.rows)
        {
            // SQLColumns: 3 table, 4 column, 5 data type, 7 column size,
            // 11 nullable, 13 default, 17 ordinal position.
            std::u16string tableName = CellText(row, 2), column = CellText(row, 3);
            // SQLColumns treats the table name as a pattern in which _ stands for any one
            // character, so asking for "T_A" can also return "TXA". Comparing again keeps just the
            // exact name.
            if (!RestrictionMatches(restrictions, 2, tableName) ||
                !RestrictionMatches(restrictions, 3, column))
            {
                continue;
            }
            AdoType t = MapSqlType(static_cast<int16_t>(CellInt(row, 4)));
            bool character = t.fixedSize == 0;
            bool hasDefault = row.size() > 12 && row[12].kind != Value::Kind::Null;
            // Only types without a fixed size report a length; a number or a date has NULL there.
            _variant_t length = character ? _variant_t(static_cast<int>(CellInt(row, 6))) : NullVariant();
            if (character)
            {
                // The value was stored as a signed 32-bit integer. The unsigned one lies in the
                // same place in the variant, so changing the tag is enough for a length that is
                // not negative.
                length.vt = VT_UI4;
            }
            out.rows.push_back({NullVariant(), NullVariant(), TextVariant(tableName), TextVariant(column),
                                _variant_t(static_cast<int>(CellInt(row, 16))), _variant_t(hasDefault),
                                hasDefault ? TextVariant(CellText(row, 12)) : NullVariant(),
                                _variant_t(CellInt(row, 10, 1) != 0), _variant_t(static_cast<int16_t>(t.type)),
                                length});
        }
        return out;
    }

    RowSet SchemaIndexes(const std::vector<std::u16string>& restrictions) override
    {
        RowSet out;
        out.columns = SchemaIndexesShape();
        std::vector<std::u16string> tables;
        // Restriction 4 names the table. Without it every table and view is listed first, and each
        // one costs a further catalogue call.
        if (restrictions.size() > 4 && !restrictions[4].empty())
        {
            tables.push_back(restrictions[4]);
        }
        else
        {
            ado_odbc::Result all = Guarded([&] { return m_connection->Tables(); });
            for (const auto& row : all.rows)
            {
                tables.push_back(CellText(row, 2));
            }
        }
        for (const std::u16string& table : tables)
        {
            ado_odbc::Result r = Guarded([&] { return m_connection->Statistics(table); });
            for (const auto& row : r.rows)
            {
                // SQLStatistics: 3 table, 4 non-unique, 6 index, 7 type (0 is
                // the table's statistics row), 8 position, 9 column.
                if (CellInt(row, 6) == 0)
                {
                    continue;
                }
                std::u16string index = CellText(row, 5);
                if (!RestrictionMatches(restrictions, 2, index))
                {
                    continue;
                }
                // The catalogue says "non-unique", so 0 means unique. A missing value falls back
                // to 1 and is not taken as unique.
                bool unique = CellInt(row, 3, 1) == 0;
                // SQLStatistics has no column for primary keys, so the index name is used as the
                // sign, and the row reports primary only if the index is unique as well.
                bool primary = index.find(u"PRIMARY") != std::u16string::npos ||
                               index.find(u"autoindex") != std::u16string::npos;
                out.rows.push_back({NullVariant(), NullVariant(), TextVariant(CellText(row, 2)), NullVariant(),
                                    NullVariant(), TextVariant(index), _variant_t(primary && unique),
                                    _variant_t(unique), _variant_t(static_cast<int>(CellInt(row, 7))),
                                    TextVariant(CellText(row, 8))});
            }
        }
        return out;
    }

    RowSet SchemaTables(const std::vector<std::u16string>& restrictions) override
    {
        RowSet out;
        out.columns = SchemaTablesShape();
        ado_odbc::Result all = Guarded([&] { return m_connection->Tables(); });
        for (const auto& row : all.rows)
        {
            std::u16string name = CellText(row, 2), type = CellText(row, 3);
            // The type is compared too, so a restriction of "VIEW" at position 3 leaves the tables
            // out.
            if (RestrictionMatches(restrictions, 2, name) && RestrictionMatches(restrictions, 3, type))
            {
                out.rows.push_back({NullVariant(), NullVariant(), TextVariant(name), TextVariant(type)});
            }
        }
        return out;
    }

    void BeginTrans(int32_t level) override
    {
        if (level > 1)
        {
            Fail(adErrFeatureNotAvailable, "This data source offers no nested transactions.");
        }
        // ODBC has no call to begin a transaction: with autocommit off, the next statement opens
        // one, and it lasts until End.
        Guarded([&] { m_connection->SetAutocommit(false); return 0; });
    }

    void CommitTrans(int32_t) override { End(true); }
    void RollbackTrans(int32_t) override { End(false); }

    // This asks the driver for the state it knows and sends no statement of its own.
    bool Alive() override { return !m_connection->Dead(); }

    ado_odbc::Connection& connection() { return *m_connection; }
    // All statements of this provider pass through here. The parameters are taken by reference
    // because Execute writes outputs back into them.
    RowSet Run(const std::u16string& sql, std::vector<ado_odbc::Parameter>& parameters, int32_t* recordsAffected)
    {
        ado_odbc::Result r = Guarded([&] { return m_connection->Execute(sql, parameters, m_commandTimeout); });
        if (recordsAffected)
        {
            *recordsAffected = r.columns.empty() ? static_cast<int32_t>(r.affected) : -1;
        }
        RowSet rows;
        for (const ColumnInfo& c : r.columns)
        {
            AdoType t = MapSqlType(c.sqlType);
            // Column sizes are 64 bits wide in ODBC and 32 in ADO. A long text column of
            // 4294967295 is therefore shown as 2147483647 instead of turning negative.
            int32_t size = t.fixedSize ? t.fixedSize
                                       : static_cast<int32_t>(std::min<uint64_t>(c.size, INT32_MAX));
            rows.columns.push_back({c.name, t.type, size});
        }
        for (const auto& row : r.rows)
        {
            std::vector<_variant_t> values;
            values.reserve(row.size());
            for (size_t i = 0; i < row.size(); ++i)
            {
                // Row and column lists have the same length, as ReadResult reads one cell for each
                // described column.
                values.push_back(ToVariant(row[i], rows.columns[i].type));
            }
            rows.rows.push_back(std::move(values));
        }
        return rows;
    }

private:
    // Runs one connection call and passes its result on. Calls that can throw OdbcFailure belong
    // inside it, so that callers of the provider meet one kind of error with the driver's text in
    // it.
    template <class F> auto Guarded(F&& body) -> decltype(body())
    {
        try
        {
            return body();
        }
        catch (const OdbcFailure& f)
        {
            Raise(f, {});
        }
    }

    void End(bool commit)
    {
        Guarded(
            [&]
            {
                // The transaction must end before autocommit comes back, because ODBC commits an
                // open transaction when autocommit is switched on. In the other order a rollback
                // would keep the changes.
                m_connection->EndTransaction(commit);
                m_connection->SetAutocommit(true);
                return 0;
            });
    }

    // The driver's diagnostics as the raised error; a password a driver
    // might echo is blanked.
    [[noreturn]] void Raise(const OdbcFailure& f, const std::string& context)
    {
        std::string text = context;
        for (const auto& d : f.diagnostics)
        {
            // Parts are joined with ": ", so a context and two records read as "context: [state]
            // message: [state] message".
            if (!text.empty())
            {
                text += ": ";
            }
            text += "[" + d.state + "] " + codepage::Utf16ToGbk(d.message);
        }
        // A failure without diagnostics still gets a text, built from the bare return code.
        if (text.empty())
        {
            text = "The ODBC driver reported a failure (" + std::to_string(f.code) + ").";
        }
        if (!m_password.empty())
        {
            for (size_t at; (at = text.find(m_password)) != std::string::npos;)
            {
                text.replace(at, m_password.size(), "***");
            }
        }
        // The native code is taken from the first record, or 0 when there is none.
        throw Failure(E_FAIL, text, f.diagnostics.empty() ? 0 : f.diagnostics.front().native, "ODBC");
    }

    std::unique_ptr<ado_odbc::Connection> m_connection;
    int32_t m_commandTimeout = 30;
    bool m_sqlite = false;
    std::string m_password; // only to keep it out of error texts
};

// Makes a delimited identifier. An inner quote is doubled, so a"b becomes "a""b" and cannot end
// the name early.
std::u16string QuoteName(std::u16string_view name)
{
    std::u16string out = u"\"";
    for (char16_t c : name)
    {
        out += c;
        if (c == u'"')
        {
            out += u'"';
        }
    }
    return out + u"\"";
}

// Writes one table of an ODBC data source by the row's place in the
// recordset: ODBC has no portable updatable cursor, so an update names the
// record by the key the select named, bound as a parameter.
class OdbcEditor : public TableEditor
{
public:
    OdbcEditor(OdbcProvider& provider, EditableSelect shape, std::vector<Column> columns,
               std::vector<std::vector<_variant_t>> rows)
        : m_provider(provider), m_shape(std::move(shape)), m_columns(std::move(columns)), m_rows(std::move(rows))
    {
        for (size_t i = 0; i < m_columns.size(); ++i)
        {
            // The select may spell the key differently from the data source, for instance id for
            // ID. If no column matches, m_key stays -1 and Update refuses to run.
            if (EqualNoCase(m_columns[i].name, m_shape.column))
            {
                m_key = static_cast<int32_t>(i);
            }
        }
    }

    void Update(int64_t rowId, const std::vector<int32_t>& columns,
                const std::vector<const VARIANT*>& values) override
    {
        // Without this return the statement would have an empty SET list.
        if (columns.empty())
        {
            return;
        }
        if (m_key < 0 || rowId < 0 || static_cast<size_t>(rowId) >= m_rows.size())
        {
            Fail(E_FAIL, "Row cannot be located for updating.");
        }
        std::u16string sql = u"UPDATE " + QuoteName(m_shape.table) + u" SET ";
        std::vector<ado_odbc::Parameter> bound;
        for (size_t i = 0; i < columns.size(); ++i)
        {
            // Names and values are added in the same pass, so the marks and the bound values stay
            // in step. Two columns give SET "a" = ?, "b" = ?.
            sql += (i ? u", " : u"") + QuoteName(m_columns[static_cast<size_t>(columns[i])].name) + u" = ?";
            bound.push_back(Param(*values[i]));
        }
        // The key as the row was read (it may be written in this update).
        sql += u" WHERE " + QuoteName(m_columns[static_cast<size_t>(m_key)].name) + u" = ?";
        // The key is bound last because its mark comes last in the text. Its value is the
        // remembered one, so changing a key from 5 to 6 still searches for 5.
        bound.push_back(Param(m_rows[static_cast<size_t>(rowId)][static_cast<size_t>(m_key)]));
        int32_t affected = 0;
        m_provider.Run(sql, bound, &affected);
        // No row hit means the record was deleted or its key changed elsewhere. A NULL key ends
        // here as well, since = never matches NULL.
        if (affected < 1)
        {
            Fail(E_FAIL, "Row cannot be located for updating. Some values may have been changed since it was "
                         "last read.");
        }
        // This comes only after the update has succeeded, so that m_rows keeps the old key when it
        // fails. Afterwards the next update searches by the new key.
        Remember(rowId, columns, values);
    }

    int64_t Insert(const std::vector<int32_t>& columns, const std::vector<const VARIANT*>& values) override
    {
        std::u16string sql = u"INSERT INTO " + QuoteName(m_shape.table);
        std::vector<ado_odbc::Parameter> bound;
        if (columns.empty())
        {
            // An empty column list is not valid in the usual INSERT form, so a record of defaults
            // needs this one.
            sql += u" DEFAULT VALUES";
        }
        else
        {
            std::u16string names, marks;
            for (size_t i = 0; i < columns.size(); ++i)
            {
                names += (i ? u", " : u"") + QuoteName(m_columns[static_cast<size_t>(columns[i])].name);
                marks += i ? u", ?" : u"?";
                bound.push_back(Param(*values[i]));
            }
            sql += u" (" + names + u") VALUES (" + marks + u")";
        }
        int32_t affected = 0;
        m_provider.Run(sql, bound, &affected);
        // Columns that were not given are remembered as NULL, whatever default the data source
        // filled in; Read can fetch the real values later.
        m_rows.emplace_back(m_columns.size(), NullVariant());
        // Row ids are positions in m_rows: after three fetched rows, the first inserted one gets
        // id 3. Rows are only ever added at the end, so earlier ids stay valid.
        int64_t id = static_cast<int64_t>(m_rows.size() - 1);
        Remember(id, columns, values);
        return id;
    }

    std::vector<_variant_t> Read(int64_t rowId) override
    {
        if (rowId < 0 || static_cast<size_t>(rowId) >= m_rows.size())
        {
            Fail(E_FAIL, "The record written cannot be read back.");
        }
        // The key's value as written, read back from the data source.
        const _variant_t& key = m_rows[static_cast<size_t>(rowId)][static_cast<size_t>(std::max(m_key, 0))];
        // Without a known key the record cannot be asked for again, as when the data source
        // assigned the key itself. The remembered values are returned then.
        if (m_key >= 0 && key.vt != VT_NULL)
        {
            std::vector<ado_odbc::Parameter> bound{Param(key)};
            RowSet read = m_provider.Run(u"SELECT * FROM " + QuoteName(m_shape.table) + u" WHERE " +
                                             QuoteName(m_columns[static_cast<size_t>(m_key)].name) + u" = ?",
                                         bound, nullptr);
            // The fresh row is taken only if it is the sole match and has the same number of
            // columns; otherwise the remembered row stands, since its values might not line up.
            if (read.rows.size() == 1 && read.columns.size() == m_columns.size())
            {
                m_rows[static_cast<size_t>(rowId)] = read.rows[0];
            }
        }
        return m_rows[static_cast<size_t>(rowId)];
    }

private:
    static ado_odbc::Parameter Param(const VARIANT& v)
    {
        ado_odbc::Parameter p;
        p.value = FromVariant(v);
        return p;
    }

    void Remember(int64_t rowId, const std::vector<int32_t>& columns, const std::vector<const VARIANT*>& values)
    {
        // Copies the written values over the remembered row. The caller must have checked rowId or
        // just created the row.
        for (size_t i = 0; i < columns.size(); ++i)
        {
            m_rows[static_cast<size_t>(rowId)][static_cast<size_t>(columns[i])] = _variant_t(*values[i]);
        }
    }

    OdbcProvider& m_provider;
    EditableSelect m_shape;
    std::vector<Column> m_columns;
    // The values of each record as last read or written, indexed by row id. Update takes the old
    // key from here.
    std::vector<std::vector<_variant_t>> m_rows;
    int32_t m_key = -1;
};

std::unique_ptr<TableEditor> OdbcProvider::QueryForUpdate(std::u16string_view text, RowSet& rows)
{
    std::optional<EditableSelect> shape = ParseEditableSelect(text);
    // The editor can find a record only through a key column named in the select, so any other
    // text gives null and leaves rows untouched.
    if (!shape || shape->column.empty())
    {
        return nullptr; // a read-only recordset
    }
    // The select itself runs with the literal bound, not pasted.
    // A number too large for its kind goes as text; the driver compares it.
    ado_odbc::Parameter key;
    // Text is set first as the form to fall back on. The number is parsed before the kind changes,
    // so when 99999999999999999999 overflows and throws, the key is still text.
    key.value.kind = Value::Kind::Text;
    key.value.text = shape->literal;
    try
    {
        if (shape->kind == EditableSelect::Literal::Integer)
        {
            key.value.i = std::stoll(codepage::Utf16ToUtf8(shape->literal));
            key.value.kind = Value::Kind::Int;
        }
        else if (shape->kind == EditableSelect::Literal::Decimal)
        {
            key.value.d = std::stod(codepage::Utf16ToUtf8(shape->literal));
            key.value.kind = Value::Kind::Double;
        }
    }
    catch (const std::logic_error&)
    {
    }
    std::vector<ado_odbc::Parameter> bound{key};
    RowSet read =
        Run(u"SELECT * FROM " + QuoteName(shape->table) + u" WHERE " + QuoteName(shape->column) + u" = ?", bound,
            nullptr);
    // The editor gets its own copies of the columns and rows, so this has to come before read is
    // moved into the caller's rowset.
    auto editor = std::make_unique<OdbcEditor>(*this, *shape, read.columns, read.rows);
    read.rowIds.clear();
    for (size_t i = 0; i < read.rows.size(); ++i)
    {
        // Ids run from 0 in fetch order and match the positions in the editor's m_rows, which is
        // how Update and Read find the record.
        read.rowIds.push_back(static_cast<int64_t>(i));
    }
    rows = std::move(read);
    return editor;
}
} // namespace

std::u16string OdbcConnectionString(const ConnectTarget& target, bool sqlServer)
{
    if (sqlServer)
    {
        // The driver name is braced in every case, while the other values are braced only when
        // Value16 sees the need.
        std::u16string s = u"DRIVER=" + Braced(codepage::GbkToUtf16(SqlServerOdbcDriver())) + u";SERVER=" +
                           Value16(target.dataSource) + u";DATABASE=" + Value16(target.catalog);
        return s + u";UID=" + Value16(target.user) + u";PWD=" + Value16(target.password) + u";";
    }
    // This is the same choice between DSN and data source as in the provider's constructor, so an
    // error names the source that was really used.
    std::string dsn = target.dsn.empty() ? target.dataSource : target.dsn;
    return u"DSN=" + Value16(dsn) + u";UID=" + Value16(target.user) + u";PWD=" + Value16(target.password) + u";";
}

// Turns a leading TOP n into the LIMIT n that SQLite understands: "SELECT TOP 5 * FROM t;" becomes
// "SELECT * FROM t LIMIT 5;". Text that does not fit this exact form is returned unchanged, and
// only the start of the statement is examined.
std::u16string RewriteForDriver(std::u16string_view sql, bool sqliteDriver)
{
    if (!sqliteDriver)
    {
        return std::u16string(sql);
    }
    size_t pos = SkipSpace(sql, 0);
    if (!WordAt(sql, pos, u"select"))
    {
        return std::u16string(sql);
    }
    pos = SkipSpace(sql, pos + 6);
    // DISTINCT may stand before TOP. It lies ahead of topStart and so stays in the rewritten text.
    if (WordAt(sql, pos, u"distinct"))
    {
        pos = SkipSpace(sql, pos + 8);
    }
    if (!WordAt(sql, pos, u"top"))
    {
        return std::u16string(sql);
    }
    size_t topStart = pos;
    pos = SkipSpace(sql, pos + 3);
    size_t digits = pos;
    while (pos < sql.size() && sql[pos] >= u'0' && sql[pos] <= u'9')
    {
        ++pos;
    }
    // The count must have at least one digit and be followed by a space, so "TOP 5*" is left alone
    // too.
    if (pos == digits || pos >= sql.size() || !IsSpace(sql[pos]))
    {
        return std::u16string(sql); // TOP (expr), TOP n PERCENT ...: left to the driver
    }
    std::u16string count(sql.substr(digits, pos - digits));
    size_t rest = SkipSpace(sql, pos);
    if (WordAt(sql, rest, u"percent"))
    {
        return std::u16string(sql);
    }
    // In the example topStart is 7 and rest is 13, so "SELECT " is joined to "* FROM t;" and the
    // words in between drop out.
    std::u16string body = std::u16string(sql.substr(0, topStart)) + std::u16string(sql.substr(rest));
    size_t end = body.size();
    // Steps back over trailing spaces and semicolons, because LIMIT has to stand before the
    // semicolon that ends the statement.
    while (end > 0 && (IsSpace(body[end - 1]) || body[end - 1] == u';'))
    {
        --end;
    }
    return body.substr(0, end) + u" LIMIT " + count + body.substr(end);
}

// Builds ODBC's call escape with one mark for each parameter: two give {call name(?,?)} and none
// gives {call name()}. The name goes in as it is, so a name with a schema prefix keeps its dots.
std::u16string ProcedureCallText(std::u16string_view name, size_t parameterCount)
{
    std::u16string text = u"{call " + std::u16string(name) + u"(";
    for (size_t i = 0; i < parameterCount; ++i)
    {
        text += i ? u",?" : u"?";
    }
    return text + u")}";
}

std::unique_ptr<Provider> MakeOdbcProvider(const ConnectTarget& target, bool sqlServer, int32_t commandTimeout,
                                           int32_t connectionTimeout)
{
    // The connection is opened in the constructor, so a failed login is raised here and no
    // provider is returned.
    return std::make_unique<OdbcProvider>(target, sqlServer, commandTimeout, connectionTimeout);
}
} // namespace ado_detail
