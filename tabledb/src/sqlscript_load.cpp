// The SQL load scripts: 32 named loads that the SQL worker runs against the
// game's SQL data sources and whose replies fill in-memory tables on the
// main thread (sqlthread.h).
//
// What holds:
// - The public entry copies the argument, what it points to and the
//   callback's value into the request; the worker step and the completion
//   read only those copies, so the requester may change or free its memory
//   as soon as the entry returns.
// - Text from a caller reaches SQL only as a bound parameter or after a
//   check: a table name (21, 29) must be a plain name, the query text of 30
//   and the condition of 31 a plain condition whose quoted texts are bound
//   (sqlcondition.h), and a data source (26 to 30) one the set defined for
//   RowStore, else the request runs no query, is traced and answers -1001.
// - A reply fills all of its tables or none: every recordset is checked
//   before the first table is touched.
// - RowStore's row buffers refer to their values by address and carry no
//   release hook; a table that takes a row hooks it, and the completion
//   frees the values of every row no table took.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "codepage.h"
#include "comvariant.h"
#include "dbset.h"
#include "dbtabledriver.h"
#include "ixprobe.h"
#include "sqlcondition.h"
#include "sqldbcommandinterface.h"
#include "sqlthread.h"
#include "tablecache_main.h"

namespace
{
// What the argument is.
enum class Arg
{
    Int32Ptr, // points to a 32-bit integer
    Int64Ptr, // points to a 64-bit integer
    Number,   // a 32-bit number carried in the value itself
    Text,     // points to a text
    Keyword,  // points to a text that must equal the keyword, without case
    Marker,   // points to a text holding the marker; the id follows it
};

// Where the data source comes from.
enum class Source
{
    Fixed,
    Parity,   // "PellarDB0" for an even user id, "PellarDB1" for an odd one
    Argument, // the argument's text
    Value,    // the callback's value as text
};

// How a query text is made.
enum class Build
{
    Fixed,       // used as it is; every "?" takes the script's parameter
    Number32,    // one "%d" with the number
    Number64,    // one "%I64d" with the number
    Mails,       // script 26
    ById,        // scripts 27 and 28: every row, or the one whose id the value gives
    OrderedRank, // script 21
    InsertText,  // "%s" with the argument's text
    TopRows,     // script 32: "TOP %d" with the number
    FromText,    // script 30: the table and condition, quoted texts bound
    WhereText,   // script 31: the condition, quoted texts bound
};

enum class Param
{
    None,
    Int,  // each "?" binds the integer the argument pointed to
    Text, // each "?" binds the text (or the id after the marker)
};

struct Query
{
    const char* table; // null: the table the argument names
    const char* sql;
    Build build;
    Param param;
};

struct Script
{
    int code;
    const char* command;
    Arg arg;
    const char* word; // the keyword or marker
    Source source;
    const char* sourceName;
    std::vector<Query> queries;
    bool valueIsId = false;   // scripts 26 to 28 read an id from the callback's value
    bool tableFromArg = false; // scripts 21 and 29 read a table name from the argument
};

const std::vector<Script>& scripts()
{
    // Built once, on first use, with the constant query texts.
    static const std::vector<Script>* const made = []
    {
        constexpr Build F = Build::Fixed;
        constexpr Param I = Param::Int, T = Param::Text, N = Param::None;
        auto* s = new std::vector<Script>{
            {1, "LoadUserdt", Arg::Int32Ptr, nullptr, Source::Fixed, "KestrinDB",
             {{"Kestrin", "SELECT * FROM Kestrin WHERE UserId=?", F, I}}},
            {2, "LoadRoledt", Arg::Int32Ptr, nullptr, Source::Fixed, "KestrinDB",
             {{"KSRole", "SELECT * FROM KSRole WHERE RoleId=?", F, I},
              {"PlayerItems", "SELECT * FROM PlayerItems WHERE ownerId=? and PlayerItems.state=1 and PlayerItems.num>=1",
               F, I},
              {"PlayerMails", "SELECT * FROM PlayerMails WHERE toRoldId=? and PlayerMails.state<=1", F, I},
              {"PlayerSuit", "SELECT * FROM PlayerSuit WHERE ownerId=?", F, I},
              {"LimitItems", "SELECT * FROM LimitItems WHERE ownerId=?", F, I}}},
            {4, "LoadFriendSqlData", Arg::Text, nullptr, Source::Fixed, "DIVozevoro",
             {{"jiveRosterINI", "SELECT * FROM jiveRosterINI WHERE username=?", F, T},
              {"jiveRoster", "SELECT * FROM jiveRoster WHERE username=?", F, T}}},
            {5, "LoadOpenfireUser", Arg::Text, nullptr, Source::Fixed, "DIVozevoro",
             {{"jiveUser", "SELECT * FROM jiveUser WHERE username=?", F, T}}},
            {6, "LoadWarTeamSqlData", Arg::Marker, "WarTeamUser", Source::Fixed, "DIVozevoro",
             {{"jiveWarTeamINI", "SELECT * FROM jiveWarTeamINI WHERE id=?", F, T},
              {"jiveWarTeam", "SELECT * FROM jiveWarTeam WHERE teamID=?", F, T}}},
            {7, "LoadWarTeamSqlUserData", Arg::Text, nullptr, Source::Fixed, "DIVozevoro",
             {{"jiveWarTeam", "SELECT * FROM jiveWarTeam WHERE username=?", F, T}}},
            {8, "LoadWarTeamSqlALLTeamData", Arg::Keyword, "jiveWarTeamINI", Source::Fixed, "DIVozevoro",
             {{"jiveWarTeamINI", "SELECT * FROM jiveWarTeamINI WHERE state=1", F, N}}},
            {9, "LoadConsortiaSqlFamData", Arg::Marker, "ConsortiaUser", Source::Fixed, "DIVozevoro",
             {{"jiveConsortiaINI", "SELECT * FROM jiveConsortiaINI WHERE id=?", F, T},
              {"jiveConsortia", "SELECT * FROM jiveConsortia WHERE teamID=?", F, T}}},
            {10, "LoadConsortiaSqlUserData", Arg::Text, nullptr, Source::Fixed, "DIVozevoro",
             {{"jiveConsortia", "SELECT * FROM jiveConsortia WHERE username=?", F, T}}},
            {11, "LoadConsortiaSqlALLFamData", Arg::Keyword, "jiveConsortiaINI", Source::Fixed, "DIVozevoro",
             {{"jiveConsortiaINI", "SELECT * FROM jiveConsortiaINI WHERE state=1", F, N},
              {"jiveConsortiaApply", "SELECT * FROM jiveConsortiaApply WHERE state=1", F, N}}},
            {12, "PellarLoadUserdt", Arg::Int32Ptr, nullptr, Source::Parity, nullptr,
             {{"Kestrin", "SELECT * FROM Kestrin WHERE ID=?", F, I},
              {"playerItems", "SELECT * FROM playerItems WHERE ownerid=? and state=1", F, I},
              {"ItemPresent", "SELECT * FROM ItemPresent WHERE UserId=? AND state<2", F, I}}},
            {13, "LoadPellarTopStarData", Arg::Keyword, "TopStarBase", Source::Fixed, "POpenfire",
             {{"jiveTopStar", "SELECT * FROM jiveTopStar", F, N}}},
            {14, "LoadPellarFamilySqlData", Arg::Keyword, "ReadData", Source::Fixed, "POpenfire",
             {{"jiveConsortia", "SELECT * FROM jiveConsortia", F, N}}},
            {15, "LoadPellarFamilySqlINIData", Arg::Keyword, "ReadINIData", Source::Fixed, "POpenfire",
             {{"jiveConsortiaINI", "SELECT * FROM jiveConsortiaINI", F, N}}},
            {16, "LoadPellarFamilySqlApplyData", Arg::Keyword, "KeepApplyData", Source::Fixed, "POpenfire",
             {{"jiveConsortiaApply", "SELECT * FROM jiveConsortiaApply", F, N}}},
            {17, "LoadPellarFamilyUserFamilyID", Arg::Text, nullptr, Source::Fixed, "POpenfire",
             {{"jiveConsortia", "SELECT * FROM jiveConsortia WHERE userName=?", F, T}}},
            {18, "LoadPellarFamilyUserFamilyData", Arg::Marker, "ConsortiaUser", Source::Fixed, "POpenfire",
             {{"jiveConsortia", "SELECT * FROM jiveConsortia WHERE consortiaID=?", F, T}}},
            {19, "LoadPellarOpenfireUser", Arg::Text, nullptr, Source::Fixed, "POpenfire",
             {{"jiveUser", "SELECT * FROM jiveUser WHERE username=?", F, T}}},
            {20, "LoadPellarFriendSqlData", Arg::Text, nullptr, Source::Fixed, "POpenfire",
             {{"jiveRosterINI", "SELECT * FROM jiveRosterINI WHERE username=?", F, T},
              {"jiveRoster", "SELECT * FROM jiveRoster WHERE username=?", F, T}}},
            {21, "LoadPellarNormalTopStarData", Arg::Text, nullptr, Source::Fixed, "PellarDB0",
             {{nullptr, nullptr, Build::OrderedRank, N}}, false, true},
            {22, "PellarShopClientReadReg", Arg::Text, nullptr, Source::Fixed, "PellarDB0",
             {{"Reg", "SELECT * FROM Reg WHERE NkName=?", F, T}}},
            {23, "KestrinMailReadOnlyNkName", Arg::Text, nullptr, Source::Fixed, "KestrinDB",
             {{"OnlyNkname", "SELECT * FROM OnlyNkname WHERE nkname=?", F, T}}},
            {24, "KestrinAuctionLoad", Arg::Number, nullptr, Source::Fixed, "KestrinDB",
             {{"Auction", "SELECT * FROM Auction WHERE state<", Build::Number32, N}}},
            {25, "KestrinAuctionReadById", Arg::Int64Ptr, nullptr, Source::Fixed, "KestrinDB",
             {{"Auction", "SELECT * FROM Auction WHERE id=", Build::Number64, N}}},
            {26, "KestrinAllMailLoad", Arg::Text, nullptr, Source::Argument, nullptr,
             {{"PlayerMails", nullptr, Build::Mails, N}}, true},
            {27, "KestrinMailLoad", Arg::Text, nullptr, Source::Argument, nullptr,
             {{"PlayerMails", "SELECT * FROM PlayerMails ", Build::ById, N}}, true},
            {28, "KestrinItemsLoad", Arg::Text, nullptr, Source::Argument, nullptr,
             {{"PlayerItems", "SELECT * FROM PlayerItems ", Build::ById, N}}, true},
            {29, "PellarPHB", Arg::Text, nullptr, Source::Value, nullptr,
             {{nullptr, "SELECT * FROM ", Build::InsertText, N}}, false, true},
            {30, "PellarPresentReadById", Arg::Text, nullptr, Source::Value, nullptr,
             {{"ItemPresent", "SELECT * FROM ", Build::FromText, N}}},
            {31, "PellarLimitBuyLoad", Arg::Text, nullptr, Source::Fixed, "PellarDB0",
             {{"LimitTimeItem", "SELECT * FROM LimitTimeItem WHERE ", Build::WhereText, N}}},
            {32, "KestrinRegLoad", Arg::Int32Ptr, nullptr, Source::Fixed, "KestrinDB",
             {{"RegTest", nullptr, Build::TopRows, N}}},
            {33, "ReadCX_UserByUserName", Arg::Text, nullptr, Source::Fixed, "CorvexDB",
             {{"CX_User", "SELECT * FROM CX_User WHERE UserName=?", F, T}}},
        };
        return s;
    }();
    return *made;
}

const Script* scriptOf(int32_t code)
{
    if (code < 1 || code > 33 || code == 3)
        return nullptr;
    // Codes 1 and 2 stand first, then 4 to 33 in order.
    const Script& found = scripts()[size_t(code < 3 ? code - 1 : code - 2)];
    return found.code == code ? &found : nullptr;
}

bool wordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The table a caller names for scripts 21 and 29 goes into SQL: only a
// plain name (letters, digits, underscore), or one in brackets, is taken.
// Answers the table's name without brackets; empty when refused.
std::string plainTableName(const std::string& text)
{
    std::string name = text;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name.empty())
        return std::string();
    for (char c : name)
        if (!wordChar(c))
            return std::string();
    return name;
}

// A data source taken from a caller must be one the set defined for
// RowStore.
bool sqlSourceDefined(const std::string& name)
{
    const DbDataSource* source = DbSet::GetDataSource(name.c_str());
    return source && source->kind != DBSOURCE_ACCESS;
}

// A text read as a decimal integer: white space, a sign, digits up to the
// first other character; 0 without digits; within 32 bits.
int64_t textId(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        value = value * 10 + (*text - '0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    return std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
}

int64_t valueId(const xvar& value)
{
    if (value.isString())
        return textId(value.getString());
    if (value.isDouble())
    {
        double d = std::trunc(value.getDouble());
        if (!(d >= -9.2e18 && d <= 9.2e18))
            return 0;
        return int64_t(d);
    }
    if (value.isInt())
        return value.getInt64();
    return 0;
}

int64_t systemUnixClock()
{
    return int64_t(std::time(nullptr));
}

std::atomic<int64_t (*)()> g_unixClock{nullptr};

int64_t unixNow()
{
    int64_t (*clock)() = g_unixClock.load();
    return clock ? clock() : systemUnixClock();
}

// The copies a public entry takes; the request is then queued.
void enqueue(const Script& script, ixcallback* callback, intptr_t argument)
{
    if (!callback)
        return;
    xref<SQLOper_struct> request(new SQLOper_struct);
    request->code = script.code;
    request->argument = argument;
    request->callback = callback;
    constexpr int16_t kRefused = -1001;
    switch (script.arg)
    {
    case Arg::Int32Ptr:
    case Arg::Int64Ptr:
        if (!argument)
            request->refusal = kRefused;
        else if (script.arg == Arg::Int32Ptr)
            request->number = *reinterpret_cast<const int32_t*>(argument);
        else
            request->number = *reinterpret_cast<const int64_t*>(argument);
        break;
    case Arg::Number:
        request->number = int32_t(uint32_t(uintptr_t(argument)));
        break;
    default:
        if (argument)
        {
            request->text = reinterpret_cast<const char*>(argument);
            request->hasText = true;
        }
        else if (script.arg == Arg::Text)
            request->refusal = kRefused;
        break;
    }
    const xvar* value = callback->getValue();
    if (value)
    {
        if (script.valueIsId)
            request->valueId = valueId(*value);
        if (script.source == Source::Value)
        {
            char digits[32] = "";
            request->valueText = value->toString(digits, int(sizeof digits));
        }
    }
    if (script.code == 12 && request->number < 0)
        request->refusal = kRefused;
    if (script.tableFromArg && plainTableName(request->text).empty())
        request->refusal = kRefused;
    for (const Query& query : script.queries)
    {
        SQLScript::BoundText bound;
        if ((query.build == Build::FromText || query.build == Build::WhereText) &&
            !SQLScript::BindCallerText(request->text, query.build == Build::FromText, bound))
        {
            ixprobe::getInstance()->trace("SQLScript::%s: refused, the text is not a plain condition [%.200s]\n",
                                          script.command, request->text.c_str());
            request->refusal = kRefused;
        }
    }
    if (script.source == Source::Argument && !sqlSourceDefined(request->text))
        request->refusal = kRefused;
    if (script.source == Source::Value && !sqlSourceDefined(request->valueText))
        request->refusal = kRefused;
    SQLAppendRequest(request.get());
}

std::string sourceOf(const Script& script, const SQLOper_struct& oper)
{
    switch (script.source)
    {
    case Source::Parity:
        return oper.number % 2 == 0 ? "PellarDB0" : "PellarDB1";
    case Source::Argument:
        return oper.text;
    case Source::Value:
        return oper.valueText;
    default:
        return script.sourceName;
    }
}

std::string tableOf(const Query& query, const SQLOper_struct& oper)
{
    return query.table ? std::string(query.table) : plainTableName(oper.text);
}

std::string queryText(const Query& query, const SQLOper_struct& oper)
{
    std::string sql = query.sql ? query.sql : "";
    switch (query.build)
    {
    case Build::Number32:
        return sql + std::to_string(int32_t(oper.number));
    case Build::TopRows:
        return "SELECT TOP " + std::to_string(int32_t(oper.number)) + " * FROM RegTest";
    case Build::Number64:
        return sql + std::to_string(oper.number);
    case Build::Mails:
        sql = "SELECT * FROM PlayerMails WHERE ";
        if (oper.valueId > 0)
            sql += "toRoldId=" + std::to_string(int32_t(uint32_t(uint64_t(oper.valueId)))) + " AND ";
        return sql + "state<2 AND deadLine>" + std::to_string(unixNow());
    case Build::ById:
        return oper.valueId > 0 ? sql + "WHERE id=" + std::to_string(oper.valueId) : sql;
    case Build::OrderedRank:
        return "SELECT * FROM " + oper.text + " ORDER BY TypeResult DESC";
    case Build::InsertText:
        return sql + oper.text;
    default:
        return sql;
    }
}

VARIANT intParameter(int64_t number)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = int32_t(number);
    return value;
}

VARIANT textParameter(const std::string& text, int& size)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringGbk(text);
    size = std::max<int>(1, int(SysStringLen(value.bstrVal)));
    return value;
}

// Frees the value blocks of rows no table took: only the recordset holds
// them, and nothing else would free what their slots refer to.
void releaseRecordsets(SQLOper_struct* reply)
{
    for (auto& recordset : reply->recordsets)
    {
        if (!recordset)
            continue;
        int count = recordset->GetRowCount();
        DatasetDataDef def;
        bool loaded = false;
        for (int i = 0; i < count; ++i)
        {
            DbMemMgr* row = recordset->GetRow(unsigned(i));
            if (!row || row->releaseHook || row->getref() != 1)
                continue;
            if (!loaded && !(loaded = DatasetDataDefOper::LoadImage(def, recordset->GetDbDefBuf())))
                break;
            if (row->GetAvailSize() >= def.rowSize)
                DatasetDataOper::FreeRowValues(def, row->GetBuf(), DBUSETYPE_NORMAL);
        }
    }
    reply->recordsets.clear();
}

// Rows of the recordset may enter the table only when they are laid out as
// the table's rows are.
bool sameLayout(const DatasetDataDef& table, DbMemMgr* image)
{
    if (image && image == table.image.get())
        return true;
    DatasetDataDef def;
    if (!DatasetDataDefOper::LoadImage(def, image) || def.rowSize != table.rowSize ||
        def.fields.size() != table.fields.size())
        return false;
    for (size_t i = 0; i < def.fields.size(); ++i)
    {
        const FieldDef* a = def.fields[i];
        const FieldDef* b = table.fields[i];
        if (!a || !b || a->offset != b->offset || a->width != b->width || a->adoType != b->adoType ||
            a->isInline != b->isInline)
            return false;
    }
    return true;
}

void workerStep(const Script& script, SQLOper_struct* request)
{
    xref<SQLOper_struct> reply(new SQLOper_struct);
    reply->code = request->code;
    reply->argument = request->argument;
    reply->callback = request->callback;
    reply->number = request->number;
    reply->text = request->text;
    reply->hasText = request->hasText;
    reply->valueId = request->valueId;
    reply->valueText = request->valueText;
    reply->refusal = request->refusal;
    if (!reply->callback || reply->callback->getReleaseFlag())
    {
        SQLPostReply(reply.get());
        return;
    }
    std::string bound = reply->text;
    if (script.arg == Arg::Keyword &&
        (!reply->hasText || !codepage::EqualNoCase(reply->text.c_str(), script.word)))
        return;
    if (script.arg == Arg::Marker)
    {
        size_t at = reply->hasText ? reply->text.find(script.word) : std::string::npos;
        if (at == std::string::npos)
            return;
        bound = reply->text.substr(at + std::strlen(script.word));
    }
    if (reply->refusal)
    {
        SQLPostReply(reply.get());
        return;
    }
    reply->loadSource = sourceOf(script, *reply);
    for (const Query& query : script.queries)
        reply->loadTables.push_back(tableOf(query, *reply));
    CSQLDBCommandInterface* command = DbGetSQLDBCommandInterface();
    for (size_t i = 0; command && i < script.queries.size(); ++i)
    {
        const Query& query = script.queries[i];
        command->SetDbTable(reply->loadSource.c_str(), reply->loadTables[i].c_str());
        std::string sql = queryText(query, *reply);
        bool parameters = false;
        if (query.build == Build::FromText || query.build == Build::WhereText)
        {
            // Checked when the request was made.
            SQLScript::BoundText caller;
            SQLScript::BindCallerText(reply->text, query.build == Build::FromText, caller);
            sql = query.sql + caller.sql;
            for (const std::string& value : caller.texts)
            {
                int size = 0;
                VARIANT text = textParameter(value, size);
                command->AddParameter("", 202, size, 1, text);
                parameters = true;
            }
        }
        if (query.param != Param::None)
        {
            for (char c : sql)
            {
                if (c != '?')
                    continue;
                parameters = true;
                if (query.param == Param::Int)
                    command->AddParameter("", 3, 4, 1, intParameter(reply->number));
                else
                {
                    int size = 0;
                    VARIANT text = textParameter(bound, size);
                    command->AddParameter("", 202, size, 1, text);
                }
            }
        }
        xref<CSQLDBRecordsetInterface> recordset = command->CallSQLParameter(sql.c_str());
        if (parameters)
            command->ClearParameters();
        if (recordset)
            reply->recordsets.push_back(recordset);
    }
    SQLPostReply(reply.get());
}

void completion(const Script& script, SQLOper_struct* reply)
{
    size_t expected = script.queries.size();
    if (!SQLScript::CheckReplyRecordsets(reply, expected))
        return;
    std::vector<xref<DbTableDriver>> tables;
    for (size_t i = 0; i < expected && i < reply->loadTables.size(); ++i)
        tables.push_back(SQLScript::FillTableFromRecordset(reply->loadSource.c_str(), reply->loadTables[i].c_str(),
                                                           reply->recordsets[i].get()));
    releaseRecordsets(reply);
    reply->callback->run();
    tables.clear();
}
} // namespace

namespace SQLScript
{
#define SQL_LOAD_DEFINE(code, name)                                                                          \
    void name(ixcallback* callback, intptr_t argument) { enqueue(*scriptOf(code), callback, argument); }     \
    void _##name(SQLOper_struct* request) { workerStep(*scriptOf(code), request); }
SQL_LOAD_SCRIPTS(SQL_LOAD_DEFINE)
#undef SQL_LOAD_DEFINE

bool IsLoadCode(int32_t code)
{
    return scriptOf(code) != nullptr;
}

LoadEntry FindLoadEntry(const char* command)
{
    if (!command)
        return nullptr;
#define SQL_LOAD_MATCH(code, name)                                                                           \
    if (codepage::EqualNoCase(command, scriptOf(code)->command))                                             \
        return &name;
    SQL_LOAD_SCRIPTS(SQL_LOAD_MATCH)
#undef SQL_LOAD_MATCH
    return nullptr;
}

void ExecuteLoad(SQLOper_struct* request)
{
    switch (request->code)
    {
#define SQL_LOAD_STEP(code, name)                                                                            \
    case code:                                                                                               \
        _##name(request);                                                                                    \
        break;
        SQL_LOAD_SCRIPTS(SQL_LOAD_STEP)
#undef SQL_LOAD_STEP
    default:
        break;
    }
}

void CompleteLoad(SQLOper_struct* reply)
{
    if (const Script* script = scriptOf(reply->code))
        completion(*script, reply);
}

bool CheckReplyRecordsets(SQLOper_struct* reply, size_t expected)
{
    ixcallback* callback = reply->callback.get();
    auto fail = [&](int16_t code)
    {
        releaseRecordsets(reply);
        callback->setId(code);
        callback->run();
        return false;
    };
    if (!callback || callback->getReleaseFlag())
    {
        releaseRecordsets(reply);
        return false;
    }
    if (reply->refusal)
        return fail(reply->refusal);
    if (reply->recordsets.size() < expected || reply->loadTables.size() < expected)
        return fail(-1002);
    for (auto& recordset : reply->recordsets)
    {
        int16_t status = recordset->GetError();
        if (status < 0)
            return fail(status);
    }
    return true;
}

xref<DbTableDriver> FillTableFromRecordset(const char* source, const char* table,
                                           CSQLDBRecordsetInterface* recordset)
{
    if (!recordset)
        return nullptr;
    uint32_t tableNo = DbSet::GetTableNo(source, table);
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    DbTableDriver* driver = tableNo < list.size() ? list[tableNo] : nullptr;
    if (!driver)
        driver = DbSet::_CreateTable(recordset->GetDbDefBuf(), table, source);
    xref<DbTableDriver> held(driver);
    if (!driver || driver->m_KeyColumn >= driver->m_DataDef.fields.size())
        return held;
    // Rows from RowStore refer to their values by address: tables that keep
    // offsets or shared handles cannot take them.
    uint8_t useType = driver->m_DbUseType;
    if ((useType != DBUSETYPE_NORMAL && useType != DBUSETYPE_SPECIAL) ||
        !sameLayout(driver->m_DataDef, recordset->GetDbDefBuf()))
    {
        ixprobe::getInstance()->traceLevel(56, "SQLScript::FillTableFromRecordset:表不能接收记录集的行[%s][%s][%d]\r\n",
                                           source ? source : "", table ? table : "", int(useType));
        return held;
    }
    const FieldDef* key = driver->m_DataDef.fields[driver->m_KeyColumn];
    int count = recordset->GetRowCount();
    for (int i = 0; i < count; ++i)
        driver->AddDbRowData(recordset->GetRow(unsigned(i)), key->adoType, key->offset);
    return held;
}

void SetUnixClock(int64_t (*now)())
{
    g_unixClock.store(now);
}
} // namespace SQLScript

// The set's slot that names a load.
void DbSet::RunSqlLoader(const char* name, intptr_t argument, ixcallback* callback)
{
    if (SQLScript::LoadEntry entry = SQLScript::FindLoadEntry(name))
        entry(callback, argument);
}
