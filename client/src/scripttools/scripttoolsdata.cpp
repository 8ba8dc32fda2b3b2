// The script tools' process-wide record, and the game data queries of
// ScriptTools with the caches they fill: titles, war-team levels and types,
// chat command translations, the maps open to a level, task levels,
// first-time hints, GM message queues, questionnaire marker files, peer
// statistics, shortcut key names and the next skill. The caches fill on
// first use and are never refreshed; main thread only.
#include "scripttoolsdata.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "gamelib/config/myconfig.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "scripttools/scripttools.h"
#include "tbdata.h"
#include "util/runtables.h"
#include "window.h"
#include "xp2pctr.h"

namespace ksc
{
// Built on the first call, so code that runs during static initialisation can already use it. The
// object is never deleted: the run-end hook below empties it by assignment, so a reference taken
// here stays valid while pointers into its containers do not.
ScriptToolsData& scriptToolsData()
{
    static auto& data = *new ScriptToolsData();
    return data;
}
} // namespace ksc

namespace
{
constexpr char kGameDb[] = "game.mdb";
constexpr char kUiDb[] = "GameUI.mdb";
constexpr char kServerDb[] = "k_g_server.mdb";

// The role's rolesvp row. A query never makes a row: an unknown role stays
// unknown.
TBDATA::CDBRow roleRow(int32_t roleId)
{
    // The key goes in by address, so the row is looked up from this function's own copy of the id.
    // Callers must test IsValid() before reading a column.
    return TBDATA::CDBRow(kServerDb, "rolesvp", 0, &roleId, 0);
}

// Building a std::string from a null pointer is undefined, so a null column is turned into an
// empty string here.
std::string textOf(const char* s)
{
    return s ? s : "";
}

// The GM message queues by kind, first in first out.
std::map<int32_t, std::deque<std::string>>& gmQueues()
{
    // Allocated once and never deleted, like the record above, so the queues can still be reached
    // while other static objects are being destroyed.
    static auto& queues = *new std::map<int32_t, std::deque<std::string>>();
    return queues;
}

// The record's lists are read from the run's tables and its messages are the
// run's: both start again at its end.
[[maybe_unused]] const bool dataReleased = ksc::releaseAtRunEnd(
    []
    {
        // Assigning a fresh record drops all the caches and zeroes both clip rectangles. The
        // queries test their caches for content, so the next run reads its own tables again.
        ksc::scriptToolsData() = ksc::ScriptToolsData();
        gmQueues().clear();
    });
} // namespace

int ScriptTools::GetDesignationId(int roleId, int slot)
{
    // The slot indexes the three parts split out below, so it is checked before anything is read.
    if (slot < 0 || slot > 2)
        return -1;
    const TBDATA::CDBRow row = roleRow(roleId);
    if (!row.IsValid())
        return -1;
    // Column 20 of the role packs three title ids into one integer. Both an unknown role and a bad
    // slot answer -1, so a caller cannot tell them apart.
    int parts[3];
    SplitCompositeId(row.GetInt(20), parts);
    return parts[slot];
}

std::string ScriptTools::GetDesignation(int roleId, int slot)
{
    // A failed lookup gives -1, which is then looked up like an ordinary id; the row test below
    // turns a miss into an empty title.
    const int32_t id = GetDesignationId(roleId, slot);
    const TBDATA::CDBRow row(kGameDb, "Designation", 0, &id, 0);
    // A title whose column 2 is -1 is treated as having no name to show, even though its row
    // exists.
    if (!row.IsValid() || row.GetInt(2) == -1)
        return std::string();
    return textOf(row.GetString(1));
}

// Walks the role's ownership bitmap and lists the titles of one kind as id,name, pairs. With ids 1
// and 10 passing, named A and B, the text is "1,A,10,B,"; the trailing comma is part of the
// format.
std::string ScriptTools::GetAllDesignation(int roleId, int kind)
{
    const TBDATA::CDBRow role = roleRow(roleId);
    if (!role.IsValid())
        return std::string();
    int length = 0;
    const char* bytes = role.GetBinary(21, &length);
    if (!bytes || length <= 0)
        return std::string();
    std::string out;
    const int bits = length * 8;
    for (int n = 0; n < bits; ++n)
    {
        // Bit n sits in byte n / 8, lowest bit first: title 10 is bit 2 of byte 1, mask 4. The
        // cast to unsigned keeps a byte above 127 from being shifted as a negative number.
        const bool owned = (uint8_t(bytes[n / 8]) >> (n % 8)) & 1;
        // Titles 0, 1 and 2 go on to the kind and name tests even when their bits are clear; from
        // 3 on the bit decides.
        if (!owned && n >= 3)
            continue;
        const int32_t id = n;
        const TBDATA::CDBRow row(kGameDb, "Designation", 0, &id, 0);
        const char* name = row.IsValid() ? row.GetString(1) : nullptr;
        if (!row.IsValid() || row.GetInt(2) != kind || !name || !*name)
            continue;
        out += std::to_string(n);
        out += ',';
        out += name;
        out += ',';
    }
    return out;
}

// Answers the 1-based position of the first threshold that is not below the value. With thresholds
// 100, 300 and 600, 100 gives 1, 101 gives 2 and 601 gives 4, one past the last level.
int ScriptTools::GetWarteamLv(int value)
{
    std::vector<int>& levels = ksc::scriptToolsData().warteamLevels;
    // An empty list means not yet loaded, so a table that yields no level is queried again on each
    // call, and the answer is then 1.
    if (levels.empty())
    {
        TBDATA::CDBTable table;
        // The order matters: the loop below checks each row's level against its position, and the
        // search relies on the list following the levels.
        table.Select(kUiDb,
                     (std::string("SELECT * FROM ") + "warteamlv" + "  ORDER BY " + "lv" + " ASC").c_str());
        const int n = table.GetRowCount();
        for (int i = 0; i < n; ++i)
        {
            // Levels 1, 2, 4 would keep only the first two, because the third row must hold 3.
            // This ties index i to level i + 1, which the search returns.
            xref<TBDATA::CDBRow> row = table.GetRow(i);
            // Levels run 1, 2, 3, ... without a gap; the first one out of
            // place ends the list.
            if (!row || row->GetInt(0) != i + 1)
                break;
            levels.push_back(row->GetInt(1));
        }
    }
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i] >= value)
            return int(i) + 1;
    return int(levels.size()) + 1;
}

std::string ScriptTools::GetWarteamType(int type)
{
    std::map<int, std::string>& names = ksc::scriptToolsData().warteamTypeNames;
    // The name of type 0 doubles as the loaded mark. If the table gives type 0 no name, it is read
    // again on each call.
    const auto zero = names.find(0);
    if (zero == names.end() || zero->second.empty())
    {
        TBDATA::CDBTable table(kUiDb, "warteamtype", true);
        const int n = table.GetRowCount();
        for (int i = 0; i < n; ++i)
        {
            xref<TBDATA::CDBRow> row = table.GetRow(i);
            const char* name = row && row->IsValid() ? row->GetString(1) : nullptr;
            // A usable name proves the row was present and valid, so the row can be read here
            // without another test.
            if (name && *name)
                names[row->GetInt(0)] = name;
        }
    }
    // An unknown type gets an empty entry and answers an empty string. An empty entry left for
    // type 0 does not pass as loaded, because the test above also looks at the text.
    return names[type];
}

// The result points into the cached map, so it needs no freeing but dies when the record is
// emptied at the run's end. Null means that nothing was typed or that there is no exact,
// case-sensitive match.
const char* ScriptTools::TransChatCommand(const char* typed)
{
    if (!typed)
        return nullptr;
    std::map<std::string, std::string>& commands = ksc::scriptToolsData().chatCommands;
    if (commands.empty())
    {
        TBDATA::CDBTable table(kUiDb, "CHAT_COMMAND", true);
        const int n = table.GetRowCount();
        for (int i = 0; i < n; ++i)
        {
            xref<TBDATA::CDBRow> row = table.GetRow(i);
            if (!row || !row->IsValid())
                continue;
            const char* command = row->GetString(0);
            const char* translation = row->GetString(1);
            // Rows lacking either text are left out, so a found command never translates to an
            // empty string. Of two rows with the same command the later one wins.
            if (command && *command && translation && *translation)
                commands[command] = translation;
        }
    }
    const auto it = commands.find(typed);
    return it == commands.end() ? nullptr : it->second.c_str();
}

namespace
{
// The maps of game.mdb open to the level within the band.
void openMaps(TBDATA::CDBTable& maps, int level, int lowest, int highest)
{
    // Only the three integers vary and the names are fixed, so the text stays well within the
    // buffer. The limits combine: level 45 with a band of 30 to 60 selects maps whose LimitLevel
    // is 30 to 45.
    char sql[256];
    std::snprintf(sql, sizeof sql, "SELECT * FROM %s WHERE %s<101 AND %s<=%d AND %s>=%d AND %s<=%d",
                  "MapInfo", "MapMode", "LimitLevel", level, "LimitLevel", lowest, "LimitLevel", highest);
    maps.Select(kGameDb, sql);
}

// Digit k of the result is 1 when kind k is flagged.
int kindDigits(const bool (&flags)[6])
{
    // Works from kind 5 down so that kind 0 lands in the ones digit: kinds 0 and 3 give 1001.
    // Leading zeros vanish, so a script must read digits from the right.
    int result = 0;
    for (int k = 5; k >= 0; --k)
        result = result * 10 + (flags[k] ? 1 : 0);
    return result;
}
} // namespace

int ScriptTools::GetAreaAvailable(int level, int lowest, int highest)
{
    TBDATA::CDBTable maps;
    openMaps(maps, level, lowest, highest);
    bool flags[6] = {};
    const int n = maps.GetRowCount();
    for (int i = 0; i < n; ++i)
    {
        xref<TBDATA::CDBRow> row = maps.GetRow(i);
        if (!row || !row->IsValid())
            continue;
        const int kind = row->GetInt(33);
        // Many maps can share a kind; one is enough to set its digit. The range test keeps other
        // kinds from writing outside the array.
        if (kind >= 0 && kind <= 5)
            flags[kind] = true;
    }
    return kindDigits(flags);
}

int ScriptTools::GetAreaNew(int lowest, int highest)
{
    const int32_t mark = -1;
    const TBDATA::CDBRow self(kUiDb, "selfdt", 7, &mark, 0);
    if (!self.IsValid())
        return 0;
    // The selfdt row supplies both the id used to find the character here and, in column 8, the
    // level that limits the maps below. If the row, the character or its script object is absent,
    // the answer is 0.
    Item* character = ScriptCommand::FindUserByID(self.GetInt(1));
    script::VREF user = character ? character->getVar("user") : script::VREF();
    auto* object = user ? dynamic_cast<script::ScrivoObject*>(user.get()) : nullptr;
    if (!object)
        return 0;
    TBDATA::CDBTable maps;
    openMaps(maps, self.GetInt(8), lowest, highest);
    bool flags[6] = {};
    const int n = maps.GetRowCount();
    for (int i = 0; i < n; ++i)
    {
        xref<TBDATA::CDBRow> row = maps.GetRow(i);
        if (!row || !row->IsValid())
            continue;
        const int kind = row->GetInt(33);
        if (kind < 0 || kind > 5)
            continue;
        script::ARGS args;
        args.add(long(row->GetInt(0)));
        const script::CFUNRESULT r = object->scriptprc("GetMDiff", args);
        // Only a call that really ran and returned exactly 0 flags the kind. A failed call or one
        // without a value leaves it clear, as does any other number.
        if (r.IsCall() && r.hasValue() && r.value()->to_long() == 0)
            flags[kind] = true;
    }
    return kindDigits(flags);
}

namespace
{
// Every ordinary task's level copied into its task synchronisation row
// (column 5 from the Task row's column 17); no change notice follows.
void copyNormalTaskLevels()
{
    TBDATA::CDBTable syn(kGameDb, "TaskSynData", true);
    const int n = syn.GetRowCount();
    for (int i = 0; i < n; ++i)
    {
        xref<TBDATA::CDBRow> row = syn.GetRow(i);
        if (!row || !row->IsValid())
            continue;
        // Column 0 of the synchronisation row is used as the key of the Task row, so the two
        // tables must share their ids. A row without a matching task keeps its old level.
        const int32_t id = row->GetInt(0);
        const TBDATA::CDBRow task(kGameDb, "Task", 0, &id, 0);
        // Types 1 and 3 are not ordinary tasks.
        if (!task.IsValid() || task.GetInt(1) == 1 || task.GetInt(1) == 3)
            continue;
        row->SetInt(5, task.GetInt(17));
    }
}

// The questionnaire marker file of that name, opened under the name as
// written (the disk layer converts it).
std::string wenJuanPath(const char* name)
{
    const char* runtime = File::GetLumoDllPath();
    // The folder is a sibling of the runtime's: a runtime path of C:\game\bin and the name q1 give
    // C:\game\bin\..\roleconfig\q1. Null parts count as empty text.
    return std::string(runtime ? runtime : "") + "\\..\\roleconfig\\" + (name ? name : "");
}

// The peer-to-peer controller among the window's direct children.
xp2pctr* peerControl(Item& tools)
{
    // Null covers a tools item without a window, a missing control and one of another class. Both
    // ping methods must test for it.
    Window* window = tools.getWindow();
    Item* found = window ? window->find("xp2pctr", 0) : nullptr;
    return dynamic_cast<xp2pctr*>(found);
}
} // namespace

script::Ret ScriptTools::Fun_GetDesignationId(script::MemberArgs& a)
{
    return script::Ret::integer(GetDesignationId(int(a.toLong(0)), int(a.toLong(1))));
}

script::Ret ScriptTools::Fun_GetDesignation(script::MemberArgs& a)
{
    return script::Ret::text(GetDesignation(int(a.toLong(0)), int(a.toLong(1))));
}

script::Ret ScriptTools::Fun_GetAllDesignation(script::MemberArgs& a)
{
    return script::Ret::text(GetAllDesignation(int(a.toLong(0)), int(a.toLong(1))));
}

script::Ret ScriptTools::Fun_MakeDesignation(script::MemberArgs& a)
{
    // The middle part has room for 0 to 99 and the last for 0 to 999: 2, 15 and 7 make 215007. A
    // larger part would carry into the one before it.
    return script::Ret::integer(a.toLong(0) * 100000 + a.toLong(1) * 1000 + a.toLong(2));
}

script::Ret ScriptTools::Fun_Chat_FightInfo_test(script::MemberArgs&)
{
    // hitter 4, hit 3, damage 50, attack type 11, a zero byte, attack damage
    // 20, a zero 16-bit field, then the six flag bytes, all 1: the 24-byte
    // form, passed as the record and as its extension.
    uint8_t record[24] = {};
    // Writes the value low byte first, one byte at a time, so neither alignment nor the machine's
    // byte order matters: 50 becomes 50, 0, 0, 0.
    auto put32 = [&](int at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            record[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, 4);
    put32(4, 3);
    put32(8, 50);
    record[12] = 11;
    // This is the low byte of a 16-bit value; its high byte at 15 and the 16-bit field at 16 keep
    // the zeros of the initialiser.
    record[14] = 20;
    for (int i = 18; i < 24; ++i)
        record[i] = 1;
    CGameStatic_3d::WriteFightInfo(record, record);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_AccountNextSk(script::MemberArgs& a)
{
    std::string out;
    CGameStatic::AccountNextSk(int(a.toLong(0)), int(a.toLong(1)), out);
    return script::Ret::text(out);
}

script::Ret ScriptTools::Fun_GetWarteamLv(script::MemberArgs& a)
{
    return script::Ret::integer(GetWarteamLv(int(a.toLong(0))));
}

script::Ret ScriptTools::Fun_GetWarteamType(script::MemberArgs& a)
{
    return script::Ret::text(GetWarteamType(int(a.toLong(0))));
}

script::Ret ScriptTools::Fun_GetKeyNameByShortcutIndex(script::MemberArgs& a)
{
    return script::Ret::text(ScriptCommand::GetShortcutKeyName(int(a.toLong(0))));
}

script::Ret ScriptTools::Fun_WriteHintMdb(script::MemberArgs& a)
{
    const int32_t id = int32_t(a.toLong(0));
    TBDATA::CDBRow row(kUiDb, "FirstTimeTip", 0, &id, 1);
    // Without a valid row nothing is written, and the script still gets OK.
    if (row.IsValid())
    {
        row.SetInt(1, int32_t(a.toLong(1)));
        row.Update();
    }
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_GetPvpPing(script::MemberArgs& a)
{
    xp2pctr* p2p = peerControl(*this);
    // The id passes through a signed 64-bit value, so a negative argument keeps its bit pattern as
    // a large unsigned id.
    const XP2PPEER* peer = p2p ? p2p->getPeer(uint64_t(int64_t(a.toLong(0))), false) : nullptr;
    if (!peer)
        return script::Ret::text("-1");
    // The script gets seven fields parted by #: four ping figures, then three addresses. Their
    // order is the format, so a new field belongs at the end. The failure text "-1" has no
    // separator.
    std::string out = std::to_string(peer->lastPing) + "#" + std::to_string(peer->minPing) + "#" +
                      std::to_string(peer->lastProxyPing) + "#" + std::to_string(peer->minProxyPing);
    for (const XLUMOIPADDRESS* address : {&peer->pub, &peer->loc, &peer->confirmed})
    {
        out += '#';
        out += xp2p::addressText(*address);
    }
    return script::Ret::text(out);
}

script::Ret ScriptTools::Fun_GetPvpSinglePing(script::MemberArgs& a)
{
    xp2pctr* p2p = peerControl(*this);
    if (!p2p)
        return script::Ret::integer(-1);
    return script::Ret::integer(p2p->getPing(uint64_t(int64_t(a.toLong(0)))));
}

script::Ret ScriptTools::Fun_AddGmMsg(script::MemberArgs& a)
{
    // The text comes first and the kind second, while Fun_GetGmMsg takes the kind as its first
    // argument. Indexing creates the queue of a new kind, which stores its own copy of the text.
    gmQueues()[int32_t(a.toLong(1))].emplace_back(a.text(0));
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_GetGmMsg(script::MemberArgs& a)
{
    // Looks the kind up instead of indexing, so polling a kind that never had a message creates no
    // queue.
    auto it = gmQueues().find(int32_t(a.toLong(0)));
    if (it == gmQueues().end() || it->second.empty())
        return script::Ret::text("");
    // The text is moved out before pop_front destroys its element. A queued empty message reads
    // the same as an empty queue.
    const std::string first = std::move(it->second.front());
    it->second.pop_front();
    return script::Ret::text(first);
}

script::Ret ScriptTools::Fun_IsWenJuanExist(script::MemberArgs& a)
{
    return script::Ret::integer(IsFileExist(wenJuanPath(a.cstr(0)).c_str()) ? 1 : 0);
}

script::Ret ScriptTools::Fun_CreateWenJuanFile(script::MemberArgs& a)
{
    const std::string path = wenJuanPath(a.cstr(0));
    FILE* file = qfx::disk::FOpen(path.c_str(), "w");
    if (!file)
    {
        ixprobe::getInstance()->trace("ScriptTools::Fun_CreateWenJuanFile 打开文件%s失败", path.c_str());
        return script::Ret::integer(0);
    }
    // The file's content is its own path, but Fun_IsWenJuanExist looks only at whether the file
    // exists. Mode "w" empties a file that was already there.
    std::fwrite(path.data(), 1, path.size(), file);
    std::fclose(file);
    return script::Ret::ok();
}

script::Ret ScriptTools::Fun_TransChatCommand(script::MemberArgs& a)
{
    const std::string typed(a.text(0));
    // Null, meaning no translation, must be turned into empty text before it becomes a script
    // value.
    const char* translation = TransChatCommand(typed.c_str());
    return script::Ret::text(translation ? translation : "");
}

script::Ret ScriptTools::Fun_GetAreaAvailable(script::MemberArgs& a)
{
    return script::Ret::integer(GetAreaAvailable(int(a.toLong(0)), int(a.toLong(1)), int(a.toLong(2))));
}

script::Ret ScriptTools::Fun_GetAreaNew(script::MemberArgs& a)
{
    return script::Ret::integer(GetAreaNew(int(a.toLong(0)), int(a.toLong(1))));
}

script::Ret ScriptTools::Fun_SetNormalTaskLv(script::MemberArgs&)
{
    copyNormalTaskLevels();
    return script::Ret::ok();
}
