// The Jet file is read through the ADO layer's Jet provider and the rows
// written through its SQLite provider, so each value is converted exactly as
// the two providers convert it everywhere else. Only the tables and indexes
// are made with plain SQL, with every name quoted.
#include "jet2sqlite.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "ado.h"
#include "codepage.h"
#include "qfxdiskname.h"

namespace jet2sqlite
{
namespace
{
// The one place where this tool hands file names to the system.
struct Disk
{
    // The first bytes of a file; empty when it cannot be read.
    static std::string Head(const std::string& path, size_t n)
    {
        std::FILE* f = qfx::disk::FOpen(path.c_str(), "rb");
        if (!f)
        {
            return {};
        }
        std::string head(n, '\0');
        // Cut to what was really read, so a file shorter than n gives a shorter string, which
        // Convert detects by its size.
        head.resize(std::fread(head.data(), 1, n, f));
        std::fclose(f);
        return head;
    }
    static sqlite3* Create(const std::string& path, std::string& error)
    {
        // A partial file left by an earlier run would be opened as it stands, and its old tables
        // would clash with the CREATE TABLE statements.
        qfx::disk::Remove(path.c_str());
        sqlite3* db = nullptr;
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        // The layer's disk form is empty for a name that is not GBK, which SQLite would take as a temporary
        // database.
        if (qfx::disk::DiskPath(path.c_str()).empty() ||
            sqlite3_open_v2(qfx::disk::DiskPath(path.c_str()).c_str(), &db, flags, nullptr) != SQLITE_OK)
        {
            error = "cannot create '" + path + "'" +
                    (db ? std::string(": ") + sqlite3_errmsg(db) : std::string());
            // SQLite usually hands out a handle even when opening fails, and it must be closed;
            // closing a null one does nothing.
            sqlite3_close(db);
            return nullptr;
        }
        return db;
    }
    static bool Replace(const std::string& from, const std::string& to)
    {
        return qfx::disk::Rename(from.c_str(), to.c_str()) == 0;
    }
    static void Remove(const std::string& path) { qfx::disk::Remove(path.c_str()); }
};

// Makes an SQL identifier by doubling each inner quote: a"b becomes "a""b". CreateSchema joins its
// statements as text, so names must pass through here.
std::string Quote(const std::string& utf8)
{
    std::string out = "\"";
    for (char c : utf8)
    {
        out += c;
        if (c == '"')
        {
            out += '"';
        }
    }
    return out + "\"";
}

// Anything but a string, a null included, gives an empty string. The length comes from the BSTR
// itself, not from a terminating zero.
std::string Utf8(const _variant_t& v)
{
    return v.vt == VT_BSTR ? codepage::Utf16ToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)))
                           : std::string();
}

struct Index
{
    std::string name;
    bool unique = false;
    // In index order and still unquoted; CreateSchema quotes them.
    std::vector<std::string> columns;
};

struct Table
{
    std::string name; // UTF-8
    // Ready for CREATE TABLE, with the name already quoted, such as "Name" TEXT(50).
    std::vector<std::string> columnDefinitions;
    std::vector<Index> indexes;
};

// Builds the filter array OpenSchema takes, with only the element at position filled. Position 2
// makes three elements: two empty ones, which do not filter, then the name.
_variant_t Restriction(int position, const std::string& utf8)
{
    SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(position + 1));
    std::u16string wide = codepage::Utf8ToUtf16(utf8);
    // Detach hands the string over to the array; without it the temporary would free the string
    // the array still points to.
    static_cast<VARIANT*>(list->pvData)[position] =
        _variant_t(_bstr_t(SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size())), false))
            .Detach();
    _variant_t v;
    // From here the variant owns the array and frees it when destroyed.
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = list;
    return v;
}

// Reads the whole structure into memory before anything is written. Failures come out as
// _com_error, which Convert catches.
std::vector<Table> ReadSchema(const _ConnectionPtr& jet)
{
    std::vector<Table> tables;
    _RecordsetPtr list = jet->OpenSchema(adSchemaTables, _variant_t(), _variant_t());
    for (; !list->GetEOF(); list->MoveNext())
    {
        tables.push_back({Utf8(list->GetCollect("TABLE_NAME")), {}, {}});
    }
    for (Table& t : tables)
    {
        // The table name is the third restriction of the columns schema, but the fifth of the
        // indexes schema below.
        _RecordsetPtr columns = jet->OpenSchema(adSchemaColumns, Restriction(2, t.name), _variant_t());
        // CopyRows pairs source and target columns by number alone, so the definitions must stand
        // in the table's own order.
        columns->PutSort("ORDINAL_POSITION");
        for (; !columns->GetEOF(); columns->MoveNext())
        {
            _variant_t length = columns->GetCollect("CHARACTER_MAXIMUM_LENGTH");
            t.columnDefinitions.push_back(
                Quote(Utf8(columns->GetCollect("COLUMN_NAME"))) + " " +
                DeclaredType(columns->GetCollect("DATA_TYPE").iVal, length.vt == VT_UI4 ? length.ulVal : 0));
        }
        _RecordsetPtr indexes = jet->OpenSchema(adSchemaIndexes, Restriction(4, t.name), _variant_t());
        for (; !indexes->GetEOF(); indexes->MoveNext())
        {
            std::string name = Utf8(indexes->GetCollect("INDEX_NAME"));
            // The schema has one row per index column, so a new name starts a new index and a
            // repeated one adds a column. Rows (A, x), (A, y), (B, z) give A(x, y) and B(z). This
            // relies on the rows of an index being adjacent.
            if (t.indexes.empty() || t.indexes.back().name != name)
            {
                t.indexes.push_back({name, indexes->GetCollect("UNIQUE").boolVal != 0, {}});
            }
            t.indexes.back().columns.push_back(Utf8(indexes->GetCollect("COLUMN_NAME")));
        }
    }
    return tables;
}

// Names and SQL are UTF-8 here while error is GBK, hence the conversions. The message quotes the
// full SQL passed in, which for CreateSchema is the entire script.
bool Exec(sqlite3* db, const std::string& sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
    {
        error =
            codepage::Utf8ToGbk(message ? message : "SQLite error") + " (" + codepage::Utf8ToGbk(sql) + ")";
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Tables and indexes. Index names are per table in Jet and per database in
// SQLite: a name taken already gets its table's name in front.
bool CreateSchema(sqlite3* db, const std::vector<Table>& tables, std::string& error)
{
    // Keyed by the GBK form, so two names that agree in GBK count as the same.
    std::map<std::string, int> taken;
    std::string sql = "BEGIN;";
    for (const Table& t : tables)
    {
        sql += "CREATE TABLE " + Quote(t.name) + " (";
        for (size_t i = 0; i < t.columnDefinitions.size(); ++i)
        {
            sql += (i ? ", " : "") + t.columnDefinitions[i];
        }
        sql += ");";
    }
    for (const Table& t : tables)
    {
        for (const Index& index : t.indexes)
        {
            std::string name = index.name;
            // With "ID" taken, table B's index becomes "B_ID"; if that is taken too, n is already
            // 3 and the next try is "B_ID_3".
            for (int n = 2; taken.count(codepage::Utf8ToGbk(name)); ++n)
            {
                name = t.name + "_" + index.name + (n > 2 ? "_" + std::to_string(n) : "");
            }
            taken[codepage::Utf8ToGbk(name)] = 1;
            sql += std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " + Quote(name) +
                   " ON " + Quote(t.name) + " (";
            for (size_t i = 0; i < index.columns.size(); ++i)
            {
                sql += (i ? ", " : "") + Quote(index.columns[i]);
            }
            sql += ");";
        }
    }
    // Execution stops at the first failing statement, so COMMIT is not reached and Convert
    // discards the file.
    return Exec(db, sql + "COMMIT;", error);
}

// Serves both the Jet source and the SQLite partial file, with the same provider string.
_ConnectionPtr OpenFile(const std::string& path)
{
    _ConnectionPtr c;
    c.CreateInstance();
    // Braced, so that no name can read as more of the connection string.
    std::string quoted;
    for (char ch : path)
    {
        // A closing brace inside the value is doubled: a}b is passed as {a}}b}.
        quoted += ch == '}' ? "}}" : std::string(1, ch);
    }
    c->Open(("Provider=Microsoft.Jet.OLEDB.4.0;Data Source={" + quoted + "}").c_str(), "", "", -1);
    c->PutCursorLocation(adUseClient);
    return c;
}

_RecordsetPtr OpenTable(const _ConnectionPtr& c, const std::string& utf8Table, LockTypeEnum lock)
{
    _RecordsetPtr r;
    r.CreateInstance();
    std::u16string name = codepage::Utf8ToUtf16(utf8Table);
    // The false lets _bstr_t take over the new string without copying it; the true adds a
    // reference for the variant to release, so the caller's connection stays valid.
    r->Open(_variant_t(_bstr_t(SysAllocStringLen(name.data(), static_cast<uint32_t>(name.size())), false)),
            _variant_t(static_cast<IDispatch*>(c.GetInterfacePtr()), true), adOpenForwardOnly, lock,
            adCmdTable);
    return r;
}

// Copies in one transaction. The indexes exist already, so a row that breaks a unique one fails
// here; the exception skips the commit and Convert removes the file.
void CopyRows(const _ConnectionPtr& jet, const _ConnectionPtr& out, const std::vector<Table>& tables)
{
    out->BeginTrans();
    for (const Table& t : tables)
    {
        _RecordsetPtr from = OpenTable(jet, t.name, adLockReadOnly);
        _RecordsetPtr to = OpenTable(out, t.name, adLockOptimistic);
        long count = from->GetFields()->GetCount();
        for (; !from->GetEOF(); from->MoveNext())
        {
            to->AddNew();
            for (long i = 0; i < count; ++i)
            {
                _variant_t v = from->GetCollect(_variant_t(static_cast<int>(i)));
                // A null is not written; the column is just left unset in the new row.
                if (v.vt != VT_NULL)
                {
                    to->PutCollect(_variant_t(static_cast<int>(i)), v);
                }
            }
            to->Update();
        }
        to->Close();
        from->Close();
    }
    out->CommitTrans();
}
} // namespace

// A text column's length decides its type: 50 gives TEXT(50), 0 gives MEMO. Types not listed also
// become MEMO.
std::string DeclaredType(int dataType, uint32_t length)
{
    switch (dataType)
    {
    case adWChar:
        return length ? "TEXT(" + std::to_string(length) + ")" : "MEMO";
    case adUnsignedTinyInt:
        return "BYTE";
    case adSmallInt:
        return "SMALLINT";
    case adInteger:
        return "INTEGER";
    case adSingle:
        return "SINGLE";
    case adDouble:
        return "DOUBLE";
    case adDate:
        return "DATETIME";
    case adBoolean:
        return "BIT";
    case adBinary:
        return "LONGBINARY";
    case adNumeric:
        return "NUMERIC";
    case adCurrency:
        return "CURRENCY";
    case adGUID:
        return "GUID";
    default:
        return "MEMO";
    }
}

// Checks the header, reads the Jet schema, creates the tables and indexes in a partial file,
// copies the rows through ADO, then renames the file over the target. Each failure after the
// partial file is begun removes it.
bool Convert(const std::string& jetPath, const std::string& sqlitePath, std::string& error)
{
    // 19 bytes are 4 to skip plus the 15 of the signature. The size test must come first, as
    // compare throws when the start lies beyond the string's end.
    std::string head = Disk::Head(jetPath, 19);
    if (head.size() < 19 ||
        (head.compare(4, 15, "Standard Jet DB") != 0 && head.compare(4, 15, "Standard ACE DB") != 0))
    {
        error = "'" + jetPath + "' is not a genuine Access file";
        return false;
    }
    const std::string partial = sqlitePath + ".partial";
    try
    {
        _ConnectionPtr jet = OpenFile(jetPath);
        std::vector<Table> tables = ReadSchema(jet);
        {
            // The inner block closes the plain SQLite handle before the provider opens the same
            // file below.
            std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(Disk::Create(partial, error), sqlite3_close);
            if (!db || !CreateSchema(db.get(), tables, error))
            {
                // Closed before the removal, since some systems refuse to delete an open file.
                db.reset();
                Disk::Remove(partial);
                return false;
            }
        }
        _ConnectionPtr out = OpenFile(partial);
        CopyRows(jet, out, tables);
        // Both connections are closed before the partial file is renamed.
        out->Close();
        jet->Close();
    }
    catch (const _com_error& e)
    {
        // The connections opened in the try block have been released by now, so they no longer
        // hold the partial file.
        error = e.Description();
        Disk::Remove(partial);
        return false;
    }
    if (!Disk::Replace(partial, sqlitePath))
    {
        // The text is built before Remove, which could change errno.
        error = "cannot write '" + sqlitePath + "': " + std::strerror(errno);
        Disk::Remove(partial);
        return false;
    }
    return true;
}
} // namespace jet2sqlite
