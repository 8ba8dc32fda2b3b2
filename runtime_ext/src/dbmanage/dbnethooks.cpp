// The runtime network item's database hooks: rows packed into row records
// and row array buffers, and the database network messages that push rows
// into the local database and answer remote selects.
//
// The messages come from peers. Every length, count and text of them is
// checked against the message's byte count before it is read, and a message
// that fails is dropped whole with a trace, so the database never sees half
// of one. A connection accepted from a peer may not write to or read from the
// local database (the same switch that keeps such a peer from the built-in
// calls, ItemIo::setAllowBuiltinNetCalls); the select end reply, which only
// runs a procedure of the receiving item, is taken from any connection.
// A row buffer from a connection is stored, and a remote select from one
// answered, only when its table is loaded or defined (else it would number a
// new name and show a box), and one connection's buffers and selects may
// name at most XIo::maxNewTableNames different tables; refusals are traced,
// never boxed.
#pragma GCC visibility push(default)
#include "dbnethooks.h"
#pragma GCC visibility pop

#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbnetmsg.h"
#include "item.h"
#include "itemio.h"
#include "ixprobe.h"
#include "lmlscript.h"
#include "scriptvalue.h"
#include "system.h"
#include "tbdata.h"
#include "xio.h"
#include "xmem.h"

namespace
{
// The message names, interned on the first call of the network hook.
struct NetIds
{
    int setDbRow = System::hascord("SETDBROW", -1);
    int setNetDbRow = System::hascord("SetNetDBRow", -1);
    int setNetDbRowEx = System::hascord("SetNetDBRowEx", -1);
    int setNetArrayDbRow = System::hascord("SetNetArrayDBRow", -1);
    int netSelectEnd = System::hascord("NetSelectEnd", -1);
    int netSelect = System::hascord("NetSelect", -1);
};

const NetIds& netIds()
{
    static const NetIds ids;
    return ids;
}

void appendU32(xmem& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.append(b, 4);
}

// The record of the row found by (db, table, keyField, key) appended to out;
// nothing when no row is found.
int _GetDbRowBuf(xmem& out, const char* db, const char* table, int keyField, const void* key,
                 const uint8_t* fields, int fieldCount, const char* outDb, const char* outTable)
{
    if (!db || !table || !key)
        return 1;
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(db, table, keyField, key, 0));
    if (row->IsValid())
    {
        xmem record(__FILE__, __LINE__, "_GetDbRowBuf", 0, 64);
        row->GetRowBuf(&record, fields, fieldCount, outDb, outTable);
        if (record.size() > 0)
            out.append(record.getBuf(), record.size());
    }
    return 1;
}

// A row array buffer of the rows appended to out. A missing row or one that
// is not bound writes a record of length 0, which readers skip.
int _GetSomeDbRowBuf(xmem& out, xref<TBDATA::CDBRow>* rows, int count, const uint8_t* fields, int fieldCount,
                     const char* outDb, const char* outTable)
{
    if (!rows || count < 0)
        count = 0;
    // The records go straight after the sizes, which are filled in once
    // each record is written: the block is built in place, not copied.
    const size_t start = out.size();
    appendU32(out, uint32_t(count));
    const size_t sizesAt = out.size();
    if (!out.getBuf(sizesAt, 4 * size_t(count)))
    {
        out.setSize(start);
        return 0;
    }
    for (int i = 0; i < count; ++i)
    {
        // The rows lie anywhere: the buffer objects 8 rows on are asked for,
        // and the records 4 rows on, whose objects were asked for before.
        if (i + 8 < count && rows[i + 8])
            rows[i + 8]->PrefetchRow(0);
        if (i + 4 < count && rows[i + 4])
            rows[i + 4]->PrefetchRow(1);
        const size_t before = out.size();
        if (rows[i])
            rows[i]->GetRowBuf(&out, fields, fieldCount, outDb, outTable);
        const uint32_t size = uint32_t(out.size() - before);
        char* at = out.getBuf(sizesAt + 4 * size_t(i));
        for (int b = 0; b < 4; ++b)
            at[b] = char(uint8_t(size >> (8 * b)));
    }
    return 1;
}

const char* nameOf(Item* item)
{
    const char* name = item ? item->getName() : nullptr;
    return name ? name : "";
}

// Whether a connection may name the table: one it named before, or a new
// one while it has named fewer than XIo::maxNewTableNames.
bool admitTableName(Item* connection, const std::string& db, const std::string& table, const char* what)
{
    auto* io = dynamic_cast<XIo*>(connection);
    if (!io)
        return true;
    std::unordered_set<std::string>& names = io->getIoData()->tableNames;
    const std::string pair = db + " " + table;
    if (names.count(pair))
        return true;
    if (names.size() >= XIo::maxNewTableNames())
    {
        ixprobe::getInstance()->trace("DbNetFun: %s refused, the connection [%s] named %zu tables already [%s]\n",
                                      what, io->getIPaddress().c_str(), names.size(), pair.c_str());
        return false;
    }
    names.insert(pair);
    return true;
}

// Whether a row buffer that came in on connection may be stored: its table
// readable and there, and among the tables the connection may name.
bool admitRowBuf(Item* connection, const char* buf, int length)
{
    if (!connection)
        return true;
    std::string db, table;
    const int usable = TBDATA::GetDBSetInterface()->PeekRowBufTable(buf, length, db, table);
    if (usable < 0)
    {
        ixprobe::getInstance()->trace("DbNetFun: row buffer refused, its table cannot be read [%s] (%d)\n",
                                      nameOf(connection), length);
        return false;
    }
    if (usable == 0)
    {
        ixprobe::getInstance()->trace("DbNetFun: row buffer refused, no such table [%s %s] from [%s]\n",
                                      db.c_str(), table.c_str(), nameOf(connection));
        return false;
    }
    return admitTableName(connection, db, table, "row buffer");
}

// Whether a remote select that came in on connection may run: the table it
// names there (selecting a missing one would number the name and show the
// box of an undefined table), and among the tables the connection may name.
bool admitSelect(Item* connection, const char* db, const char* sql)
{
    if (!connection)
        return true;
    std::string table;
    const int usable = TBDATA::GetDBSetInterface()->PeekSelectTable(db, sql, table);
    if (usable <= 0)
    {
        ixprobe::getInstance()->trace("DbNetFun: NetSelect refused, no such table [%s %s] from [%s]\n", db,
                                      table.c_str(), nameOf(connection));
        return false;
    }
    return admitTableName(connection, db, table, "NetSelect");
}

// The select end reply through the item's connection.
void sendSelectEnd(Item* io, const char* db, const char* table, int32_t code)
{
    const std::string reply = dbnet::BuildSelectEndReply(db, table, code);
    io->too("NetSelectEnd", reply.data(), int(reply.size()), nullptr, 0);
}

// A remote select: its rows, one "SetNetDBRow" each, then "NetSelectEnd".
void answerNetSelect(Item* io, Item* from, const char* data, int length)
{
    script::VARDATA values[8];
    const int n = LmlScript::getParamByStr("sssssiis", data, values, length);
    if (n != 8 && n != 7 && n != 5)
        return;
    auto text = [&](int i) { return static_cast<const char*>(values[i].getBytes()); };
    const char* recDb = text(1);
    const char* recTable = text(2);
    if (!admitSelect(from, text(3), text(4)))
        return;

    xref<CDBTableInterface> table = iTableCacheFactory::getInstance()->CreateDBTable();
    if (!table)
        return;
    table->Select(text(3), text(4), nullptr, true);
    const int32_t code = int32_t(table->GetMyhascode());
    if (int32_t(std::strtol(text(0), nullptr, 10)) == code)
    {
        sendSelectEnd(io, recDb, recTable, code);
        return;
    }
    if (n >= 7)
        table->KeepRange(int(values[5].getInt()), int(values[6].getInt()));
    std::vector<uint8_t> fields;
    if (n == 8)
        fields = dbnet::ParseFieldList(text(7));
    const uint8_t* fieldList = fields.empty() ? nullptr : fields.data();
    const int rowCount = table->GetRowCount();
    for (int i = 0; i < rowCount; ++i)
    {
        xref<CDBRowInterface> row = table->GetDbRow(i);
        if (!row)
            continue;
        xmem record(__FILE__, __LINE__, "_DbNetFun", 0, 64);
        row->GetDataBuf(&record, fieldList, int(fields.size()), recDb, recTable);
        if (record.size() > 0)
            io->too("SetNetDBRow", record.getBuf(), int(record.size()), nullptr, 0);
    }
    sendSelectEnd(io, recDb, recTable, code);
}

long _DbNetFun(Item* io, int id, const char* data, IOMSG& msg)
{
    const NetIds& ids = netIds();
    const bool rowWrite =
        id == ids.setDbRow || id == ids.setNetDbRow || id == ids.setNetDbRowEx || id == ids.setNetArrayDbRow;
    if (!rowWrite && id != ids.netSelect && id != ids.netSelectEnd)
        return -1;
    if (!io)
        return 1;
    script::VREFT<Item> hold(io);
    const int length = data && msg.length > 0 ? msg.length : 0;
    if (id != ids.netSelectEnd && msg.connection && !msg.connection->allowsBuiltinNetCalls())
    {
        ixprobe::getInstance()->trace("DbNetFun: database call refused from an accepted connection [%s]\n",
                                      nameOf(io));
        return 1;
    }
    if (!data)
        return 1;

    Item* from = msg.connection;
    if (id == ids.setDbRow)
    {
        if (admitRowBuf(from, data, length))
            ItemIo::SetDbRowByBuf(data, uint32_t(length));
    }
    else if (id == ids.setNetDbRow)
    {
        if (admitRowBuf(from, data, length))
            TBDATA::GetDBSetInterface()->SetRowByDataBuf(data, length, nullptr, 0);
    }
    else if (id == ids.setNetDbRowEx)
    {
        // The field map (a count byte, that many bytes) comes first.
        const int skip = 1 + uint8_t(data[0]);
        if (skip > length || admitRowBuf(from, data + skip, length - skip))
            TBDATA::GetDBSetInterface()->SetRowByDataBufEx(data, length);
    }
    else if (id == ids.setNetArrayDbRow)
    {
        // Checked whole first: a buffer that runs past its data stores none
        // of its rows.
        std::vector<dbnet::RecordSpan> records;
        if (!dbnet::ParseRowArrayBuf(data, size_t(length), records))
        {
            ixprobe::getInstance()->trace(
                "DbNetFun: SetNetArrayDBRow refused, lengths run past the data (%d)\n", length);
            return 1;
        }
        // Records of length 0 stand for rows that were not there.
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        for (const dbnet::RecordSpan& record : records)
            if (record.length > 0 && admitRowBuf(from, data + record.offset, int32_t(record.length)))
                set->SetRowByDataBuf(data + record.offset, int32_t(record.length), nullptr, 0);
    }
    else if (id == ids.netSelectEnd)
    {
        std::string db, table;
        int32_t code = 0;
        if (!dbnet::ParseSelectEndReply(data, size_t(length), db, table, code))
        {
            ixprobe::getInstance()->trace("DbNetFun: NetSelectEnd refused, incomplete reply (%d)\n", length);
            return 1;
        }
        script::ARGS args;
        args.add(new script::StringObject(db.c_str(), int(db.size())));
        args.add(new script::StringObject(table.c_str(), int(table.size())));
        args.add(new script::LongObject(long(code)));
        io->scriptprc("NetSelectEnd", args);
    }
    else
        answerNetSelect(io, from, data, length);
    return 1;
}
} // namespace

void DbManageInstallNetHooks()
{
    ItemIo::_PRC_GetDbRowBuf = _GetDbRowBuf;
    ItemIo::_PRC_GetSomeDbRowBuf = _GetSomeDbRowBuf;
    ItemIo::_PRC_DbNetFun = _DbNetFun;
}
