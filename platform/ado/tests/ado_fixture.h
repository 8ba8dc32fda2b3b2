#pragma once
// Access-format databases stored as SQLite, built with libsqlite3 the way a
// converter would write them: texts as UTF-8, dates as "YYYY-MM-DD HH:MM:SS".
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ado.h"
#include "codepage.h"

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ado_test_XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        m_path = mkdtemp(buf.data());
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string File(const char* name) const { return (std::filesystem::path(m_path) / name).string(); }

private:
    std::string m_path;
};

// Runs SQL on a file directly, outside the layer; texts are UTF-8.
class RawDb
{
public:
    explicit RawDb(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK); }
    ~RawDb() { sqlite3_close(m_db); }
    void Exec(const std::string& sql)
    {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
    }
    // Every row of a query, each cell as sqlite's text of it ("<null>" for NULL).
    std::vector<std::string> Rows(const std::string& sql)
    {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        while (s && sqlite3_step(s) == SQLITE_ROW)
        {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
            {
                const unsigned char* t = sqlite3_column_text(s, i);
                row += (i ? "|" : "") + (t ? std::string(reinterpret_cast<const char*>(t),
                                                         static_cast<size_t>(sqlite3_column_bytes(s, i)))
                                           : std::string("<null>"));
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
        return out;
    }
    sqlite3* get() { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// GBK texts the tests store: one with 0x5C trail bytes, one with a quote.
inline const std::string kGbkName = "\x81\x5C\xB1\xED\x95\x5C";
inline const std::string kGbkMemo = "中文备注";

// Table t: every column kind the back-ends meet, a composite index of two
// columns (small, name), a single-column index; table "empty" without rows;
// table "extra" with decimal and big-integer columns.
inline void BuildGameDb(const std::string& path)
{
    RawDb db(path);
    db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT(32), note MEMO, small SMALLINT, tiny TINYINT, "
            "flag BOOLEAN, ratio DOUBLE, born DATETIME, data BLOB, price CURRENCY);"
            "CREATE INDEX ix_pair ON t(small, name);"
            "CREATE INDEX ix_tiny ON t(tiny);"
            "CREATE TABLE empty (k INTEGER, v TEXT(8));"
            "CREATE TABLE extra (k INTEGER, amount DECIMAL(12,2), big BIGINT);"
            "INSERT INTO extra VALUES (1, 123.45, 9000000000), (2, -7, NULL);");
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    struct Row
    {
        int id;
        std::string name, note;
        int small, tiny, flag;
        double ratio;
        const char* born;
        std::string data;
        double price;
    };
    const Row rows[] = {
        {1, "alpha", kGbkMemo, 300, 7, 1, 2.5, "2009-06-18 15:33:25", std::string("\x00\x01\xFF", 3), 12.5},
        {2, kGbkName, "", -2, 0, 0, -0.25, "1899-12-30 00:00:00", "", 0},
        {5, "five", "n5", 5, 5, 1, 5.5, "2010-02-25 08:00:00", "5", 5},
        {6, "O'Brien", "n6", 6, 6, 0, 6.5, "2010-02-26 09:30:00", "6", 6},
    };
    for (const Row& r : rows)
    {
        std::string name = codepage::GbkToUtf8(r.name), note = codepage::GbkToUtf8(r.note);
        sqlite3_bind_int(s, 1, r.id);
        sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        if (r.id == 2)
        {
            sqlite3_bind_null(s, 3);
            sqlite3_bind_null(s, 9);
        }
        else
        {
            sqlite3_bind_text(s, 3, note.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(s, 9, r.data.data(), static_cast<int>(r.data.size()), SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(s, 4, r.small);
        sqlite3_bind_int(s, 5, r.tiny);
        sqlite3_bind_int(s, 6, r.flag);
        sqlite3_bind_double(s, 7, r.ratio);
        sqlite3_bind_text(s, 8, r.born, -1, SQLITE_STATIC);
        sqlite3_bind_double(s, 10, r.price);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Opens the file as the Access back-end does.
inline _ConnectionPtr OpenAccess(const std::string& path)
{
    _ConnectionPtr c;
    c.CreateInstance();
    c->PutConnectionTimeout(5);
    c->PutCommandTimeout(5);
    c->PutProvider("Microsoft.Jet.OLEDB.4.0");
    c->Open(path.c_str(), "", "", -1);
    c->PutCursorLocation(adUseClient);
    return c;
}

inline _RecordsetPtr OpenRecordset(const _ConnectionPtr& c, const char* sql,
                                   LockTypeEnum lock = adLockOptimistic)
{
    _RecordsetPtr r;
    r.CreateInstance();
    r->Open(_variant_t(sql), _variant_t(static_cast<IDispatch*>(c.GetInterfacePtr()), true),
            adOpenForwardOnly, lock, adCmdText);
    return r;
}

inline std::string Gbk(const _variant_t& v)
{
    EXPECT_EQ(v.vt, VT_BSTR);
    return v.vt == VT_BSTR ? SysStringToGbk(v.bstrVal) : std::string();
}

// A test on its own copy of the game database, open through the layer.
class GameDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = folder.File("game.mdb");
        BuildGameDb(path);
        conn = OpenAccess(path);
    }
    TempFolder folder;
    std::string path;
    _ConnectionPtr conn;
};
