// IPack: mail attachments and auction listings as temporary PlayerItems
// rows, gem texts, and the shortcut bars written into PlayerColumn rows.
// The blobs are read by the record readers, which never pass the stored
// length.
#include "ipack.h"
#include "qfxformat.h"
#include "window.h"

namespace
{
constexpr char kGoods[] = "k_g_goods.mdb";
constexpr char kServer[] = "k_g_server.mdb";

// The client's own PlayerItems row under key, made when absent.
xref<TBDATA::CDBRow> temporaryRow(int64_t key)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kGoods, "PlayerItems", 0, &key, 1));
}

// Copies a packed item into a temporary row: count, quality, gems, value,
// and the two markers of a client-made row.
void fillTemporary(TBDATA::CDBRow& row, int32_t entry, const PackedItem& item)
{
    row.SetBigInt(2, 1);
    row.SetInt(1, entry);
    row.SetShort(3, item.count);
    row.SetShort(5, item.quality);
    row.SetBinary(10, item.inlay.bytes.data(), int32_t(item.inlay.bytes.size()));
    row.SetBigInt(12, item.value);
    row.SetShort(13, 1);
}

std::string barText(int32_t bar, const std::map<int32_t, ShortcutBars::Slot>& slots)
{
    std::string text = _qfxFormatStringA("%d,%d", bar, int(slots.size()));
    for (const auto& [index, slot] : slots)
        text += _qfxFormatStringA(",%d,%d,%d", index, slot.value, int(int16_t(slot.kind)));
    return text;
}
} // namespace

std::string IPack::GetMailAttachInfo(int64_t mailId, int32_t packValue)
{
    TBDATA::CDBRow mail(kGoods, "PlayerMails", 0, &mailId, 0);
    if (!mail.IsReady())
        return {};
    uint16_t length = 0;
    const char* bytes = mail.GetBinary(7, &length);
    MailAttachList list;
    // A list too short for its head reads as no mail list at all.
    if (!bytes || length == 0 || !list.Read(bytes, length))
        return {};
    std::string text = _qfxFormatStringA("%d|%d", list.first, list.second);
    int64_t key = 1;
    int16_t position = 0;
    for (const MailAttachList::Attachment& a : list.attachments)
    {
        xref<TBDATA::CDBRow> row = temporaryRow(key);
        if (row->IsReady())
        {
            fillTemporary(*row, a.entryId, a.item);
            row->SetShort(8, int16_t(packValue));
            row->SetShort(9, position++);
            text += _qfxFormatStringA("|%I64d", key);
            madeItemRows[key] = row;
        }
        ++key;
    }
    return text;
}

int64_t IPack::GetAuctionInfo(int64_t listingKey, const char* table)
{
    if (listingKey < 0)
        tempSerial = 0;
    const char* name = table && *table ? table : "Auction";
    TBDATA::CDBRow listing(kGoods, name, 0, &listingKey, 0);
    if (!listing.IsReady())
        return -1;
    uint16_t length = 0;
    const char* bytes = listing.GetBinary(4, &length);
    PackedItem item;
    // A listing too short for its packed item hands out no key.
    if (!bytes || length == 0 || !item.Read(bytes, length))
        return -1;
    ++tempSerial;
    xref<TBDATA::CDBRow> row = temporaryRow(tempSerial);
    if (row->IsReady())
    {
        fillTemporary(*row, listing.GetInt(3), item);
        madeItemRows[tempSerial] = row;
    }
    return tempSerial;
}

std::string IPack::GetSlotItemData(int64_t serial)
{
    TBDATA::CDBRow row(kGoods, "PlayerItems", 0, &serial, 0);
    if (!row.IsReady())
        return {};
    uint16_t length = 0;
    const char* bytes = row.GetBinary(10, &length);
    if (!bytes || length == 0)
        return {};
    InlayBlock block;
    block.Read(bytes, length);
    std::string text = _qfxFormatStringA("%d,%d,%d", block.ValueB(), block.ValueA(), block.ValueC());
    for (int slot = 0; slot < InlayBlock::kGemSlots; ++slot)
        if (block.GemEntry(slot) > 0)
            text += _qfxFormatStringA(",%d,%d", block.GemEntry(slot), int(block.GemQuality(slot)));
    return text;
}

int IPack::ResetShortcutMenu(int64_t role)
{
    TBDATA::CDBRow svp(kServer, "rolesvp", 0, &role, 0);
    if (!svp.IsReady())
        return kPackFail;
    uint16_t length = 0;
    const char* bytes = svp.GetBinary(40, &length);
    ShortcutBars read;
    // A blob that breaks off keeps the bars before the break.
    read.Read(bytes, length);
    for (const auto& [bar, slots] : read.bars)
    {
        const int64_t key = bar;
        xref<TBDATA::CDBRow> held(new TBDATA::CDBRow(kGoods, "PlayerColumn", 0, &key, 1));
        TBDATA::CDBRow& column = *held;
        if (column.IsReady())
        {
            madeColumnRows[bar] = held;
            column.SetBigInt(1, role);
            column.SetInt(2, bar);
            for (int k = 0; k < 8; ++k)
            {
                auto slot = slots.find(k);
                const bool held = slot != slots.end();
                column.SetShort(3 + 2 * k, held ? int16_t(slot->second.kind) : int16_t(0));
                column.SetInt(4 + 2 * k, held ? slot->second.value : 0);
            }
            column.Update();
        }
        if (Window* window = getWindow())
            window->scriptprc("ResetShortcutMenuFinish", script::ARGS(long(bar)));
    }
    for (auto& [bar, slots] : read.bars)
        shortcutBars.bars[bar] = std::move(slots);
    return 0;
}

std::string IPack::GetShortcutText(int32_t bar) const
{
    auto found = shortcutBars.bars.find(bar);
    if (found == shortcutBars.bars.end() || found->second.empty())
        return {};
    return barText(bar, found->second);
}

std::string IPack::GetShortcutText() const
{
    std::string text;
    for (const auto& [bar, slots] : shortcutBars.bars)
    {
        if (slots.empty())
            continue;
        if (!text.empty())
            text += ",";
        text += barText(bar, slots);
    }
    return text;
}
