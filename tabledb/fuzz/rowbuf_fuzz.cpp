// Row buffers from anywhere (the network, rank files) handed to the
// database set's three readers over two defined tables, one keyed by an
// integer and one by a text. Afterwards the held row of each table is
// written as a row buffer and applied to an empty copy table: the copy must
// hold the same bytes in every field.
//
// Input: byte 0 picks the reader (0 plain, 1 plain with a field map whose
// count and bytes follow, 2 extended, 3 block); the rest is its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dataset.h"
#include "dbnamedic.h"
#include "dbrow.h"
#include "dbset.h"
#include "dbtabledriver.h"
#include "winmsgbox.h"
#include "xmem.h"

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}

xref<DbMemMgr> definition()
{
    DatasetDataDef def;
    DatasetDataDefOper::SetFieldCount(6, def);
    DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_INTEGER, 4, true, "id");
    DatasetDataDefOper::SetFieldDef(def, 1, DBTYPE_VARCHAR, 32, false, "name");
    DatasetDataDefOper::SetFieldDef(def, 2, DBTYPE_UNSIGNEDTINYINT, 1, true, "kind");
    DatasetDataDefOper::SetFieldDef(def, 3, DBTYPE_VARBINARY, 16, false, "blob");
    DatasetDataDefOper::SetFieldDef(def, 4, DBTYPE_BIGINT, 8, true, "big");
    DatasetDataDefOper::SetFieldDef(def, 5, DBTYPE_BOOLEAN, 2, true, "flag");
    xmem out(__FILE__, __LINE__, "definition", 256, 64);
    DatasetDataDefOper::WriteImage(out, def);
    xref<DbMemMgr> buffer(new DbMemMgr);
    buffer->CreateBuf(uint32_t(out.size()));
    std::memcpy(buffer->buf, out.getBuf(), out.size());
    return buffer;
}

struct Tables
{
    DbSet set;
    xref<DbRow> byId;
    xref<DbRow> byName;

    Tables()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        static const char dic[] = "1,fz.mdb\r\n2,by_id\r\n3,by_name\r\n4,copy_id\r\n5,copy_name";
        DbNameDic::Instance().LoadText("fuzz.dic", dic, sizeof dic - 1);
        const char* tables[] = {"by_id", "by_name", "copy_id", "copy_name"};
        for (int i = 0; i < 4; ++i)
        {
            uint16_t key = uint16_t(i % 2);
            set.SetRowKey("fz.mdb", tables[i], key, DBUSETYPE_NORMAL);
            check(set.CreateTable("fz.mdb", tables[i], definition(), nullptr, nullptr));
        }
        int32_t id = 1;
        byId = openRow("by_id", 0, &id);
        byName = openRow("by_name", 1, "a");
    }

    static xref<DbRow> openRow(const char* table, int field, const void* key)
    {
        xref<DbRow> row(new DbRow);
        row->Open("fz.mdb", table, field, key, 1);
        check(row->IsValid());
        return row;
    }
};

// Writes row as a buffer for the copy table and applies it there: the copy
// holds what the row holds.
void roundTrip(DbSet& set, DbRow* row, const char* copyTable, int keyField)
{
    uint16_t keyLength = 0;
    const char* key = row->GetData(keyField, &keyLength);
    check(key != nullptr);
    std::string keyBytes(key, keyLength);
    keyBytes.resize(keyBytes.size() + 9, '\0');
    xref<DbRow> copy = Tables::openRow(copyTable, keyField, keyBytes.data());
    xmem out(__FILE__, __LINE__, "roundTrip", 64, 64);
    row->GetDataBuf(&out, nullptr, 0, "fz.mdb", copyTable);
    set.SetRowByDataBuf(out.getBuf(), int32_t(out.size()), nullptr, 0);
    for (int f = 0; f < row->GetFieldCount(); ++f)
    {
        uint16_t a = 0, b = 0;
        const char* mine = row->GetData(f, &a);
        const char* theirs = copy->GetData(f, &b);
        check(a == b);
        check(a == 0 || (mine && theirs && std::memcmp(mine, theirs, a) == 0));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tables* tables = new Tables;
    if (size < 1)
        return 0;
    // A copy of exactly the input's bytes: a read past them is caught.
    std::vector<char> rest(data + 1, data + size);
    const char* buf = rest.empty() ? nullptr : rest.data();
    int32_t length = int32_t(rest.size());
    switch (data[0] % 4)
    {
    case 0:
        tables->set.SetRowByDataBuf(buf, length, nullptr, 0);
        break;
    case 1:
    {
        if (rest.empty())
            break;
        uint8_t n = uint8_t(rest[0]);
        if (size_t(n) + 1 > rest.size())
            break;
        std::vector<uint8_t> map(rest.begin() + 1, rest.begin() + 1 + n);
        std::vector<char> body(rest.begin() + 1 + n, rest.end());
        tables->set.SetRowByDataBuf(body.empty() ? nullptr : body.data(), int32_t(body.size()),
                                    map.empty() ? nullptr : map.data(), n);
        break;
    }
    case 2:
        tables->set.SetRowByDataBufEx(buf, length);
        break;
    default:
        tables->set.SetRowsByDataBuf(buf, length);
        break;
    }
    roundTrip(tables->set, tables->byId, "copy_id", 0);
    roundTrip(tables->set, tables->byName, "copy_name", 1);
    return 0;
}
