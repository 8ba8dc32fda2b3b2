// Access-format SQLite files of any schema, read through the layer as the
// Access back-end reads them: the three schema rowsets (tables, columns,
// indexes) and every table's rows. Whatever the declared types, names and
// indexes are, the layer answers them or fails with a clear error.
//
// Input: the schema (and rows) as SQL text, run on a fresh file; statements
// that would reach other files are refused. With ORVANE_FUZZ_SEEDS set to a
// folder, writes the seed corpus there (the schemas our converter writes for
// genuine Access files written by our fixture writer, and the game's own
// table texts) and ends.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "ado.h"
#include "jet2sqlite.h"
#include "jet_game_fixture.h"

namespace
{
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The game's tables with their Chinese memo as GBK bytes: this build does
// not turn the source's UTF-8 into GBK.
std::vector<jetfixture::Table> gameTables()
{
    std::vector<jetfixture::Table> tables = GameJetTables();
    for (jetfixture::Table& t : tables)
        for (auto& row : t.rows)
            for (jetfixture::Value& v : row)
                if (const auto* text = std::get_if<std::string>(&v); text && *text == kJetGbkMemo)
                    v = std::string("\xD6\xD0\xCE\xC4\xB1\xB8\xD7\xA2");
    return tables;
}

std::string g_folder;

// Nothing that reaches another file: no ATTACH (nor VACUUM INTO, which
// attaches).
int authorize(void*, int action, const char*, const char*, const char*, const char*)
{
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

// The schema text and rows of a SQLite file: its CREATE statements and an
// INSERT per row (the rows as SQLite quotes them).
std::string dumpOf(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql, type, name FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid", -1,
                       &s, nullptr);
    std::vector<std::string> tables;
    while (s && sqlite3_step(s) == SQLITE_ROW)
    {
        out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        out += ";\n";
        if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) == "table")
            tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
    }
    sqlite3_finalize(s);
    for (const std::string& t : tables)
    {
        // One quoted value per column.
        char* info = sqlite3_mprintf("SELECT * FROM \"%w\"", t.c_str());
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db, info, -1, &rows, nullptr);
        sqlite3_free(info);
        while (rows && sqlite3_step(rows) == SQLITE_ROW)
        {
            std::string values;
            for (int c = 0; c < sqlite3_column_count(rows); ++c)
            {
                char* quoted = nullptr;
                switch (sqlite3_column_type(rows, c))
                {
                case SQLITE_NULL:
                    quoted = sqlite3_mprintf("NULL");
                    break;
                case SQLITE_INTEGER:
                    quoted = sqlite3_mprintf("%lld", sqlite3_column_int64(rows, c));
                    break;
                case SQLITE_FLOAT:
                    quoted = sqlite3_mprintf("%!.17g", sqlite3_column_double(rows, c));
                    break;
                default:
                    quoted = sqlite3_mprintf("%Q", reinterpret_cast<const char*>(sqlite3_column_text(rows, c)));
                    break;
                }
                values += (c ? "," : "") + std::string(quoted);
                sqlite3_free(quoted);
            }
            char* insert = sqlite3_mprintf("INSERT INTO \"%w\" VALUES(", t.c_str());
            out += insert + values + ");\n";
            sqlite3_free(insert);
        }
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    return out;
}

void writeSeeds(const std::string& folder)
{
    const std::string jet = folder + "/game.mdb.writing";
    const std::string converted = folder + "/game.sqlite.writing";
    std::string error;
    check(jetfixture::WriteFile(jet, gameTables(), error));
    check(jet2sqlite::Convert(jet, converted, error));
    std::ofstream(folder + "/game_items", std::ios::binary) << dumpOf(converted);
    // A table of each declared type our converter writes, one per column.
    std::string types = "CREATE TABLE kinds(";
    const int kinds[] = {adInteger, adSmallInt, adUnsignedTinyInt, adBoolean, adDouble, adSingle,
                         adDate,    adWChar,    adBinary,          adNumeric, adCurrency, adGUID};
    int n = 0;
    for (int kind : kinds)
        types += std::string(n ? ", " : "") + "c" + std::to_string(n++) + " " + jet2sqlite::DeclaredType(kind, 20);
    types += ");\nCREATE UNIQUE INDEX kinds_c0 ON kinds(c0);\n";
    std::ofstream(folder + "/declared_types", std::ios::binary) << types;
    std::filesystem::remove(jet);
    std::filesystem::remove(converted);
}

void readAll(const std::string& path)
{
    _ConnectionPtr conn;
    conn.CreateInstance();
    conn->PutProvider("Microsoft.Jet.OLEDB.4.0");
    conn->Open(path.c_str(), "", "", -1);
    conn->PutCursorLocation(adUseClient);
    std::vector<std::string> tables; // GBK
    _RecordsetPtr t = conn->OpenSchema(adSchemaTables, _variant_t(), _variant_t());
    for (; !t->GetEOF(); t->MoveNext())
    {
        _variant_t name = t->GetCollect("TABLE_NAME");
        check(name.vt == VT_BSTR);
        tables.push_back(SysStringToGbk(name.bstrVal));
    }
    for (SchemaEnum schema : {adSchemaColumns, adSchemaIndexes})
    {
        _RecordsetPtr s = conn->OpenSchema(schema, _variant_t(), _variant_t());
        const long count = s->GetFields()->GetCount();
        for (; !s->GetEOF(); s->MoveNext())
            for (int i = 0; i < int(count); ++i)
                (void)s->GetFields()->GetItem(_variant_t(i))->GetValue();
    }
    for (const std::string& name : tables)
    {
        const std::string sql = "SELECT * FROM [" + name + "]";
        try
        {
            _RecordsetPtr r;
            r.CreateInstance();
            r->Open(_variant_t(sql.c_str()), _variant_t(static_cast<IDispatch*>(conn.GetInterfacePtr()), true),
                    adOpenForwardOnly, adLockReadOnly, adCmdText);
            FieldsPtr fields = r->GetFields();
            const long count = fields->GetCount();
            for (int rows = 0; !r->GetEOF() && rows < 64; r->MoveNext(), ++rows)
                for (int i = 0; i < int(count); ++i)
                    (void)fields->GetItem(_variant_t(i))->GetValue();
        }
        catch (const _com_error&)
        {
            // A table the layer cannot read is refused on its own.
        }
    }
    conn->Close();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS"))
    {
        writeSeeds(folder);
        std::exit(0);
    }
    g_folder = (std::filesystem::temp_directory_path() / ("ado_sqlschema_fuzz_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(g_folder);
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string sql(reinterpret_cast<const char*>(data), size);
    const std::string path = g_folder + "/fuzz.mdb";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_set_authorizer(db, authorize, nullptr);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    try
    {
        readAll(path);
    }
    catch (const _com_error&)
    {
        // A file the layer cannot read is refused with its error.
    }
    return 0;
}
