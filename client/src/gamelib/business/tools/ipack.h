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

    // Script interface
    // (the member table and the query methods the pages call; defined in the
    // ipackscript*.cpp files)
};
