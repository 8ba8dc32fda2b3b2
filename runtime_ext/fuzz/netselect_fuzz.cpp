// The answer to a peer's remote select ("NetSelect"): the call's bytes,
// exactly as many as came, through the parameter parser into a select over a
// small database, the rows written back through the connection as row
// records, then the end reply.
//
// Input: the call's argument bytes.
// Checks: nothing is read outside them; only "SetNetDBRow" and
// "NetSelectEnd" are sent, the end reply last and readable, never more rows
// than the database's tables hold, and the records sent for the copy table
// are read back into it by the database set; no box is shown (a select of
// a table that is not there is refused before it could raise one).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#define TBDATAFIXTURE_CHECK(condition)                                                                          \
    do                                                                                                         \
    {                                                                                                          \
        if (!(condition))                                                                                      \
            std::abort();                                                                                      \
    } while (0)

#include "dbmanage/dbnethooks.h"
#include "dbmanage/dbnetmsg.h"
#include "dbnetconn.h"
#include "system.h"
#include "tbdatafixture.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xprobenull.h"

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

// id (the key), name, level: "heroN" and 10 N, or empty and 0.
tbdatafixture::TableBuilder heroes(bool filled)
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                                   {"name", DBTYPE_VARCHAR, 32, false},
                                   {"level", DBTYPE_INTEGER, 4, true}});
    for (int32_t id = 1; id <= kRows; ++id)
        t.row().set(0, id).text(1, filled ? "hero" + std::to_string(id) : "").set(2, filled ? id * 10 : 0);
    return t;
}

struct World
{
    int boxes = 0;
    script::VREFT<dbnettest::Conn> conn = new dbnettest::Conn();
    script::VREFT<Item> peer = new Item();

    World()
    {
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall&)
            {
                ++boxes;
                return IDOK;
            });
        check(tbdatafixture::addTestDatabase(kDb, {{"heroes", heroes(true), 0}, {"copy", heroes(false), 0}}));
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
    check(world.conn->unexpected == 0);
    check(world.boxes == 0);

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
