// IPack: the data record of an inspected item, its attribute sums, the
// equipped rows, the server clock, the bindings and the save files.
#include "ipack.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "ixprobe.h"
#include "qfxdiskname.h"
#include "qfxformat.h"
#include "xmem.h"

namespace
{
// Rows are opened by key, kept together in a record and folded into one attribute sum. A record's
// Init opens the rows and GetItemProp reads them, so Init must run first. InitItemInfoList runs
// that pair for the inspected item, then for the first equipped item of the same slot type, which
// it looks for in the table InitEquipList selected. Saving and loading move rows between a
// database and a file as one packed block. The clock pairs a server time with the local time it
// was set, and the bindings map a key to object names that a pack change looks up through script.
constexpr char kGoods[] = "k_g_goods.mdb";

// An integer column of whatever integer width the table gives it; 0 for a
// row that is not ready or a column that holds no integer.
int64_t intField(const xref<TBDATA::CDBRow>& row, int column)
{
    if (!row || !row->IsReady())
        return 0;
    switch (row->GetFieldType(column))
    {
    case DBTYPE_BIGINT:
        return row->GetBigInt(column);
    case DBTYPE_SMALLINT:
        return row->GetShort(column);
    case DBTYPE_UNSIGNEDTINYINT:
        return row->GetByte(column);
    case DBTYPE_BOOLEAN:
        return row->GetBOOL(column) ? 1 : 0;
    default:
        return row->GetInt(column);
    }
}

bool isReady(const xref<TBDATA::CDBRow>& row) { return row && row->IsReady(); }

// The key goes in by address without its width, so the caller must point at a variable as wide as
// the key column: serials are 64-bit here, entry ids 32-bit.
xref<TBDATA::CDBRow> openRow(const char* table, const void* key)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kGoods, table, 0, key, 0));
}

// The numbers of a comma list ("3,7,12").
bool listHolds(const char* text, int64_t value)
{
    if (!text)
        return false;
    const char* p = text;
    while (*p)
    {
        // Skipping runs of commas keeps an empty piece from being parsed as 0: ",,7" yields only
        // 7.
        while (*p == ',')
            ++p;
        if (!*p)
            break;
        const char* end = std::strchr(p, ',');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        // The buffer starts zeroed and takes at most 31 characters, so the piece stays terminated
        // however long it is.
        char piece[32] = {};
        std::memcpy(piece, p, n < sizeof piece - 1 ? n : sizeof piece - 1);
        if (std::strtoll(piece, nullptr, 10) == value)
            return true;
        p += n;
    }
    return false;
}

// A database name names a file in the current folder and nothing else.
bool plainName(const char* name)
{
    return name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

// A table name stands alone in its select: letters, digits, '_' and
// double-byte characters only, so it cannot add conditions of its own.
bool tableName(const char* name)
{
    for (const char* p = name; *p; ++p)
    {
        // Without the unsigned cast, double-byte characters could compare as negative and fail the
        // 0x80 test; the | 0x20 below folds capitals onto small letters.
        const auto c = static_cast<unsigned char>(*p);
        if (!(c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')))
            return false;
    }
    return true;
}

} // namespace

// Both times start equal, so GetServerNow gives the local clock until SetPackTime is called.
// serverTime must stay declared before localTimeAtSync, which is initialised from it.
IPack::IPack() : serverTime(int64_t(std::time(nullptr))), localTimeAtSync(serverTime) {}

IPack::~IPack() = default;

void IPack::OnCreated() { Item::OnCreated(); }

void IPack::_tagItemDataRow::Reset()
{
    playerItemRow = itemRow = itemExtendRow = itemLimitRow = itemQualityRow = itemPackageRow = {};
    tableRows.clear();
    props.Reset();
    ready = false;
}

void IPack::_tagItemDataRow::Init(int64_t serial, int32_t entry, int32_t quality, bool merge)
{
    // A record is reused from item to item, so the old rows and sums go first; otherwise a row not
    // opened this time would remain from the last item.
    Reset();
    props.mergeParts = merge;
    if (serial > 0)
    {
        playerItemRow = openRow("PlayerItems", &serial);
        if (isReady(playerItemRow))
        {
            // The pack row's entry overrides the argument, while its quality is taken only if the
            // caller passed a negative one. If the row is not ready, both arguments stand as
            // given.
            entry = playerItemRow->GetInt(1);
            if (quality < 0)
                quality = int32_t(intField(playerItemRow, 5));
        }
        tableRows["PlayerItems"] = playerItemRow;
    }
    itemRow = openRow("Items", &entry);
    itemExtendRow = openRow("ItemExtend", &entry);
    itemLimitRow = openRow("ItemLimit", &entry);
    if (isReady(itemRow))
    {
        const int32_t package = int32_t(intField(itemRow, 50));
        if (package > 0)
        {
            itemPackageRow = openRow("ItemPackage", &package);
            tableRows["ItemPackage"] = itemPackageRow;
        }
    }
    tableRows["Items"] = itemRow;
    tableRows["ItemExtend"] = itemExtendRow;
    tableRows["ItemLimit"] = itemLimitRow;
    // A quality of 0 or below opens no quality row, which makes GetItemProp use the ItemExtend row
    // instead.
    if (quality > 0)
    {
        TBDATA::CDBTable select;
        select.Select(kGoods,
                      _qfxFormatStringA("SELECT * FROM ItemQuality WHERE EntryId=%d AND Quality=%d", entry, quality)
                          .c_str());
        xref<TBDATA::CDBRow> first = select.IsReady() && select.GetRowCount() > 0 ? select.GetRow(0) : nullptr;
        if (isReady(first))
        {
            // The key column may be of either width.
            const int64_t wide = intField(first, 0);
            const int32_t narrow = int32_t(wide);
            const void* key = first->GetFieldType(0) == DBTYPE_BIGINT ? static_cast<const void*>(&wide)
                                                                      : static_cast<const void*>(&narrow);
            itemQualityRow = openRow("ItemQuality", key);
            tableRows["ItemQuality"] = itemQualityRow;
        }
    }
    // Set whichever rows were found: it says that Init ran through, not that the item exists, so
    // readers still test each row.
    ready = true;
}

// Adds to whatever sum already holds, so gems and the item itself gather in one total; the caller
// supplies a freshly reset sum. The result is 0 in every case.
int IPack::GetItemProp(ItemPropSum& sum, const _tagItemDataRow& record, bool bothFlag, bool extraFlag)
{
    if (isReady(record.playerItemRow))
    {
        uint16_t length = 0;
        const char* bytes = record.playerItemRow->GetBinary(10, &length);
        if (bytes && length > 0)
        {
            InlayBlock block;
            block.Read(bytes, length);
            // This is the slot type of the item that carries the gems, not of a gem. With slot
            // type 7 and an InlayItem list of "3,7,12", the gem counts as favoured and its pairs
            // are added with extraFlag set.
            const int64_t slotType = intField(record.itemRow, 12);
            for (int slot = 0; slot < InlayBlock::kGemSlots; ++slot)
            {
                const int32_t gem = block.GemEntry(slot);
                if (gem <= 0)
                    continue;
                // A gem has no pack row, so its own sums stop here.
                _tagItemDataRow gemRecord;
                gemRecord.Init(-1, gem, block.GemQuality(slot), true);
                xref<TBDATA::CDBRow> inlay = openRow("InlayItem", &gem);
                const bool favoured = isReady(inlay) && listHolds(inlay->GetString(6), slotType);
                GetItemProp(sum, gemRecord, true, favoured);
            }
        }
    }
    if (isReady(record.itemQualityRow))
    {
        AddAttrPairs(sum, record.itemQualityRow->GetString(3), bothFlag, extraFlag);
        AddSkillPairs(sum, record.itemQualityRow->GetString(4), bothFlag, extraFlag);
    }
    // The test is for a quality row being held, not ready: once one was opened, the extend row's
    // pairs are left out, so an item never counts both.
    if (!record.itemQualityRow && isReady(record.itemExtendRow))
    {
        AddAttrPairs(sum, record.itemExtendRow->GetString(3), bothFlag, extraFlag);
        AddSkillPairs(sum, record.itemExtendRow->GetString(4), bothFlag, extraFlag);
    }
    return 0;
}

void IPack::AddAttrPairs(ItemPropSum& sum, const char* text, bool bothFlag, bool extraFlag)
{
    sum.AddAttrPairs(text, bothFlag, extraFlag);
}

void IPack::AddSkillPairs(ItemPropSum& sum, const char* text, bool bothFlag, bool extraFlag)
{
    sum.AddSkillPairs(text, bothFlag, extraFlag);
}

int IPack::InitEquipList(int64_t role)
{
    // A role of 0 or below leaves the held table alone, and the same role is not selected twice. A
    // table that is not ready fails this test, so the next call selects again.
    if (role <= 0 || (role == equipOwner && equipTable && equipTable->IsReady()))
        return 1;
    equipTable = xref<TBDATA::CDBTable>(new TBDATA::CDBTable());
    equipTable->Select(
        kGoods, _qfxFormatStringA("SELECT * FROM PlayerItems WHERE ownerId=%I64d AND state=1 AND equippos>0", role)
                    .c_str());
    equipOwner = role;
    return 1;
}

// The role is not used here: equipped rows come from equipTable, so InitEquipList has to run
// first. Without a ready table the compared item stays empty and only the inspected one is filled.
int IPack::InitItemInfoList(int64_t, int64_t serial, int32_t entry, int32_t quality, bool extraFlag, bool merge)
{
    itemInfo.Init(serial, entry, quality, merge);
    compareInfo.Reset();
    if (itemInfo.ready)
        GetItemProp(itemInfo.props, itemInfo, false, extraFlag);
    if (!equipTable || !equipTable->IsReady())
        return 0;
    const int64_t slotType = intField(itemInfo.itemRow, 12);
    const int rows = equipTable->GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> equipped = equipTable->GetRow(i);
        if (!isReady(equipped))
            continue;
        const int32_t equippedEntry = equipped->GetInt(1);
        xref<TBDATA::CDBRow> items = openRow("Items", &equippedEntry);
        if (!isReady(items) || intField(items, 12) != slotType)
            continue;
        compareInfo.Init(equipped->GetBigInt(0), equippedEntry, int32_t(intField(equipped, 5)), true);
        if (compareInfo.ready)
            GetItemProp(compareInfo.props, compareInfo, false, false);
        // Only the first equipped row of the slot type is compared, even if several match.
        break;
    }
    return 0;
}

std::string IPack::SaveFileName(int64_t role, const char* database)
{
    // Role 42 with "k_g_goods.mdb" gives "_42_k_g_goods.mdb.sav"; saving and loading both build
    // the name here, so they meet at the same file.
    return _qfxFormatStringA("_%I64d_%s.sav", role, database ? database : "");
}

int IPack::SaveTableToFile(int64_t role, const char* database, const char* table, const char* select)
{
    // A table name wins over a select text when both are given.
    const bool byTable = table && *table;
    if (!plainName(database) || (byTable && !tableName(table)))
        return kPackFail;
    FILE* file = qfx::disk::FOpen(SaveFileName(role, database).c_str(), "w+b");
    if (!file)
        return kPackFail;
    TBDATA::CDBTable rows;
    if (byTable)
        rows.Select(database, _qfxFormatStringA("SELECT * FROM %s", table).c_str());
    else if (select && *select)
        rows.Select(database, select);
    if (!rows.IsReady() || rows.GetRowCount() < 1)
    {
        std::fclose(file);
        return kPackFail;
    }
    std::vector<xref<TBDATA::CDBRow>> refs;
    const int count = rows.GetRowCount();
    refs.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        if (xref<TBDATA::CDBRow> row = rows.GetRow(i))
            refs.push_back(row);
    xmem block(__FILE__, __LINE__, "IPack::SaveTableToFile", 1024, 1024);
    ItemIo::GetSomeDbRowBuf(block, refs.data(), int(refs.size()), nullptr, 0, database, byTable ? table : nullptr);
    const size_t size = block.size();
    const bool written = size == 0 || std::fwrite(block.getBuf(), 1, size, file) == size;
    // Closing flushes buffered bytes and can itself fail, so its result counts too. It is kept
    // apart from the write test so that the file is closed even after a short write.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? 0 : kPackFail;
}

int IPack::LoadFileToTable(int64_t role, const char* database)
{
    if (!plainName(database))
        return kPackFail;
    FILE* file = qfx::disk::FOpen(SaveFileName(role, database).c_str(), "rb");
    if (!file)
        return kPackFail;
    std::vector<char> bytes;
    char piece[260];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, file)) > 0)
        bytes.insert(bytes.end(), piece, piece + n);
    // The error flag has to be read before fclose, after which the stream is gone; it tells a read
    // error from the plain end of the file.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || !SaveBlockWellFormed(bytes.data(), bytes.size()))
    {
        ixprobe::getInstance()->trace("IPack LoadFileToTable: %s is not a save file\n",
                                      SaveFileName(role, database).c_str());
        return kPackFail;
    }
    // Four zero bytes at the start mean there is nothing to store, and the load still answers 0.
    // Indexing them relies on the check above having refused shorter input.
    if (bytes[0] || bytes[1] || bytes[2] || bytes[3])
        TBDATA::SetRowsByDataBuf(bytes.data(), int32_t(bytes.size()));
    return 0;
}

// The leading :: picks the free function; without it this member would call itself.
bool IPack::SaveBlockWellFormed(const char* bytes, size_t length) { return ::SaveBlockWellFormed(bytes, length); }

void IPack::SetPackTime(int64_t serverNow)
{
    serverTime = serverNow;
    localTimeAtSync = int64_t(std::time(nullptr));
    ixprobe::getInstance()->trace("A# Server Pack Time :%I64d\n", serverNow);
}

int64_t IPack::GetServerNow() const
{
    // Adds the local seconds passed since the last sync to the server time: 5000 set at local 4700
    // and asked at local 4760 gives 5060. The unsigned steps wrap instead of overflowing.
    return int64_t(uint64_t(std::time(nullptr)) - uint64_t(localTimeAtSync) + uint64_t(serverTime));
}

void IPack::RegisterBindingArticle(const std::string& name, int key)
{
    std::list<std::string>& names = bindings[key];
    // A name is held once per key, so an object that registers again is still notified once, in
    // the order of first registration.
    for (const std::string& held : names)
        if (held == name)
            return;
    names.push_back(name);
}

script::CFUNRESULT IPack::OnPackDataChange(const script::Argument& args)
{
    script::ScriptObject* first = args[0];
    if (!first)
        return script::CFUN_OK;
    auto found = bindings.find(int(first->to_long()));
    if (found == bindings.end())
        return script::CFUN_OK;
    // The bound objects' scripts may register or notify again: walk a copy
    // and drop the lost names from the live list afterwards.
    const std::list<std::string> names = found->second;
    std::vector<std::string> lost;
    for (const std::string& name : names)
    {
        script::CFUNRESULT r = scriptprc("FindBindObj", script::ARGS(name.c_str()));
        script::ScrivoObject* bound = nullptr;
        // Holds a reference to the found object while the raw pointer bound is in use, through the
        // script call below.
        VREF object;
        if (r.IsCall() && !r.isError() && r.hasValue())
        {
            object = r.value()->exuviate();
            if (!object)
                object = r.value();
            bound = dynamic_cast<script::ScrivoObject*>(object.get());
        }
        if (!bound)
        {
            lost.push_back(name);
            continue;
        }
        bound->scriptprc("OnPackDataChange", args);
    }
    // Looked up afresh because the scripts just run may have changed the bindings; removing a name
    // that is already gone does nothing.
    auto live = bindings.find(int(first->to_long()));
    if (live != bindings.end())
        for (const std::string& name : lost)
            live->second.remove(name);
    return script::CFUN_OK;
}
