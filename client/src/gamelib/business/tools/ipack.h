#pragma once
// IPack ("IPack"): the role's item package as the pages see it. It keeps no
// authoritative state: items are PlayerItems rows of k_g_goods.mdb filled
// from the server, read on demand together with the definition tables; the
// object caches the equipped rows, the inspected and compared item with
// their attribute sums, the weapon's ammunition, the server clock, the
// shortcut bars and the page objects bound to pack changes.
//
// Failures answer 0x80004005 (kPackFail); missing or unready rows are
// skipped silently. Main thread only, as every script object.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "item.h"
#include "itempropsum.h"
#include "packrecords.h"
#include "packtrim.h"
#include "scrivomembers.h"
#include "tbdata.h"

class IPack : public Item
{
    LUMO_SCRIPT_CLASS(IPack, "IPack", Item, Item)
    SCRIVO_MEMBER_TABLE(IPack, Item)

public:
    static constexpr int32_t kPackFail = int32_t(0x80004005u);

    // One item's rows by table and its sums.
    struct _tagItemDataRow
    {
        xref<TBDATA::CDBRow> playerItemRow;
        xref<TBDATA::CDBRow> itemRow;
        xref<TBDATA::CDBRow> itemExtendRow;
        xref<TBDATA::CDBRow> itemLimitRow;
        xref<TBDATA::CDBRow> itemQualityRow;
        xref<TBDATA::CDBRow> itemPackageRow;
        std::map<std::string, xref<TBDATA::CDBRow>> tableRows;
        ItemPropSum props;
        bool ready = false;

        void Reset();
        // Loads the rows of the item: by serial (-1 for none) from
        // PlayerItems, else by entry id; a quality below 0 takes the pack
        // row's.
        void Init(int64_t serial, int32_t entry, int32_t quality, bool merge);
    };

    IPack();
    ~IPack() override;
    void OnCreated() override;

    // Attribute sums.
    static int GetItemProp(ItemPropSum& sum, const _tagItemDataRow& record, bool bothFlag, bool extraFlag);
    static void AddAttrPairs(ItemPropSum& sum, const char* text, bool bothFlag, bool extraFlag);
    static void AddSkillPairs(ItemPropSum& sum, const char* text, bool bothFlag, bool extraFlag);

    // Equipped rows, inspected and compared item.
    int InitEquipList(int64_t role);
    int InitItemInfoList(int64_t role, int64_t serial, int32_t entry, int32_t quality, bool extraFlag, bool merge);

    // Save files "_<role>_<database>.sav" in the current folder: 0 or
    // kPackFail.
    static std::string SaveFileName(int64_t role, const char* database);
    int SaveTableToFile(int64_t role, const char* database, const char* table, const char* select);
    int LoadFileToTable(int64_t role, const char* database);
    // A packed block of rows that is whole: a count from 0 up, its size
    // table inside the bytes and row sizes adding up to the rest.
    static bool SaveBlockWellFormed(const char* bytes, size_t length);

    // Server clock.
    void SetPackTime(int64_t serverNow);
    int64_t GetServerNow() const;

    // Bindings of page objects to pack changes.
    void RegisterBindingArticle(const std::string& name, int key);
    script::CFUNRESULT OnPackDataChange(const script::Argument& args);

    // Mail attachments, auction listings and gems as texts and temporary
    // PlayerItems rows; the shortcut bars.
    std::string GetMailAttachInfo(int64_t mailId, int32_t packValue);
    int64_t GetAuctionInfo(int64_t listingKey, const char* table);
    std::string GetSlotItemData(int64_t serial);
    int ResetShortcutMenu(int64_t role);
    std::string GetShortcutText(int32_t bar) const;
    std::string GetShortcutText() const;

    // Pack tidying: one merge-and-move plan sent to the server.
    int TrimPackItem(int64_t role, int32_t packId);
    // The plan alone: 0 with the steps in work, or kPackFail when the pack
    // is empty, unreadable or already tidy.
    static int PlanTrimPackItem(int64_t role, int32_t packId, PackTrimWork& work);
    static void MergeStacks(PackTrimWork& work);
    static void CompactPositions(PackTrimWork& work);

    // Fields.
    int64_t serverTime;
    int64_t localTimeAtSync;
    int64_t equipOwner = 0;
    xref<TBDATA::CDBTable> equipTable;
    xref<TBDATA::CDBRow> weaponRow;
    xref<TBDATA::CDBRow> weaponExtendRow;
    std::map<int, int> weaponAmmo;
    _tagItemDataRow itemInfo;
    _tagItemDataRow compareInfo;
    int64_t tempSerial = 0;
    ShortcutBars shortcutBars;
    std::map<int, std::list<std::string>> bindings;
    // The rows the package makes (temporary item rows by key, bar rows by
    // bar number), held so that a table in ordinary memory keeps them while
    // the pages show them; a later row under the same key replaces its entry.
    std::map<int64_t, xref<TBDATA::CDBRow>> madeItemRows;
    std::map<int32_t, xref<TBDATA::CDBRow>> madeColumnRows;

    // Script interface
    // (the member table in ipackscript.cpp; the queries below in
    // ipackmembers.cpp)
    // The serial of the equipped item whose slot type is the entry's; -1 for
    // none or an unknown entry.
    int64_t GetEquipedItemId(int32_t entry);
    // Equipped items of the set; -1 for an unknown set.
    int GetEquipPackageCount(int32_t packageId);
    // The "id,value" pairs a set grants at that many pieces and not at one
    // piece fewer.
    std::string GetItemPackageSkill(int32_t packageId, int32_t pieces);
    // The serial of the equipped row of the entry among equipTable's (it
    // becomes weaponRow); -1 before InitEquipList, kPackFail sign-extended
    // when none.
    int64_t IsEquipedItem(int32_t entry);
    // Makes the equipped item of the entry the current weapon with its
    // ammunition; 0 or kPackFail.
    int GetEquipWeapon(int32_t entry);
    // Ammunition type → maximum from the ";" lists of an ItemExtend row.
    static int ParseAmmoLimits(const char* types, const char* maxima, std::map<int, int>& limits);
    // Ammunition of a weapon entry (below 1: the current weapon).
    int GetWeaponAmmoEntryList(int32_t weapon, std::vector<int>& out);
    int GetAmmoTypeEntryList(int32_t type, std::vector<int>& out);
    int GetWeaponAmmoTypeStr(int32_t weapon, std::string& out);
    int GetWeaponAmmoMaxNum(int32_t weapon, int32_t type);
    int GetAmmoTypeByAmmoEntryId(int32_t entry);
    int GetAmmoMaxNumByAmmoEntryId(int32_t entry);
    // Hash codes the server compares; kPackFail when nothing can be read.
    int32_t GetTableHascord(const char* database, const char* table);
    int32_t GetPackHascord(int64_t role, int32_t packId);
    // The select text of the role's pack items whose name holds the text;
    // empty when none does.
    std::string GetPackSearchSQL(std::string_view namePart, int64_t role, int32_t packId);
    // Display setting 0 or 1 of the role's settings byte: 1 or 0, -1 without
    // the row. Setting it answers 0 when the byte stays, 1 when the change
    // went to the server ("_SetDisCfg"), -1 without the row.
    static int GetDisplayConfig(int32_t role, int index);
    static int SetDisplayConfig(int32_t role, int index, bool on);
    // "UseGoods" to the server, counted in the flow statistics either way.
    static void UseGoods(int32_t value);
    // A message through the player character's parent; false without one.
    static bool SendPackMessage(const char* name, const void* data, int length);
    script::Ret ItemDataMember(script::MemberArgs& args);

private:
    // The ammunition map of a weapon entry (below 1: the current weapon's).
    int WeaponAmmo(int32_t weapon, std::map<int, int>& scratch, const std::map<int, int>*& limits);
};
