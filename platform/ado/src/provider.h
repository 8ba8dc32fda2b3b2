#pragma once
// What a provider offers the ADO objects: rows read in full, the schema
// rowsets, transactions and, for recordsets of the updatable shape, a table
// editor that writes one record by its row id. Providers raise
// ado_detail::Failure; the objects record it in the connection's Errors.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ado.h"

namespace ado_detail
{
// A failure with the provider's native error code.
class Failure : public _com_error
{
public:
    Failure(HRESULT hr, std::string description, int32_t native = 0, std::string source = {})
        : _com_error(hr, std::move(description)), m_native(native), m_source(std::move(source))
    {
    }
    int32_t native() const { return m_native; }
    const std::string& source() const { return m_source; }

private:
    int32_t m_native;
    std::string m_source;
};

[[noreturn]] void Fail(HRESULT hr, std::string description, int32_t native = 0);

struct Column
{
    std::u16string name;
    DataTypeEnum type = adWChar;
    int32_t definedSize = 0;
};

struct RowSet
{
    std::vector<Column> columns;
    std::vector<std::vector<_variant_t>> rows;
    std::vector<int64_t> rowIds; // filled when a table editor goes with the rows
};

// The columns of the schema rowsets, the same for every provider.
inline const std::vector<Column>& SchemaColumnsShape()
{
    static const std::vector<Column> shape = {
        {u"TABLE_CATALOG", adWChar, 0},      {u"TABLE_SCHEMA", adWChar, 0},
        {u"TABLE_NAME", adWChar, 0},         {u"COLUMN_NAME", adWChar, 0},
        {u"ORDINAL_POSITION", adInteger, 4}, {u"COLUMN_HASDEFAULT", adBoolean, 2},
        {u"COLUMN_DEFAULT", adWChar, 0},     {u"IS_NULLABLE", adBoolean, 2},
        {u"DATA_TYPE", adSmallInt, 2},       {u"CHARACTER_MAXIMUM_LENGTH", adUnsignedInt, 4}};
    return shape;
}

inline const std::vector<Column>& SchemaIndexesShape()
{
    static const std::vector<Column> shape = {
        {u"TABLE_CATALOG", adWChar, 0},      {u"TABLE_SCHEMA", adWChar, 0},
        {u"TABLE_NAME", adWChar, 0},         {u"INDEX_CATALOG", adWChar, 0},
        {u"INDEX_SCHEMA", adWChar, 0},       {u"INDEX_NAME", adWChar, 0},
        {u"PRIMARY_KEY", adBoolean, 2},      {u"UNIQUE", adBoolean, 2},
        {u"ORDINAL_POSITION", adInteger, 4}, {u"COLUMN_NAME", adWChar, 0}};
    return shape;
}

inline const std::vector<Column>& SchemaTablesShape()
{
    static const std::vector<Column> shape = {
        {u"TABLE_CATALOG", adWChar, 0}, {u"TABLE_SCHEMA", adWChar, 0}, {u"TABLE_NAME", adWChar, 0},
        {u"TABLE_TYPE", adWChar, 0}};
    return shape;
}

// Writes records of one table by row id. Values arrive as the caller gave
// them and are converted to the column's type (or refused) here.
class TableEditor
{
public:
    virtual ~TableEditor() = default;
    virtual void Update(int64_t rowId, const std::vector<int32_t>& columns,
                        const std::vector<const VARIANT*>& values) = 0;
    virtual int64_t Insert(const std::vector<int32_t>& columns,
                           const std::vector<const VARIANT*>& values) = 0;
    // The stored record as a recordset of the table shows it.
    virtual std::vector<_variant_t> Read(int64_t rowId) = 0;
};

struct CallParameter
{
    _variant_t value;
    ParameterDirectionEnum direction = adParamInput;
    DataTypeEnum type = adEmpty;
    int32_t size = 0;
};

class Provider
{
public:
    virtual ~Provider() = default;
    virtual void SetCommandTimeout(int32_t seconds) = 0;
    // One statement; parameters are bound in order to its "?" marks.
    virtual RowSet Query(std::u16string_view text, const std::vector<const VARIANT*>& parameters,
                         int32_t* recordsAffected) = 0;
    // The rows of an updatable statement with their row ids and the editor
    // that writes them back; null when the text is not of that shape.
    virtual std::unique_ptr<TableEditor> QueryForUpdate(std::u16string_view text, RowSet& rows) = 0;
    virtual RowSet SchemaColumns(const std::vector<std::u16string>& restrictions) = 0;
    virtual RowSet SchemaIndexes(const std::vector<std::u16string>& restrictions) = 0;
    virtual RowSet SchemaTables(const std::vector<std::u16string>& restrictions) = 0;
    // level: the nesting level being begun, committed or rolled back (1 outermost).
    virtual void BeginTrans(int32_t level) = 0;
    virtual void CommitTrans(int32_t level) = 0;
    virtual void RollbackTrans(int32_t level) = 0;
    // Why recordsets of this provider can never write, or empty when they
    // write where the statement allows it.
    virtual std::string WriteRefusal() const { return {}; }
    // False when the provider knows its connection is dead.
    virtual bool Alive() { return true; }
    // A stored procedure with its parameters in order; output parameters
    // are written back into the list.
    virtual RowSet CallProcedure(std::u16string_view name, std::vector<CallParameter>& parameters,
                                 int32_t* recordsAffected);
};

// What a connection string names. The password goes to the provider and is
// kept nowhere else.
struct ConnectTarget
{
    std::string provider;
    std::string dataSource;
    std::string dsn;
    std::string user;
    std::string password;
    std::string catalog;
};

// The parts of a connection string ("key=value;..." or a bare file path).
ConnectTarget ParseConnectionString(const std::string& text, const std::string& defaultProvider);

// Opens the provider named (ADO's provider names, compared without case)
// on its data source.
std::unique_ptr<Provider> OpenProvider(const ConnectTarget& target, int32_t commandTimeout,
                                       int32_t connectionTimeout);

// The ODBC driver SQLOLEDB connections use ("FreeTDS" unless set).
void SetSqlServerOdbcDriver(const std::string& name);
std::string SqlServerOdbcDriver();

// Text helpers shared by the objects and the providers.
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
std::u16string ToUtf16(const VARIANT& text); // VT_BSTR only
// An ordinal from a numeric variant; -1 when the variant is not a number.
int64_t Ordinal(const VARIANT& index);
// The connection a variant carries (VT_DISPATCH, or the same by reference);
// null when it carries none.
_ConnectionPtr ConnectionOf(const VARIANT& v);

// Values of the providers' rows: SQL NULL, a text, and bytes as a VT_UI1
// array (more than 4 GiB fails with DISP_E_OVERFLOW).
_variant_t NullVariant();
_variant_t TextVariant(std::u16string_view text);
_variant_t BytesVariant(const void* data, size_t size);
// Whether a schema rowset's restriction at index lets name through: absent,
// empty, or the same name without case.
bool RestrictionMatches(const std::vector<std::u16string>& restrictions, size_t index,
                        std::u16string_view name);
} // namespace ado_detail

template <class F> auto _Connection::Guard(F&& body) -> decltype(body())
{
    try
    {
        return body();
    }
    catch (...)
    {
        Raise(std::current_exception());
    }
}

// A recordset's failures go to its connection's Errors when it has one.
template <class F> auto _Recordset::Guard(F&& body) const -> decltype(body())
{
    try
    {
        return body();
    }
    catch (...)
    {
        if (m_connection)
        {
            m_connection.GetInterfacePtr()->Raise(std::current_exception());
        }
        throw;
    }
}
