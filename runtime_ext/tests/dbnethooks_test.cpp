// The runtime network item's database hooks over the real database: rows
// packed into records and row arrays, the row messages that store them, the
// remote select and its end reply, and the refusal of database messages from
// a connection accepted from a peer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbmanage/dbnethooks.h"
#include "dbmanage/dbnetmsg.h"
#include "dbnetconn.h"
#include "item.h"
#include "keeping_probe.h"
#include "itemio.h"
#include "scriptvalue.h"
#include "system.h"
#include "tbdata.h"
#include "tbdatafixture.h"
#include "winmsgbox.h"
#include "xio.h"
#include "xmem.h"
#include "xsharedatamap.h"

using TBDATA::CDBRow;
using TBDATA::CDBTable;

namespace
{
// A database name of this file's own, so its tables do not meet those of other tests in the same
// program.
const char kDb[] = "dbnethooks.mdb";
// These are field indexes, so their order has to stay that of the columns declared in heroTable.
enum
{
    fId,
    fName,
    fLevel
};

// Both tables get the same columns, which lets a record packed from one be stored in the other.
// Only the contents depend on "filled".
tbdatafixture::TableBuilder heroTable(bool filled)
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                                   {"name", DBTYPE_VARCHAR, 32, false},
                                   {"level", DBTYPE_INTEGER, 4, true}});
    // With filled, id 3 gives "hero3" and level 30. Without it the name is empty and the level 0,
    // and an untouched mirror row is recognised by that.
    for (int32_t id = 1; id <= 12; ++id)
        t.row()
            .set(fId, id)
            .text(fName, filled ? "hero" + std::to_string(id) : "")
            .set(fLevel, filled ? id * 10 : 0);
    return t;
}

// The database of these tests: "heroes" (12 rows, id 1 to 12, name heroN,
// level 10 N) and "mirror" (the same ids, empty names, level 0), where rows
// that come over the network are stored. Added to the test database of the
// program when another test has published one already.
std::vector<xref<CDBRow>>& keptRows()
{
    // One reference to each row is held here until the program ends, so the short-lived row
    // objects made by the tests are not the only users of those rows.
    static std::vector<xref<CDBRow>> rows;
    return rows;
}

void defineDatabase()
{
    static bool done = false;
    if (done)
        return;
    // The flag is set before the check, which leaves the function on failure. A database that
    // cannot be added is thus reported once and not tried again by every test.
    done = true;
    ASSERT_TRUE(tbdatafixture::addTestDatabase(
        kDb, {{"heroes", heroTable(true), fId}, {"mirror", heroTable(false), fId}}));
    // Two tables with twelve ids each: 24 rows are kept.
    for (const char* table : {"heroes", "mirror"})
        for (int32_t id = 1; id <= 12; ++id)
            keptRows().emplace_back(new CDBRow(kDb, table, fId, &id, 0));
}

xref<CDBRow> row(const char* table, int32_t id)
{
    // A key that is not in the table, such as 404, still yields an object, only one that is bound
    // to no row. Tests use this to get a missing row.
    return xref<CDBRow>(new CDBRow(kDb, table, fId, &id, 0));
}

// The mirror's rows as "name/level" texts, id 1 first.
std::vector<std::string> mirror()
{
    std::vector<std::string> out;
    // Position 0 holds id 1, so id 4 is found at index 3. A cleared row reads "/0" and hero 4
    // stored there reads "hero4/40".
    for (int32_t id = 1; id <= 12; ++id)
    {
        xref<CDBRow> r = row("mirror", id);
        const char* name = r->GetString(fName);
        out.push_back(std::string(name ? name : "") + "/" + std::to_string(r->GetInt(fLevel)));
    }
    return out;
}

void clearMirror()
{
    // The rows are written back one by one to their starting values, since the tests share the
    // tables and the database is set up only once.
    for (int32_t id = 1; id <= 12; ++id)
    {
        xref<CDBRow> r = row("mirror", id);
        r->SetString(fName, "");
        r->SetInt(fLevel, 0);
    }
}

using dbnettest::Conn;

// An item of a connection's group; its script notes what it was given.
class Peer : public Item
{
    LUMO_SCRIPT_CLASS(Peer, "DbNetTestPeer", Item, Item)

public:
    using ItemIo::netFun;
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        // "note" is handled here before the base class sees it; a null argument is kept as
        // "(null)" so that it shows up in a comparison. All other calls go on to the item.
        if (id == System::hascord("note", -1))
        {
            notes.push_back(args[0] ? std::string(args[0]->to_string()) : "(null)");
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<std::string> notes;
};

// The connection keeps messages by number, so the names are hashed once and compared with what was
// sent.
const int kSetNetDBRow = System::hascord("SetNetDBRow", -1);
const int kNetSelectEnd = System::hascord("NetSelectEnd", -1);

class DbNetHooksTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The database has to exist before the mirror can be cleared, and the hooks have to be
        // installed before a message is handed to the item.
        defineDatabase();
        DbManageInstallNetHooks();
        clearMirror();
        conn = new Conn();
        peer = new Peer();
        peer->setName("peer");
        // The peer is a child of the connection and also sends through it, so its replies end up
        // in conn->sent.
        peer->setParent(conn.get(), nullptr);
        peer->setIo(conn.get());
    }
    void TearDown() override
    {
        // Checked after each test: whatever was sent has to be a call addressed to ".", which is
        // the only form that Conn keeps.
        EXPECT_EQ(conn->unexpected, 0);
        conn->del();
        conn->__tidy();
        // Only boundedLink changes the box hook and the table limit, and both act on the whole
        // process. The hook also points into this fixture, so it has to go before the fixture
        // does.
        if (link)
        {
            link->del();
            platform_win::SetMessageBoxHook({});
            XIo::setMaxNewTableNames(XIo::kDefaultMaxNewTableNames);
        }
    }
    // A call from the peer of conn to the item, as the connection hands it
    // over.
    long receive(const char* name, const std::string& bytes) { return receiveOn(conn.get(), name, bytes); }
    long receiveOn(Item* connection, const char* name, const std::string& bytes)
    {
        IOMSG msg;
        // An empty text becomes a null pointer with length 0, which is how a message without data
        // looks to the item.
        msg.data = bytes.empty() ? nullptr : bytes.data();
        msg.length = int32_t(bytes.size());
        // The connection named in the message may differ from the one the peer sends through. With
        // a link here, rights and limits are taken from the link while replies still arrive at
        // conn.
        msg.connection = connection;
        return peer->netFun(System::hascord(name, -1), msg.data, &msg);
    }
    // A connection of ours (it may use the database) that may name one table,
    // and the boxes kept, not shown, until the test ends.
    XIo* boundedLink()
    {
        // The hook answers IDOK at once, so an unexpected box cannot block the run; its text is
        // kept to be checked.
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                boxes.emplace_back(call.text);
                return IDOK;
            });
        // A limit of one makes the second table name the first to be refused.
        XIo::setMaxNewTableNames(1);
        link = new XIo();
        return link.get();
    }
    static std::string record(const char* table, int32_t id, const uint8_t* fields, int count,
                              const char* outDb, const char* outTable)
    {
        // Packs one row for the table named by outDb and outTable. No field list with count 0
        // means every field. The result is copied by length because a record may contain zero
        // bytes.
        xmem out(__FILE__, __LINE__, "test", 0, 64);
        EXPECT_EQ(ItemIo::GetDbRowBuf(out, kDb, table, fId, &id, fields, count, outDb, outTable), 1);
        return std::string(out.getBuf(), out.size());
    }
    // The ids of the rows sent as "SetNetDBRow", by storing each into the
    // mirror; whether the last message is the select end reply, and its code.
    std::vector<int> sentRows()
    {
        // The receiver's side is used to read the messages: the mirror is emptied, one message
        // stored, and the row whose level is no longer 0 is the one sent. This works because hero
        // levels run from 10 to 120, and it needs messages that carry the level.
        std::vector<int> ids;
        for (const auto& [id, bytes] : conn->sent)
            if (id == kSetNetDBRow)
            {
                clearMirror();
                TBDATA::SetRowByDataBuf(bytes.data(), int32_t(bytes.size()));
                for (int32_t key = 1; key <= 12; ++key)
                    if (row("mirror", key)->GetInt(fLevel) != 0)
                        ids.push_back(key);
            }
        return ids;
    }

    script::VREFT<Conn> conn;
    script::VREFT<Peer> peer;
    script::VREFT<XIo> link;
    std::vector<std::string> boxes;
};

TEST_F(DbNetHooksTest, ARowsRecordIsTheDatabasesOwnAndAMissingRowWritesNothing)
{
    // The reference record is packed by the row itself, and the hook's has to match it byte for
    // byte.
    const uint8_t fields[] = {fLevel};
    xmem expected(__FILE__, __LINE__, "test", 0, 64);
    row("heroes", 3)->GetRowBuf(&expected, fields, 1, kDb, "mirror");
    EXPECT_EQ(record("heroes", 3, fields, 1, kDb, "mirror"), std::string(expected.getBuf(), expected.size()));

    xmem out(__FILE__, __LINE__, "test", 0, 64);
    // Four bytes are in the buffer beforehand, so both an addition and an overwriting would show.
    out.append("keep", 4);
    const int32_t missing = 404;
    // The three calls have a key that is not there, a table that is not there, and no key at all.
    // All return 1, so the result does not say whether a record was written.
    EXPECT_EQ(ItemIo::GetDbRowBuf(out, kDb, "heroes", fId, &missing, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(ItemIo::GetDbRowBuf(out, kDb, "nosuchtable", fId, &missing, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(ItemIo::GetDbRowBuf(out, kDb, "heroes", fId, nullptr, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(std::string(out.getBuf(), out.size()), "keep");
}

TEST_F(DbNetHooksTest, ARowArrayCarriesCountLengthsAndRecordsAndStoresEveryRow)
{
    xmem none(__FILE__, __LINE__, "test", 0, 64);
    EXPECT_EQ(ItemIo::GetSomeDbRowBuf(none, nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
    // Even without rows the block is not empty: it holds its count, four zero bytes.
    EXPECT_EQ(std::string(none.getBuf(), none.size()), std::string(4, '\0'));

    // A null row and an unbound row stand between real ones. They keep their places with length 0,
    // so positions in the block match those in the array.
    xref<CDBRow> rows[] = {row("heroes", 2), row("heroes", 5), nullptr, row("heroes", 404), row("heroes", 9)};
    xmem out(__FILE__, __LINE__, "test", 0, 64);
    EXPECT_EQ(ItemIo::GetSomeDbRowBuf(out, rows, 5, nullptr, 0, kDb, "mirror"), 1);
    const std::string buffer(out.getBuf(), out.size());
    std::vector<dbnet::RecordSpan> records;
    // The layout is a count, one length per record, then the records. Five records thus start
    // behind 4 + 5 * 4 = 24 bytes.
    ASSERT_TRUE(dbnet::ParseRowArrayBuf(buffer.data(), buffer.size(), records));
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[2].length, 0u); // no row
    EXPECT_EQ(records[3].length, 0u); // a row that is not bound
    // Offsets count from the start of the buffer. Index 1 is hero 5, whose bytes must equal those
    // of the record packed alone.
    const std::string second = buffer.substr(records[1].offset, records[1].length);
    EXPECT_EQ(second, record("heroes", 5, nullptr, 0, kDb, "mirror"));
    // The last record ends exactly where the buffer does, so nothing is left over behind it.
    EXPECT_EQ(records[4].offset + records[4].length, buffer.size());
    // A block goes after what the buffer holds already, which stays.
    xmem after(__FILE__, __LINE__, "test", 0, 64);
    after.append("keep", 4);
    EXPECT_EQ(ItemIo::GetSomeDbRowBuf(after, rows, 5, nullptr, 0, kDb, "mirror"), 1);
    EXPECT_EQ(std::string(after.getBuf(), after.size()), "keep" + buffer);

    // Storing the block fills ids 2, 5 and 9 and skips the two empty places without stopping at
    // them.
    EXPECT_EQ(receive("SetNetArrayDBRow", buffer), 1);
    std::vector<std::string> expected(12, "/0");
    expected[1] = "hero2/20";
    expected[4] = "hero5/50";
    expected[8] = "hero9/90";
    EXPECT_EQ(mirror(), expected);
}

TEST_F(DbNetHooksTest, ARowArrayWhoseLengthsRunPastTheDataStoresNothing)
{
    const std::string first = record("heroes", 1, nullptr, 0, kDb, "mirror");
    const std::string second = record("heroes", 2, nullptr, 0, kDb, "mirror");
    // The head already promises two records and gives the length of the first. Cases build on it
    // or start their own.
    std::string head;
    dbnet::PutU32(head, 2);
    dbnet::PutU32(head, uint32_t(first.size()));
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"second record cut short",
         [&]
         {
             // The length says one byte more than follows. The first record is complete, yet it
             // must not be stored either: the lengths are checked before any row is written.
             std::string h = head;
             dbnet::PutU32(h, uint32_t(second.size()));
             return h + first + second.substr(0, second.size() - 1);
         }()},
        {"count beyond the lengths",
         [&]
         {
             // A count of 1000 would need 4000 bytes of lengths where only four are given, so the
             // lengths cannot be read from what is there.
             std::string h;
             dbnet::PutU32(h, 1000);
             dbnet::PutU32(h, uint32_t(first.size()));
             return h + first;
         }()},
        {"no count", std::string("\x01\x00", 2)},
    };
    for (const auto& c : cases)
    {
        // The message still counts as handled, with result 1; only the mirror shows that it was
        // dropped.
        EXPECT_EQ(receive("SetNetArrayDBRow", c.bytes), 1) << c.what;
        EXPECT_EQ(mirror(), std::vector<std::string>(12, "/0")) << c.what;
    }
}

TEST_F(DbNetHooksTest, SingleRowMessagesStoreTheirRecord)
{
    const uint8_t levelOnly[] = {fLevel};
    EXPECT_EQ(receive("SetNetDBRow", record("heroes", 4, nullptr, 0, kDb, "mirror")), 1);
    // The Ex form: a field map in front (here: the record's one entry goes
    // to the level field).
    std::string ex(1, '\x01');
    // The map is a count byte followed by one target field per entry. With one entry pointing to
    // the level, hero 6 arrives as "/60": the name was not in the record and stays empty.
    ex += char(fLevel);
    ex += record("heroes", 6, levelOnly, 1, kDb, "mirror");
    EXPECT_EQ(receive("SetNetDBRowEx", ex), 1);
    std::vector<std::string> expected(12, "/0");
    expected[3] = "hero4/40";
    expected[5] = "/60";
    EXPECT_EQ(mirror(), expected);

    // Without data: handled, nothing stored.
    EXPECT_EQ(receive("SetNetDBRow", ""), 1);
    EXPECT_EQ(mirror(), expected);
}

// The hook is a plain function pointer and cannot carry state, so the calls are collected in a
// global list.
std::vector<std::string> g_setRowBufCalls;
int recordSetRowBuf(const void* data, uint32_t size)
{
    g_setRowBufCalls.emplace_back(static_cast<const char*>(data), size);
    return 1;
}

TEST_F(DbNetHooksTest, SetDbRowGoesToTheRuntimesRowReader)
{
    // The hook is static and shared by the whole program, so the old one is kept and put back
    // after the call.
    const ItemIo::PRC_SetDbRowByBuf old = ItemIo::_PRC_SetDbRowByBuf;
    ItemIo::_PRC_SetDbRowByBuf = recordSetRowBuf;
    g_setRowBufCalls.clear();
    const std::string bytes = record("heroes", 1, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(receive("SETDBROW", bytes), 1);
    ItemIo::_PRC_SetDbRowByBuf = old;
    // One entry with the same bytes: the data went through once and unchanged.
    EXPECT_EQ(g_setRowBufCalls, std::vector<std::string>{bytes});
}

TEST_F(DbNetHooksTest, ARemoteSelectSendsItsRowsThenTheEndReply)
{
    // The same select is made locally to learn its code, which is what a requester with a current
    // copy would send.
    xref<CDBTable> all(new CDBTable());
    all->Select(kDb, "SELECT * FROM heroes", nullptr, true);
    const int32_t code = int32_t(all->GetMyhascode());
    // A request is code, target database, target table, source database and SQL, parted by commas.
    // The leading 1 is a code that does not match, so rows have to be sent.
    const std::string prefix = std::string("1,") + kDb + ",mirror," + kDb + ",SELECT * FROM heroes";
    const std::vector<int> every = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Ranges count from 0: ",10,5" starts at the eleventh row and asks for five, but only ids 11
    // and 12 are left. In the first case substr(1) drops the 1 so that the real code can take its
    // place.
    const struct
    {
        const char* what;
        std::string request;
        std::vector<int> rows;
        bool replied;
    } cases[] = {
        {"the requester's copy is current", std::to_string(code) + prefix.substr(1), {}, true},
        {"rows 10 and 11 of 12", prefix + ",10,5", {11, 12}, true},
        {"a start past the end keeps every row", prefix + ",20,5", every, true},
        {"a negative count keeps every row", prefix + ",2,-1", every, true},
        {"five values: every row", prefix, every, true},
        {"written by the request writer",
         dbnet::BuildNetSelectRequest(1, kDb, "mirror", kDb, "SELECT * FROM heroes", 10, 5), {11, 12}, true},
        {"a range and a field list", prefix + ",0,2,\"2\"", {1, 2}, true},
        {"six values: nothing", prefix + ",3", {}, false},
        {"four values: nothing", std::string("1,") + kDb + ",mirror," + kDb, {}, false},
    };
    for (const auto& c : cases)
    {
        conn->sent.clear();
        EXPECT_EQ(receive("NetSelect", c.request), 1) << c.what;
        EXPECT_EQ(sentRows(), c.rows) << c.what;
        if (!c.replied)
        {
            // With the wrong number of values there is not even an end reply, unlike a current
            // copy, which gets the reply without rows.
            EXPECT_TRUE(conn->sent.empty()) << c.what;
            continue;
        }
        ASSERT_FALSE(conn->sent.empty()) << c.what;
        EXPECT_EQ(conn->sent.back().first, kNetSelectEnd) << c.what;
        // The code covers the whole selection even if a range sent only part of it, so it is the
        // same in all cases.
        EXPECT_EQ(conn->sent.back().second, dbnet::BuildSelectEndReply(kDb, "mirror", code)) << c.what;
        // One message for each row and one for the end reply, with nothing else between them.
        EXPECT_EQ(conn->sent.size(), c.rows.size() + 1) << c.what;
    }
    // Without data: handled, nothing sent.
    conn->sent.clear();
    EXPECT_EQ(receive("NetSelect", ""), 1);
    EXPECT_TRUE(conn->sent.empty());
}

TEST_F(DbNetHooksTest, TheFieldListOfARemoteSelectLimitsWhatEachRowCarries)
{
    const std::string request =
        std::string("1,") + kDb + ",mirror," + kDb + ",SELECT * FROM heroes WHERE id<3,0,5,";
    // The list is quoted because it has commas of its own, which would otherwise split it into
    // further values of the request.
    const struct
    {
        const char* fields;
        std::string first;
    } cases[] = {
        {"\"2\"", "/10"},           // the level only
        {"\"1,,'2'\"", "hero1/10"}, // both; the empty entry skipped
        {"\"\"", "hero1/10"},       // no entry: every field
    };
    for (const auto& c : cases)
    {
        conn->sent.clear();
        EXPECT_EQ(receive("NetSelect", request + c.fields), 1) << c.fields;
        // The condition leaves ids 1 and 2, so two rows and the end reply make three messages.
        ASSERT_EQ(conn->sent.size(), 3u) << c.fields;
        clearMirror();
        // Only the first message, hero 1, is stored into the cleared mirror. A field that was not
        // carried keeps its cleared value, so the level alone gives "/10".
        TBDATA::SetRowByDataBuf(conn->sent[0].second.data(), int32_t(conn->sent[0].second.size()));
        EXPECT_EQ(mirror()[0], c.first) << c.fields;
    }
}

TEST_F(DbNetHooksTest, TheEndReplyRunsTheItemsProcedureWithNamesAndCode)
{
    // The code is negative to show that its sign survives on the way to the script, which gets the
    // three values as separate arguments.
    peer->lml("void NetSelectEnd(db, table, code) { note(db); note(table); note(code); }");
    EXPECT_EQ(receive("NetSelectEnd", dbnet::BuildSelectEndReply("a.mdb", "t", -12)), 1);
    EXPECT_EQ(peer->notes, (std::vector<std::string>{"a.mdb", "t", "-12"}));

    // Replies without both texts and the code behind them run nothing.
    peer->notes.clear();
    const std::string whole = dbnet::BuildSelectEndReply("a.mdb", "t", 1);
    // The first text lacks the last byte of the code, the second has neither table nor code, the
    // third is empty. Each is answered with 1, but the procedure does not run.
    for (const std::string& bytes : {whole.substr(0, whole.size() - 1), std::string("a.mdb"), std::string()})
        EXPECT_EQ(receive("NetSelectEnd", bytes), 1);
    EXPECT_TRUE(peer->notes.empty());
}

TEST_F(DbNetHooksTest, AnAcceptedConnectionMayNotUseTheDatabase)
{
    // This is the state of a connection accepted from a peer; here it is set on the test
    // connection directly.
    conn->setAllowBuiltinNetCalls(false);
    // A refused message also returns 1, so it counts as handled and is not passed on as an unknown
    // call. That nothing was stored is seen in the mirror.
    EXPECT_EQ(receive("SetNetDBRow", record("heroes", 4, nullptr, 0, kDb, "mirror")), 1);
    std::string array;
    const std::string one = record("heroes", 5, nullptr, 0, kDb, "mirror");
    dbnet::PutU32(array, 1);
    dbnet::PutU32(array, uint32_t(one.size()));
    EXPECT_EQ(receive("SetNetArrayDBRow", array + one), 1);
    EXPECT_EQ(mirror(), std::vector<std::string>(12, "/0"));
    // Neither rows nor an end reply go out, so the requester learns nothing from the answer.
    EXPECT_EQ(receive("NetSelect", std::string("1,") + kDb + ",mirror," + kDb + ",SELECT * FROM heroes"), 1);
    EXPECT_TRUE(conn->sent.empty());

    // The end reply only runs the item's own procedure: it is taken.
    peer->lml("void NetSelectEnd(db, table, code) { note(table); }");
    EXPECT_EQ(receive("NetSelectEnd", dbnet::BuildSelectEndReply("a.mdb", "t", 1)), 1);
    EXPECT_EQ(peer->notes, std::vector<std::string>{"t"});

    // Configured to allow, the database messages work again.
    conn->setAllowBuiltinNetCalls(true);
    EXPECT_EQ(receive("SetNetDBRow", record("heroes", 4, nullptr, 0, kDb, "mirror")), 1);
    EXPECT_EQ(mirror()[3], "hero4/40");
}

TEST_F(DbNetHooksTest, RowBuffersOfAConnectionNameOnlyTablesThereAndABoundedNumberOfThemWithoutABox)
{
    // Messages come through the link, whose limit is one table, while replies are still collected
    // at conn.
    XIo* link = boundedLink();
    auto fromLink = [&](const char* name, const std::string& bytes) { return receiveOn(link, name, bytes); };
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    std::string db, table;

    // The first table the connection names is taken, a second one is not.
    EXPECT_EQ(fromLink("SetNetDBRow", record("heroes", 4, nullptr, 0, kDb, "mirror")), 1);
    // The table "heroes" exists and is refused only because "mirror" has used up the one name
    // allowed.
    EXPECT_EQ(fromLink("SetNetDBRow", record("heroes", 5, nullptr, 0, kDb, "heroes")), 1);
    EXPECT_TRUE(keepingprobe::traced("named 1 tables already [dbnethooks.mdb heroes]"));
    std::string array;
    const std::string one = record("heroes", 6, nullptr, 0, kDb, "mirror");
    const std::string other = record("heroes", 7, nullptr, 0, kDb, "heroes");
    // The lengths have to stand in the order of the records: first the one for "heroes", then the
    // one for "mirror".
    dbnet::PutU32(array, 2);
    dbnet::PutU32(array, uint32_t(other.size()));
    dbnet::PutU32(array, uint32_t(one.size()));
    // The refused record comes first and is skipped by itself; the one for the table already named
    // is still stored. A block with wrong lengths, in contrast, is dropped as a whole.
    EXPECT_EQ(fromLink("SetNetArrayDBRow", array + other + one), 1);
    std::vector<std::string> expected(12, "/0");
    expected[3] = "hero4/40";
    expected[5] = "hero6/60";
    EXPECT_EQ(mirror(), expected);

    // A table that is not there is refused before the set numbers its name.
    const std::string nowhere = record("heroes", 4, nullptr, 0, kDb, "conn_nowhere");
    EXPECT_EQ(receive("SetNetDBRow", nowhere), 1);
    // The leading zero byte is a field map without entries, which puts the record itself at offset
    // 1.
    EXPECT_EQ(fromLink("SetNetDBRowEx", std::string(1, '\0') + nowhere), 1);
    EXPECT_TRUE(keepingprobe::traced("no such table [dbnethooks.mdb conn_nowhere]"));
    // The peek reads the names out of the record and answers 0 for a table the set does not have,
    // so the refused messages did not add it.
    EXPECT_EQ(set->PeekRowBufTable(nowhere.data(), int32_t(nowhere.size()), db, table), 0);
    EXPECT_EQ(table, "conn_nowhere");

    // A dictionary number past the dictionary: a trace, no box.
    const std::string bad("\x01\xff\xff\xff\xff\x00\x00\x00\x00\x04\x00\x00\x00\x01\x00\x00\x00\x00\x00", 19);
    EXPECT_EQ(receive("SetNetDBRow", bad), 1);
    EXPECT_TRUE(keepingprobe::traced("DbNetFun: row buffer refused, its table cannot be read"));
    // The text behind << is evaluated only when the check fails, and then there is at least one
    // box, so front() has something to return.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(DbNetHooksTest, ARemoteSelectNamesOnlyTablesThereWithinTheConnectionsBoundAndWithoutABox)
{
    XIo* link = boundedLink();
    // Returns how many messages went out. An answered select sends at least its end reply, so 0
    // means that it was refused.
    auto select = [&](const std::string& sql)
    {
        conn->sent.clear();
        EXPECT_EQ(receiveOn(link, "NetSelect", std::string("1,") + kDb + ",mirror," + kDb + "," + sql), 1) << sql;
        return conn->sent.size();
    };
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    std::string table;

    // Tables that are not there, or no table: refused before the select
    // numbers the name, with a trace, nothing sent.
    const struct
    {
        const char* sql;
        const char* trace;
    } refused[] = {
        {"SELECT * FROM conn_selectnowhere", "NetSelect refused, no such table [dbnethooks.mdb conn_selectnowhere]"},
        {"SELECT * FROM conn_selectnowhere WHERE id=1", "no such table [dbnethooks.mdb conn_selectnowhere]"},
        {"SELECT *", "NetSelect refused, no such table [dbnethooks.mdb ]"},
    };
    for (const auto& r : refused)
    {
        // The trace names the table as it was read from the SQL, or leaves its place empty when
        // there is no FROM part.
        EXPECT_EQ(select(r.sql), 0u) << r.sql;
        EXPECT_TRUE(keepingprobe::traced(r.trace)) << r.sql;
    }
    // Still 0 after the refused selects, so they did not make the table known. The name itself is
    // found in the SQL and returned.
    EXPECT_EQ(set->PeekSelectTable(kDb, "SELECT * FROM conn_selectnowhere", table), 0);
    EXPECT_EQ(table, "conn_selectnowhere");
    EXPECT_EQ(set->PeekSelectTable("", "SELECT * FROM heroes", table), -1);

    // The first table the connection names is answered; a second is over
    // the bound, for selects and row buffers alike.
    EXPECT_EQ(select("SELECT * FROM heroes WHERE id<3"), 3u);
    EXPECT_EQ(select("SELECT * FROM heroes"), 13u);
    EXPECT_EQ(select("SELECT * FROM mirror"), 0u);
    EXPECT_TRUE(keepingprobe::traced("NetSelect refused, the connection [] named 1 tables already "
                                     "[dbnethooks.mdb mirror]"));
    // The limit is kept per connection and not per kind of message: the select on "heroes" used it
    // up, so a row for "mirror" is refused as well.
    EXPECT_EQ(receiveOn(link, "SetNetDBRow", record("heroes", 4, nullptr, 0, kDb, "mirror")), 1);
    EXPECT_EQ(mirror()[3], "/0");
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // Within the process the select names what it likes.
    conn->sent.clear();
    // The same select that the link was refused is answered here, with the mirror's twelve rows
    // and the end reply.
    EXPECT_EQ(receive("NetSelect", std::string("1,") + kDb + ",mirror," + kDb + ",SELECT * FROM mirror"), 1);
    EXPECT_EQ(conn->sent.size(), 13u);
}

TEST_F(DbNetHooksTest, OtherCallsAreLeftToTheRuntime)
{
    IOMSG msg;
    // The hook answers -1 for a name that is not one of its own, and the runtime then looks
    // further. Handled messages return 1, also when they were refused.
    EXPECT_EQ(ItemIo::_PRC_DbNetFun(peer.get(), System::hascord("somethingelse", -1), nullptr, msg), -1);
    // The peer has no procedure of that name either, so -1 comes back from the whole way through.
    EXPECT_EQ(receive("somethingelse", "x"), -1);
}
} // namespace
