// The answer to a peer's remote select ("NetSelect"): the call's bytes,
// exactly as many as came, through the parameter parser into a select over a
// small database, the rows written back through the connection as row
// records, then the end reply.
//
// Input: the call's argument bytes.
// Checks: nothing is read outside them; only "SetNetDBRow" and
// "NetSelectEnd" are sent, the end reply last and readable, never more rows
// than the database's tables hold, and the records sent for the copy table
// are read back into it by the database set. Boxes (a select of a table
// that is not there) are answered and counted, as the peer may cause them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataset.h"
#include "dbmanage/dbnethooks.h"
#include "dbmanage/dbnetmsg.h"
#include "filedatainterface.h"
#include "item.h"
#include "itemio.h"
#include "memmanage.h"
#include "qfxmodule.h"
#include "system.h"
#include "tbdata.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xmem.h"
#include "xprobenull.h"
#include "xsharedatamap.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
void check(bool ok)
{
    if (!ok)
        std::abort();
}

const char kDb[] = "fz.mdb";
constexpr int kRows = 12;

xref<DbMemMgr> bufferOf(const std::string& bytes)
{
    xref<DbMemMgr> buffer(new DbMemMgr);
    check(buffer->CreateBuf(uint32_t(bytes.size())));
    if (!bytes.empty())
        std::memcpy(buffer->buf, bytes.data(), bytes.size());
    return buffer;
}

// One table as DocStore hands it over: id (the key), name, level; texts in
// the variable data as {u16 length, bytes with their zero}.
struct Table
{
    std::string image, rows, var;

    explicit Table(bool filled)
    {
        DatasetDataDef def;
        DatasetDataDefOper::SetFieldCount(3, def);
        DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_INTEGER, 4, true, "id");
        DatasetDataDefOper::SetFieldDef(def, 1, DBTYPE_VARCHAR, 32, false, "name");
        DatasetDataDefOper::SetFieldDef(def, 2, DBTYPE_INTEGER, 4, true, "level");
        xmem out(__FILE__, __LINE__, "netselect_fuzz", 64, 64);
        check(DatasetDataDefOper::WriteImage(out, def));
        image.assign(out.getBuf(), out.size());
        DatasetDataDef loaded;
        check(DatasetDataDefOper::LoadImage(loaded, bufferOf(image)));
        var.assign(2, '\0');
        for (int32_t id = 1; id <= kRows; ++id)
        {
            std::string row(loaded.rowSize, '\0');
            const int32_t level = filled ? id * 10 : 0;
            std::memcpy(&row[loaded.fields[0]->offset], &id, 4);
            std::memcpy(&row[loaded.fields[2]->offset], &level, 4);
            const std::string name = filled ? "hero" + std::to_string(id) : "";
            const uint64_t slot = var.size();
            const uint16_t length = uint16_t(name.size() + 1);
            var.append(reinterpret_cast<const char*>(&length), 2);
            var.append(name.c_str(), name.size() + 1);
            std::memcpy(&row[loaded.fields[1]->offset], &slot, 8);
            rows += row;
        }
    }
};

// DocStore for the run: the tables above, handed to the set when asked for.
class Store : public CFileDataInterface
{
public:
    bool GetDbTableData(const char*, const char* database, const char* table, int, bool) override
    {
        for (auto& [name, t] : tables)
            if (std::strcmp(database, kDb) == 0 && name == table)
                return TBDATA::GetDBSetInterface()->CreateTable(database, table, bufferOf(t.image),
                                                                bufferOf(t.rows), bufferOf(t.var));
        return false;
    }
    bool SetDbFieldData(const char*, const char*, int, const void*, int, const char*, int, const void*,
                        uint16_t) override
    {
        return false;
    }
    xref<iAdoDataBase>& CreateAdoDataBase(xref<iAdoDataBase>& out) override { return out; }
    void ShowBuffers() override {}
    void ShowBufferCount() override {}

    std::vector<std::pair<std::string, Table>> tables = {{"heroes", Table(true)}, {"copy", Table(false)}};
};

// The connection: keeps what its items send as (call id, argument bytes).
class Conn : public Item
{
    LUMO_SCRIPT_CLASS(Conn, "NetSelectFuzzConn", Item, Item)

public:
    Conn() { setGroup(1); }
    Item* getIo() override { return this; }
    bool isConnected() override { return true; }
    void send(const void* data, int length, IPADDRESS*) override
    {
        const std::string m(static_cast<const char*>(data), size_t(length));
        check(m.size() >= 7 && m.compare(0, 3, "r.,") == 0);
        uint32_t id = 0;
        for (int i = 0; i < 4; ++i)
            id |= uint32_t(uint8_t(m[3 + size_t(i)])) << (8 * i);
        sent.emplace_back(int(id), m.substr(7));
    }
    std::vector<std::pair<int, std::string>> sent;
};

struct World
{
    int boxes = 0;
    Store* store = new Store; // lives for the run, as the set holds it
    script::VREFT<Conn> conn = new Conn();
    script::VREFT<Item> peer = new Item();

    World()
    {
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall&)
            {
                ++boxes;
                return IDOK;
            });
        static const char date[] = "2010-2-25";
        xsharedatamap* map = xsharedatamap::instance();
        map->set("_system_instance_save_time_CFileDataInterface", uintptr_t(date));
        map->set("_system_instance_save_CFileDataInterface", uintptr_t(static_cast<CFileDataInterface*>(store)));
        check(LoadLibraryBesideProgram("TableCache.dll") != nullptr);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        check(set != nullptr);
        set->SetDBDriver("", kDb, "Access", "", "");
        set->SetRowKey(kDb, "heroes", 0, DBUSETYPE_NORMAL);
        set->SetRowKey(kDb, "copy", 0, DBUSETYPE_NORMAL);
        DbManageInstallNetHooks();
        peer->setName("peer");
        peer->setParent(conn.get(), nullptr);
        peer->setIo(conn.get());
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    static const int netSelect = System::hascord("NetSelect", -1);
    static const int setNetDbRow = System::hascord("SetNetDBRow", -1);
    static const int netSelectEnd = System::hascord("NetSelectEnd", -1);
    world.conn->sent.clear();
    std::unique_ptr<char[]> bytes(size ? new char[size] : nullptr);
    if (size)
        std::memcpy(bytes.get(), data, size);
    IOMSG msg;
    msg.data = bytes.get();
    msg.length = int32_t(size);
    msg.connection = world.conn.get();
    check(world.peer->netFun(netSelect, msg.data, &msg) == 1);

    const auto& sent = world.conn->sent;
    if (sent.empty())
        return 0;
    check(sent.back().first == netSelectEnd);
    std::string db, table;
    int32_t code = 0;
    check(dbnet::ParseSelectEndReply(sent.back().second.data(), sent.back().second.size(), db, table, code));
    check(sent.size() - 1 <= size_t(kRows));
    const bool intoCopy = db == kDb && table == "copy";
    for (size_t i = 0; i + 1 < sent.size(); ++i)
    {
        check(sent[i].first == setNetDbRow);
        // Records stored under the copy table are read back by the set.
        if (intoCopy)
            TBDATA::GetDBSetInterface()->SetRowByDataBuf(sent[i].second.data(), int32_t(sent[i].second.size()),
                                                         nullptr, 0);
    }
    return 0;
}
