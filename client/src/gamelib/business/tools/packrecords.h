#pragma once
// The binary records that item rows carry in their columns: the gem block of
// an item, a packed item (auction listings, mail attachments), a mail's
// attachment list and the role's shortcut bars. Stored bytes are outside
// input: every record is read field by field, little-endian, and no byte
// past the stored length is touched.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// The 56-byte gem block (PlayerItems column 10).
struct InlayBlock
{
    static constexpr size_t kSize = 56;
    static constexpr int kGemSlots = 6;

    std::array<uint8_t, kSize> bytes{};

    // Copies the first 56 bytes; false, and the block unchanged, when the
    // data is missing or shorter.
    bool Read(const void* data, size_t length);
    int16_t ValueA() const;
    int16_t ValueB() const;
    int16_t ValueC() const;
    int32_t GemEntry(int slot) const;
    int8_t GemQuality(int slot) const;
};

// The 68-byte packed item of a listing or an attachment.
struct PackedItem
{
    static constexpr size_t kSize = 68;

    int16_t count = 0;
    int16_t quality = 0;
    int64_t value = 0;
    InlayBlock inlay;

    // False, and the record unchanged, when fewer than 68 bytes are given.
    bool Read(const void* data, size_t length);
};

// A mail's attachments (PlayerMails column 7): an 8-byte head, then records
// of 412 bytes.
struct MailAttachList
{
    static constexpr size_t kHead = 8;
    static constexpr size_t kRecord = 412;

    struct Attachment
    {
        int64_t value = 0;
        int32_t entryId = 0;
        PackedItem item;
    };

    int32_t first = 0;
    int32_t second = 0;
    std::vector<Attachment> attachments;

    // False when the head does not fit; a tail shorter than a record is not
    // an attachment.
    bool Read(const void* data, size_t length);
};

// The role's shortcut bars: bar number -> slot index -> slot.
struct ShortcutBars
{
    static constexpr int kMaxBars = 500;

    struct Slot
    {
        int32_t value = 0;
        int32_t kind = 0;
    };

    std::map<int32_t, std::map<int32_t, Slot>> bars;

    // Reads bar records from the blob's first byte to its end; false when
    // the blob is missing, starts with a zero byte, or breaks off (the bars
    // read before the break stay).
    bool Read(const void* data, size_t length);
};

// Whether bytes hold a whole packed block of rows (a save file): a row
// count from 0 up, its size table inside the bytes, and row sizes adding up
// to exactly the bytes after the table.
bool SaveBlockWellFormed(const char* bytes, size_t length);
