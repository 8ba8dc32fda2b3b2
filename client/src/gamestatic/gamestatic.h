#pragma once
// CGameStatic: the game's process-wide static helpers. Main thread only.
// The functions of each area live in their own source file: the network
// flow statistics and the game-connection slot (gameflowstat.cpp), the
// tool functions (gametools.cpp) and a role's shared rows with the share
// records other players' roles arrive in (gameshare.cpp).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sharedt.h"
#include "tbdata.h"

namespace script
{
class ScrivoObject;
struct Argument;
class CFUNRESULT;
} // namespace script
struct D3DXVECTOR3;
class Item;
class ItemIo;
class XIo;
class xmem;

// id / 100000, id % 100000 / 1000, id % 1000.
void SplitCompositeId(int id, int (&parts)[3]);

// One change of a role value: the field (table, column), the change as
// text and number, its bound and the field's current value.
struct DataChangeItem
{
    std::string maxText;    // "table.field" or a number: the bound
    std::string changeText; // the change; a trailing '%' makes it a percentage
    std::string table;      // the changed field's table
    std::string field;      // and its column name
    uint8_t column = 0;     // the column's index in k_g_server.mdb
    int32_t applied = 0;    // the change last applied
    int32_t change = 0;     // the change as a number
    int32_t max = 0;        // > 0 a maximum, < 0 a lower bound, 0 none
    int32_t current = 0;    // the field's value; 0 until read
    int32_t param = 0;      // the caller's, kept

    // From "table.field" (or a field of rolessvp), the change and the bound.
    void Init(const char* fieldName, const char* changeText, const char* maxText, int param);
    // The bound from maxText (a number or another field's value); a
    // positive bound is dropped for a negative change.
    int32_t EvalMax(ShareDt& dt);
};
using DataChg = DataChangeItem;

class CGameStatic
{
public:
    static constexpr const char* kServerDb = "k_g_server.mdb";
    static constexpr const char* kClientDb = "k_g_clinet.mdb";
    static constexpr const char* kGoodsDb = "k_g_goods.mdb";

    // A measurement: the start time now, the counters at 0.
    static void FlowStatStart();
    // Adds bytes to counter index (0-4); other indexes are ignored.
    static void FlowStatAdd(uint32_t bytes, unsigned index);
    // Prints the measurement and ends it; nothing while none runs.
    static void PrintFlowStat();
    // Ours: a counter's total, for tests and diagnostics.
    static uint64_t FlowStatCount(unsigned index);

    // The current game connection (not owned); returns it.
    static XIo* SetGameSocket(XIo* socket);
    static XIo* GetGameSocket();

    // A localised text: the screen script's "TranslateLanguage" of the text,
    // "%1", "%2"... replaced by the parameters split at the separator, and
    // with a live script object its embedded calls "%[procedure,arg,...]"
    // replaced by what the procedures return (a call without a value stays).
    static std::string TranslateLanguage(const char* text, const char* params, const char* separator,
                                         script::ScrivoObject* object);
    static std::string TranslateLanguage(const char* text, const char* params, char separator,
                                         script::ScrivoObject* object);
    // The embedded-call scanner: `call` gets the procedure name and its
    // arguments and answers whether it has a value to put in the call's place.
    using EmbeddedCall = std::function<bool(const std::vector<std::string>& pieces, std::string& value)>;
    static void ExpandEmbeddedCalls(std::string& text, const EmbeddedCall& call);

    // Tool functions.
    // 0 for the town map types 0, 1, 2, 6 and 7; 1 for every other type.
    static int IsBattleMap(int mapType);
    // Whether an area's hit world counts: an area id that is no multiple of
    // 10, the map types 4 and 5, or an area id from 900000 up.
    static bool UseHitWorld(int areaId, int mapType);
    // Area ids from 100000 up are special areas, but for the two town
    // areas 700010 and 800010.
    static bool IsSpecialArea(int areaId);
    // The class's table name: "a" and the index in three digits (the
    // variant flag 0 adds 50 to an index below 50), then the suffix. A
    // negative index gives the empty name.
    static const char* MakeAttrFieldName(int classIndex, int variant, std::string& out, const char* suffix);

    // The class table name with "prcdef" appended, by the same rule.
    static const char* MakePrcTableName(int classIndex, int variant, std::string& out);
    // The index when below 51, else the index - 50.
    static int ClassIndex(int classIndex);
    // first * 100000 + second * 1000 + third, and back.
    static int PackId3(int first, int second, int third);
    // For a code above 0 its four two-digit parts (the first may be wider);
    // otherwise `parts` is left as it is.
    static void SplitBaseInfo(int code, int (&parts)[4]);
    // value / 5, clamped to -4..4.
    static int SkillStep(int value);
    // The threshold and the next skill of a skill row ("%d.%d") for the
    // points, or null: the row of "skillpoint" (game.mdb) keyed by `key`,
    // columns 4-12 holding the next skill for the steps -4..4.
    static const char* AccountNextSk(int key, int points, std::string& out);
    // The element at `index` of a list split at `separator` (empty pieces
    // count) as a whole number; 0 when there is none.
    static int GetListInt(const char* text, int index, char separator);
    // Bits 0-31 of a value; other bit numbers test as 0 and set nothing.
    static uint32_t TestBit(uint32_t value, int bit);
    static uint32_t SetBit(uint32_t& value, int bit, int flag);
    // Decimal digit flags of a byte: `which` 0 the units digit, 1 the tens
    // digit (on when it is 1); another `which` reads as on and sets nothing.
    static bool GetDigitFlag(uint8_t value, int which);
    static uint8_t SetDigitFlag(uint8_t& value, bool on, int which);
    // The next serial number: counts up from 1, back to 0 above 4200000000.
    static uint32_t NextSerial();
    // Ours: sets the serial counter (tests).
    static void SetSerialForTest(uint32_t value);
    // True when the role's usersvp row is ready with an initialisation
    // state above 0.
    static bool HasInitState(const ShareDt& dt);
    // The local time (now when `time` is not positive) as
    // "%Y-%m-%d %H:%M:%S", empty when it cannot be converted.
    static const char* FormatTime(std::string& out, int64_t time);
    static const char* GetNowText(std::string& out);
    // "[" + the goods name of an item entry + "]" from Items of
    // k_g_goods.mdb; empty when the entry or its name is missing.
    static std::string GetChatItemsStr(int entryId, int64_t serial, int extra);

    // The row data buffer of one field: the head (database and table name,
    // key column, key bytes, field count), then each field (column, length
    // code, bytes).
    static void WriteRowBufHead(xmem& out, const char* dbName, const char* tableName, int keyColumn,
                                const void* key, uint32_t keySize, uint16_t fieldCount);
    static void WriteRowBufField(xmem& out, uint8_t column, const void* bytes, uint16_t length);
    // Sends "SetNetDBRow" with column 3 of the EVENT_HALL row `eventId` of
    // GameUI.mdb set to `text` on the connection item.
    static void SendDataToEVENT_HALL(ItemIo* connection, int eventId, const char* text);

    // Items and script objects.
    // Moves a named item to that child index of its parent and sets the
    // parent's script variable of the item's name to it.
    static void SetParentVar(Item* item, int index);
    // 1 when every child named in the ","-separated list exists and they
    // stand in strictly increasing child order; else 0 (a missing child is
    // traced, a wrong order shown in an alert box).
    static int CheckIPos(Item* parent, const char* names);
    // A script variable (the object's, its window's or its group's): its
    // whole number (0 when missing) or its text (empty when missing).
    static long GetVarLong(script::ScrivoObject* object, const char* name);
    static std::string GetVarText(script::ScrivoObject* object, const char* name);
    // The server id: read once from the script variable "SvID" of the
    // item's window, kept to the run's end.
    static int GetSvID(Item* item);
    // Ours: forgets the kept server id (tests).
    static void ResetSvIDForTest();

    // The run's role registry: role id to the role's script object (not
    // owned), emptied at the run's end.
    using RoleMapType = std::map<int, script::ScrivoObject*>;
    static void RoleMapSet(int roleId, script::ScrivoObject* role);
    static void RoleMapErase(int roleId);
    static script::ScrivoObject* RoleMapFind(int roleId);
    static int RoleMapCount();
    static const RoleMapType& RoleMap();
    // The first role, in role-id order, whose GetUserNkName is the nickname.
    static script::ScrivoObject* RoleMapFindByNick(const char* nick);
    // Calls the method on every role; the number of roles called.
    static int RoleMapCallAll(int methodId, const script::Argument& args);
    // Deletes every role's connection item; the number deleted.
    static int RoleMapDropConnections();

    // 1 and the "FileVersion" text of a PE program's version resource, or 0
    // (every other file, ELF programs included).
    static int GetExecFileVer(const char* fileName, std::string& out);
    // The reader over a file's bytes: false when there is no such text.
    static bool ReadPeFileVersion(const uint8_t* data, size_t size, std::string& out);

    // IEEE half precision: to nearest, ties to even, overflow to infinity,
    // NaN kept; widening is exact.
    static uint16_t FloatToHalf(float value);
    static float HalfToFloat(uint16_t half);

    // Experience and goods.
    // The game library's one random generator: 0..32767 after a seed.
    static void Srand(uint32_t seed);
    static int Rand();
    // A number in [minimum, maximum]; the minimum when maximum < minimum.
    static int RandMinMax(int minimum, int maximum);
    // One level per call: true when the experience reached the next level
    // (taken off, level raised). At the highest level the experience is
    // cleared. `levelRow` keeps the LevelUp row between calls.
    static bool CheckLevelUp(int& exp, int& level, xref<TBDATA::CDBRow>& levelRow);
    // The damage the context's "OnGetDamage" gives for an attack of the
    // role's attdef table, at least 1; 0 on bad arguments or no attack row.
    static float GetDamage(Item* context, script::ScrivoObject* attacker, ShareDt* dt, int attackId);
    // Counts of an owner's live items of a kind (PlayerItems, k_g_goods.mdb):
    // unequipped in a pack (by pack id when packType < 1, else by type), and
    // in the held packs 1, 4, 5 and 8; and their serials.
    static int GetItemCountNum(int64_t ownerId, int entryId, int packType, int packId);
    static int GetItemNum(int64_t ownerId, int entryId);
    static int GetItemList(std::vector<int64_t>& out, int64_t ownerId, int entryId, int packType, int packId);

    // Static rules.
    // Skill codes: first * 100000 + second * 100 + third, and back.
    static uint32_t PackSkillCode(uint16_t first, uint16_t second, uint16_t third);
    static void UnpackSkillCode(uint32_t code, uint16_t& second, uint16_t& third, uint16_t& first);
    // Bits low..high of a value (-1 for low < 0 or high > 63); a field
    // value that does not fit (or is negative) changes nothing.
    static int GetBitField(uint64_t value, int low, int high);
    static void SetBitField(uint64_t& value, int low, int high, int field);
    static bool IsHighMapId(int mapId);
    static bool Is10727(int id);
    // "table.field" of k_g_server.mdb: the table (a plain identifier only)
    // and the field's column; false when either is missing.
    static bool ParseMdbStr(const char* text, std::string& table, int& column);
    // A role's position and rotation (role_pos_rote), each filled only when
    // asked for; false when the row is missing.
    static bool getRole_Pos_rote(int roleId, D3DXVECTOR3* position, D3DXVECTOR3* rotation);
    // The 3D distance of two roles' positions; -1 when a row is missing.
    static float GetDistance(int roleA, int roleB);
    // The whole number the script text gives when run on the item; -1 when
    // it gives no value (or there is no item or text).
    static long RunScriptLong(Item* item, const char* text);

    // The current game time: the game connection's server clock, or this
    // machine's millisecond clock while that reads 0 or there is none.
    static int64_t GetGameTime();
    // The start script's (the screen's) "AddBuffer" with (role id, buff id,
    // duration, count, time scale, count scale) and "DelBuffer" with (role
    // id, buff id); true.
    static bool AddBuffer(int64_t buffId, int64_t roleId, int duration, int count, float timeScale, float countScale);
    static bool DelBuffer(int64_t buffId, int64_t roleId);
    // An effect item of the script class "TEffect" under the parent, its
    // source set ("SetSrc") and named source + tag; null when the class
    // cannot be made. DeleteEffect finds that name (two levels) and deletes it.
    static Item* CreateEffect(Item* parent, const char* source, int tag);
    static bool DeleteEffect(Item* parent, const char* source, int tag);
    static std::string GetRoomName(int id, uint8_t type);
    static std::string GetMapKindName(uint8_t type);
    // "Hit" + the area's name (mapareadef), empty without a row.
    static std::string GetHitworldName(int areaId);
    // An area's map (area / 10), sub-area (area % 10) and origin from its
    // mapareadef row; false, with nothing written, when the row is missing.
    // Null outputs are skipped.
    static bool GetAreaInfo(int areaId, int* mapId, int* subArea, D3DXVECTOR3* origin);
    // A world position relative to the area's origin; out untouched without
    // the area's row.
    static void GetRelatPos(const D3DXVECTOR3* world, int areaId, D3DXVECTOR3* out);
    // The item named by the area's name under the item's window (ten levels
    // deep); null without the row, the window or such an item.
    static Item* GetMapScene(Item* item, int areaId);
    static bool UsesAreaHitworld(int areaId, int mapType);
    // Both roles' userscp rows (by role id in column 1) with one team not 0.
    static bool IsInSameTeam(int roleA, int roleB);
    // Whether the attacker's blade bounces off the target's part.
    static bool IsFlipBlade(int attacker, int attackId, int target, int partId);
    // A map's entry check (MapInfo of game.mdb): the money it asks for, or
    // -1 (no map id), -2 (no rows), -30003 (no map row), -30004 (money),
    // -30005 (level), -30006 (its condition script answered below 1).
    static int Qualification(Item* item, int mapId, int moneyIndex, ShareDt* dt);
    // Step events: three go to their step handlers (set by the role rules),
    // any other name runs as the object's procedure.
    enum StepEvent
    {
        kInyLifeStep,
        kDrawswordStep,
        kEnergyDropIny,
        kStepEvents
    };
    using StepHandler = void (*)(script::ScrivoObject* object);
    static void SetStepHandler(StepEvent event, StepHandler handler);
    static void DispatchStepEvent(const char* name, script::ScrivoObject* object);

    // Looks and role data copies.
    // role_show's model parts from a base-info code (face, hair, colour,
    // outfit rows of BaseRoleInfo, each checked before any write): 0, or -1
    // for a bad code or row, a missing look row or one of another kind.
    static int ResetBaseInfo(int code, int variant, TBDATA::CDBRow& roleShow);
    // One look slot's model part (1 hair, 2 face, 3-8 outfit); -1 for
    // another slot, -2 when the look row is missing.
    static int GetBInfoParts(int code, int variant, int slot);
    static int ResetRoleAtt(Item* role, ShareDt& dt);
    // The user's role list with this role's entry rewritten at its end.
    static std::string UpdateRoleSummary(const ShareDt* dt, const char* list);
    static bool CopyUserInfoToUserDt(const TBDATA::CDBRow& account, TBDATA::CDBRow& user);
    static int CopyUserDtToSql(ShareDt& dt, TBDATA::CDBRow& sqlUser);
    static int CopyRoleToSql(ShareDt& dt, TBDATA::CDBRow& sqlRole);
    static bool CopyRoleSqlToDt(TBDATA::CDBRow& sqlRole, ShareDt* dt);
    static bool IsTableReady(const TBDATA::CDBTable& table);

    // Plays a skill row on the caster: 0 used; -1 no ready row; -2 no be-hit
    // script (Skill_Use sent to the caster's group instead); -3 the group
    // offers no map interface; -4 not a battle map. "%1"... in the scripts
    // take the ","-separated parameters.
    static int UseSkill(TBDATA::CDBRow* skill, Item* caster, const char* params);

    // Row conditions: an operator ('=' equal, '!' different, any other
    // always holds), a column and a value; a group holds when all its tests
    // do, a set when one of its groups does.
    struct Cond
    {
        char op = 0;
        int32_t column = 0;
        int32_t value = 0;
    };
    using CondGroup = std::vector<Cond>;
    // One group per alternative text ("=3.1&&!5.0"); the groups now in out.
    static int ParseCondGroups(const std::vector<std::string>& alternatives, std::vector<CondGroup>& out);
    // Over the row whose column 0 is the key: 1 or 0.
    static int MatchCondGroup(const TBDATA::CDBTable* table, const CondGroup& group, int key);
    static int MatchCondGroups(const TBDATA::CDBTable* table, const std::vector<CondGroup>& groups, int key);

    // A role's live numbers.
    // The row of a table name (its first and sixth characters); null for a
    // name shorter than seven characters.
    static TBDATA::CDBRow* GetDbRow(ShareDt* dt, const char* table);
    // Change requests: 1 changed, else a negative code (see gamedata.cpp).
    static int AddData(DataChg& change, ShareDt& dt);
    static int AddDataAmbit(DataChg& change, ShareDt& dt);
    static int SetData(DataChg& change, ShareDt& dt);
    // The change amount, percentages worked out.
    static int32_t GetAddChg(DataChg& change, ShareDt& dt);
    // Appends one packed 8-byte field record; -1 for a name shorter than six.
    static int RowsToPack(xmem& out, const char* table, int column, int32_t value);
    // Applies packed records; their count, or -1 for a size that is not a
    // multiple of 8 or no rows.
    static int PackToRows(const char* data, size_t size, ShareDt* dt);
    static int32_t AddDataByName(TBDATA::CDBRow* row, const char* name, int32_t delta);
    static int32_t GetDataByName(TBDATA::CDBRow* row, const char* name);
    static int32_t SetDataByName(TBDATA::CDBRow* row, const char* name, int32_t value);
    // Element n of a ';' list column.
    static int32_t GetListDataByName(TBDATA::CDBRow* row, const char* name, int element);
    // Sends one column as "SetNetDBRow": mode 1 to the item's peer, 2 to its
    // group; 0, or -1 without an item or a ready row.
    static int SendTbData(ItemIo* connection, TBDATA::CDBRow* row, const char* name, int mode);
    // Key/digit arrays (key * 10 + digit per 32-bit value) in a byte column.
    static int32_t GetMDiff(TBDATA::CDBRow& row, int column, int key);
    static int SetMDiff(TBDATA::CDBRow& row, int column, int key, int32_t value);

    // A role's rows and its share records.
    // Opens the remaining rows of a role whose usersvp and rolesvp rows are
    // open; 1, or -1 when those are not ready.
    static int InitRoleBaseAtt(ShareDt& dt);
    static void SetRoleDefaults(ShareDt& dt);
    // Writers: 1, or 0 with nothing written when the record is not ready.
    static int GetOtherShare(ShareDt& dt, xmem& out);
    static int GetVlgShare(ShareDt& dt, xmem& out);
    static int GetVlgShareExt(ShareDt& dt, xmem& out);
    // Readers of records of `size` bytes. A record that does not fit is
    // refused (0, false, 0) and no row changes.
    static int SetShareDt(const char* record, size_t size, ShareDt& dt, TBDATA::CDBRow& posRow, uint8_t mapType);
    static bool SetShareVlg(const char* record, size_t size, ShareDt& dt, TBDATA::CDBRow& posRow);
    // The bytes the extension occupied.
    static int SetVlgShareExt(const char* record, size_t size, ShareDt& dt, TBDATA::CDBRow& posRow);
    // Places a role at an entrance of a map: 0, or -1 for a negative index
    // or role id.
    static int SetSvPosRote(int mapId, int entranceIndex, int roleId);

    // The script rules of a fight and of a role's life. They reach roles
    // (script objects) only through their game plugs (gameplugset.h), never
    // a table. The attack half (gameattdamage.cpp): the attacker's physical
    // and attribute damage and their kinds into its rolescp fields
    // act_damage, act_ty, att_damage and att_ty.
    static void Script_Account_Att_Damage(script::ScrivoObject* target, script::ScrivoObject* attacker);
    // The defence half (gamedefdamage.cpp): what one hit of the attacker
    // does to the defender, truncated toward zero. Guard kind 1 or 2: the
    // hit was taken on guard. AccountDefDamage takes the defender first.
    static int32_t Script_Account_Def_Damage(script::ScrivoObject* attacker, script::ScrivoObject* defender,
                                             int32_t guard);
    static double AccountDefDamage(script::ScrivoObject* defender, script::ScrivoObject* attacker, int32_t guard);
    // After a hit (gameroleevents.cpp): part counters, boss damage and the
    // defender's reactions. `unused` is not read.
    static void Script_Account_Hit_Result(int32_t damage, int32_t part, script::ScrivoObject* attacker,
                                          script::ScrivoObject* unused, script::ScrivoObject* defender);
    // The three timed steps (the step handlers of DispatchStepEvent): red
    // bar recovery, the draw-sword step, the energy drop; and energy refill.
    static void Script_OnInyLifeStep(script::ScrivoObject* role);
    static void Script_OndrawswordStep(script::ScrivoObject* role);
    static void Script_OnEnergyDropIny(script::ScrivoObject* role);
    static void Script_ResumeEnergy(script::ScrivoObject* role);
    // A role comes into the game: CFUN_OK for no role, else a long 0 (sent
    // to teaching) or 1.
    static script::CFUNRESULT Script_OnComeIn(Item* role);
    // A role changes map (destination kind 2-5 do more) or leaves one.
    static void Script_OnChgMap(script::ScrivoObject* role, int32_t kind);
    static int32_t Script_OnLeaveMap(script::ScrivoObject* role, int32_t kind);
};

// Effects by their effectdef id (k_g_clinet.mdb): the effect item of the
// row's source under the parent (see CGameStatic::CreateEffect), and its
// removal. A missing row is traced and gives null or false.
class Ceffect
{
public:
    // The position is accepted and not used: the effect places itself.
    static Item* MySetSrc(Item* parent, int effectId, int tag, float x, float y, float z);
    static bool MyDelSrc(Item* parent, int effectId, int tag);
};

// The value of a role named by "table.field" (a field of rolessvp without
// a dot): 0 without rows or row, 1 for a field the table lacks.
int32_t GetRoleValueByName(const char* name, ShareDt* dt);
