// The item records' readers: every field at a checked offset, little-endian.
#include "packrecords.h"

#include <cstring>
#include <type_traits>

namespace
{
template <class T> T readLE(const uint8_t* p)
{
    using U = std::make_unsigned_t<T>;
    // Assembled in the unsigned type so that no sign bit spreads while shifting; the final cast
    // restores the sign, so bytes FE FF read as int16_t give -2.
    U v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v = U(v | U(U(p[i]) << (8 * i)));
    return T(v);
}
} // namespace

bool InlayBlock::Read(const void* data, size_t length)
{
    if (!data || length < kSize)
        return false;
    std::memcpy(bytes.data(), data, kSize);
    return true;
}

int16_t InlayBlock::ValueA() const { return readLE<int16_t>(bytes.data()); }
int16_t InlayBlock::ValueB() const { return readLE<int16_t>(bytes.data() + 2); }
int16_t InlayBlock::ValueC() const { return readLE<int16_t>(bytes.data() + 4); }

int32_t InlayBlock::GemEntry(int slot) const
{
    // Slots are 8 bytes apart from offset 8, entry first and quality 4 bytes later; slot 5 starts
    // at 48 and ends with the block at 56. Other slots answer 0.
    return slot >= 0 && slot < kGemSlots ? readLE<int32_t>(bytes.data() + 8 + 8 * slot) : 0;
}

int8_t InlayBlock::GemQuality(int slot) const
{
    return slot >= 0 && slot < kGemSlots ? int8_t(bytes[size_t(12 + 8 * slot)]) : 0;
}

bool PackedItem::Read(const void* data, size_t length)
{
    if (!data || length < kSize)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    count = readLE<int16_t>(p);
    quality = readLE<int16_t>(p + 2);
    value = readLE<int64_t>(p + 4);
    // The 12 bytes of fields plus the 56 of the block make exactly kSize, so the check above also
    // covers this read.
    inlay.Read(p + 12, InlayBlock::kSize);
    return true;
}

bool MailAttachList::Read(const void* data, size_t length)
{
    // Cleared before the check, so a failed read leaves no attachments of an earlier mail.
    attachments.clear();
    if (!data || length < kHead)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    first = readLE<int32_t>(p);
    second = readLE<int32_t>(p + 4);
    // Rounds down: 900 bytes give 892 / 412 = 2 records, and the last 68 bytes are ignored.
    const size_t n = (length - kHead) / kRecord;
    attachments.resize(n);
    for (size_t k = 0; k < n; ++k)
    {
        const uint8_t* r = p + kHead + kRecord * k;
        Attachment& a = attachments[k];
        a.value = readLE<int64_t>(r);
        a.entryId = readLE<int32_t>(r + 8);
        a.item.Read(r + 12, kRecord - 12);
    }
    return true;
}

bool ShortcutBars::Read(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || length == 0 || p[0] == 0)
        return false;
    // cursor never passes length, which keeps the unsigned length - cursor from wrapping. bars
    // isn't cleared here, so a second read adds to or overwrites the slots already held.
    size_t cursor = 0;
    for (int read = 0; read < kMaxBars && cursor < length; ++read)
    {
        if (length - cursor < 8)
            return false;
        const int32_t bar = readLE<int32_t>(p + cursor);
        const int32_t n = readLE<int32_t>(p + cursor + 4);
        cursor += 8;
        if (cursor >= length || n == 0)
            return false;
        for (int32_t j = 0; j < n; ++j)
        {
            if (length - cursor < 12)
                return false;
            Slot& slot = bars[bar][readLE<int32_t>(p + cursor)];
            slot.value = readLE<int32_t>(p + cursor + 4);
            slot.kind = readLE<int32_t>(p + cursor + 8);
            cursor += 12;
            // The blob's end also ends the bar, even when n promised more slots; the read then
            // counts as complete.
            if (cursor == length)
                break;
        }
    }
    return true;
}

bool SaveBlockWellFormed(const char* bytes, size_t length)
{
    if (!bytes || length < 4 || length > size_t(INT32_MAX))
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    const int32_t count = readLE<int32_t>(p);
    if (count < 0)
        return false;
    // 64 bits wide because a count near INT32_MAX makes a table of about 8 GB, which would wrap in
    // 32 bits and pass the check.
    const uint64_t table = 4 + 4 * uint64_t(count);
    if (table > length)
        return false;
    uint64_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += readLE<uint32_t>(p + 4 + 4 * size_t(i));
    // Count 2 with sizes 3 and 5 has a 12-byte table and needs a length of exactly 20; count 0
    // needs exactly 4.
    return sum == length - table;
}
