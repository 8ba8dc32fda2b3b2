// The item package's four blob readers on the same arbitrary bytes: gem
// block, packed item, mail attachment list and shortcut bars. Each reads
// only within the bytes (the sanitizers see the rest); a list's count
// follows from its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gamelib/business/tools/packrecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so a read past the end is one past the allocation.
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t* bytes = copy.empty() ? nullptr : copy.data();

    InlayBlock block;
    if (block.Read(bytes, size) != (size >= InlayBlock::kSize))
        std::abort();
    // Slots outside the six read as empty.
    if (block.GemEntry(-1) != 0 || block.GemEntry(InlayBlock::kGemSlots) != 0)
        std::abort();
    for (int slot = 0; slot < InlayBlock::kGemSlots; ++slot)
        if (size >= InlayBlock::kSize && block.GemQuality(slot) != int8_t(bytes[12 + 8 * slot]))
            std::abort();

    PackedItem item;
    if (item.Read(bytes, size) != (size >= PackedItem::kSize))
        std::abort();

    MailAttachList mail;
    const bool head = mail.Read(bytes, size);
    if (head != (size >= MailAttachList::kHead))
        std::abort();
    if (head && mail.attachments.size() != (size - MailAttachList::kHead) / MailAttachList::kRecord)
        std::abort();

    ShortcutBars bars;
    bars.Read(bytes, size);
    if (bars.bars.size() > size_t(ShortcutBars::kMaxBars))
        std::abort();
    size_t slots = 0;
    for (const auto& [bar, held] : bars.bars)
        slots += held.size();
    if (slots * 12 > size)
        std::abort();
    return 0;
}
