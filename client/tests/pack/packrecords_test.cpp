// The item records: mail attachments and auction listings turned into the
// client's temporary PlayerItems rows, the gem text of an item, and the
// shortcut bars written into PlayerColumn rows; short and broken blobs.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "packtables.h"

namespace
{
using packtables::inlay;
using packtables::PackTree;
using packtables::packedItem;
using packtables::put;

// A mail list: head values, then attachments of 412 bytes.
std::string mailList(int32_t first, int32_t second, int attachments)
{
    // An 8-byte head of two values, then 412 bytes for each attachment: an 8-byte value, a 4-byte
    // entry and the packed item. For k = 50 the entry is 4050, the packed item starts with 51 and
    // 50 % 3 = 2, and its long value is 1000000000050.
    std::string out;
    put(out, first, 4);
    put(out, second, 4);
    for (int k = 0; k < attachments; ++k)
    {
        std::string record;
        put(record, 777, 8);
        put(record, 4000 + k, 4);
        record += packedItem(int16_t(k + 1), int16_t(k % 3), 1000000000000LL + k, inlay(0, 0, 0, {{5001, 2}}));
        // The filler is not zero, so a read beyond the packed item would not pass for an empty
        // field.
        record.resize(412, '\x5A');
        out += record;
    }
    return out;
}

class PackRecords : public PackTree
{
protected:
    void mail(int64_t id, const std::string& list) { row("PlayerMails", id).SetBinary(7, list.data(), int(list.size())); }
    void listing(int64_t id, int32_t entry, const std::string& item)
    {
        TBDATA::CDBRow& r = row("Auction", id);
        r.SetInt(3, entry);
        r.SetBinary(4, item.data(), int(item.size()));
    }
    // Opens the row by its key; IsReady() on the result tells whether there is one.
    TBDATA::CDBRow playerItem(int64_t key) { return TBDATA::CDBRow(packtables::kGoods, "PlayerItems", 0, &key, 0); }
};

TEST_F(PackRecords, MailAttachmentsBecomeTemporaryRowsKeyedFromOne)
{
    mail(1, mailList(0, 0, 51));
    // The second argument, 6, comes back below in column 8 of the rows made.
    const std::string text = pack->GetMailAttachInfo(1, 6);
    std::string expected = "0|0";
    for (int k = 1; k <= 51; ++k)
        expected += "|" + std::to_string(k);
    EXPECT_EQ(text, expected);

    TBDATA::CDBRow last = playerItem(51);
    ASSERT_TRUE(last.IsReady());
    EXPECT_EQ(last.GetInt(1), 4050);
    EXPECT_EQ(last.GetBigInt(2), 1);
    EXPECT_EQ(last.GetShort(3), 51);
    EXPECT_EQ(last.GetShort(5), 50 % 3);
    EXPECT_EQ(last.GetShort(8), 6);
    // Column 9 holds the attachment's place counted from zero, one less than its key here.
    EXPECT_EQ(last.GetShort(9), 50);
    EXPECT_EQ(last.GetBigInt(12), 1000000000050LL);
    EXPECT_EQ(last.GetShort(13), 1);
    uint16_t length = 0;
    const char* gems = last.GetBinary(10, &length);
    ASSERT_EQ(length, 56);
    EXPECT_EQ(std::string(gems, 56), inlay(0, 0, 0, {{5001, 2}}));
    EXPECT_EQ(pack->GetSlotItemData(51), "0,0,0,5001,2");
}

TEST_F(PackRecords, MailListsTooShortForAHeadOrARecordGiveLittle)
{
    struct Case
    {
        int64_t id;
        std::string list;
        const char* text;
    } cases[] = {
        {2, mailList(3, -4, 0), "3|-4"},
        {3, mailList(0, 0, 0).substr(0, 5), ""},
        // A tail shorter than a record is no attachment.
        {4, mailList(1, 2, 1) + std::string(411, '\x01'), "1|2|1"},
    };
    for (const Case& c : cases)
    {
        mail(c.id, c.list);
        EXPECT_EQ(pack->GetMailAttachInfo(c.id, 0), c.text) << c.id;
    }
    EXPECT_EQ(pack->GetMailAttachInfo(99, 0), "") << "no such mail";
    row("PlayerMails", int64_t(5));
    EXPECT_EQ(pack->GetMailAttachInfo(5, 0), "") << "a mail without a list";
}

TEST_F(PackRecords, AuctionListingsHandOutConsecutiveKeysUntilANegativeKeyResets)
{
    listing(11, 4100, packedItem(3, 1, 42, inlay(1, 2, 3)));
    // The item is cut to 60 bytes while the entry stays valid, so only the blob's length can make
    // this listing fail.
    listing(12, 4101, packedItem(3, 1, 42, inlay(1, 2, 3)).substr(0, 60));

    EXPECT_EQ(pack->GetAuctionInfo(11, ""), 1);
    // An empty and a null table name both read the "Auction" table. Reading the same listing again
    // makes another row under the next key.
    EXPECT_EQ(pack->GetAuctionInfo(11, nullptr), 2);
    TBDATA::CDBRow second = playerItem(2);
    ASSERT_TRUE(second.IsReady());
    EXPECT_EQ(second.GetInt(1), 4100);
    EXPECT_EQ(second.GetShort(3), 3);
    EXPECT_EQ(second.GetShort(5), 1);
    EXPECT_EQ(second.GetBigInt(12), 42);
    EXPECT_EQ(pack->GetSlotItemData(2), "2,1,3");

    // A listing too short for its packed item hands out no key.
    EXPECT_EQ(pack->GetAuctionInfo(12, "Auction"), -1);
    // The failed call has not moved the counter, so no key is lost.
    EXPECT_EQ(pack->tempSerial, 2);
    EXPECT_EQ(pack->GetAuctionInfo(13, ""), -1) << "no such listing";
    // The reset also returns -1, as a failure does; tempSerial going back to 0 is what tells them
    // apart.
    EXPECT_EQ(pack->GetAuctionInfo(-1, ""), -1);
    EXPECT_EQ(pack->tempSerial, 0);
    EXPECT_EQ(pack->GetAuctionInfo(11, ""), 1);
}

TEST_F(PackRecords, TheGemTextListsValuesThenEveryGem)
{
    item(3001, 500).SetBinary(10, inlay(1, 2, 0, {{5001, 3}}).data(), 56);
    item(3002, 500).SetBinary(10, inlay(1, 2, 0, {{5001, 3}}).data(), 40);
    item(3003, 500);
    // Gems whose first number is 0 or -5 are left out, while 5002 and 5003 stay with their second
    // numbers -2 and 0. The text gives the block's second value before its first, hence "7,-1,9".
    item(3004, 500).SetBinary(10, inlay(-1, 7, 9, {{0, 1}, {5002, -2}, {-5, 1}, {5003, 0}}).data(), 56);
    EXPECT_EQ(pack->GetSlotItemData(3001), "2,1,0,5001,3");
    EXPECT_EQ(pack->GetSlotItemData(3002), "0,0,0") << "a short block reads as zeros";
    EXPECT_EQ(pack->GetSlotItemData(3003), "") << "no block";
    EXPECT_EQ(pack->GetSlotItemData(3005), "") << "no row";
    EXPECT_EQ(pack->GetSlotItemData(3004), "7,-1,9,5002,-2,5003,0");
}

// A bar record: number, slots (index, value, kind).
std::string bar(int32_t number, std::vector<std::array<int32_t, 3>> slots, int32_t count = -1)
{
    std::string out;
    put(out, number, 4);
    // A count of zero or more is written as given, even if it disagrees with the slots that
    // follow; the default of -1 writes their real number.
    put(out, count < 0 ? int32_t(slots.size()) : count, 4);
    for (const auto& s : slots)
        for (int32_t v : s)
            put(out, v, 4);
    return out;
}

class PackShortcuts : public PackRecords
{
protected:
    void SetUp() override
    {
        PackRecords::SetUp();
        // The page procedure ResetShortcutMenu calls for a bar it has read; the numbers gather in
        // call order, as in "3,4,".
        windowA->lml("var finished = \"\";\nvoid ResetShortcutMenuFinish(b) { finished = finished + b + \",\"; }\n");
    }
    void blob(int32_t role, const std::string& bytes)
    {
        row("rolesvp", role, CGameStatic::kServerDb).SetBinary(40, bytes.data(), int(bytes.size()));
    }
    std::string finished() { return std::string(windowA->getVar("finished")->to_string().str()); }
    TBDATA::CDBRow column(int64_t number) { return TBDATA::CDBRow(packtables::kGoods, "PlayerColumn", 0, &number, 0); }
};

TEST_F(PackShortcuts, ABarWritesItsSlotsAndZerosIntoItsColumnRow)
{
    blob(7, bar(1, {{0, 11, 2}, {5, 55, -3}}));
    ASSERT_EQ(pack->ResetShortcutMenu(7), 0);
    TBDATA::CDBRow r = column(1);
    ASSERT_TRUE(r.IsReady());
    EXPECT_EQ(r.GetBigInt(1), 7);
    EXPECT_EQ(r.GetInt(2), 1);
    // Slot k keeps its kind in column 3 + 2k and its value in column 4 + 2k, so slot 5 uses
    // columns 13 and 14. Slots the blob doesn't name must read as zero.
    for (int k = 0; k < 8; ++k)
    {
        const int16_t kind = k == 0 ? 2 : k == 5 ? -3 : 0;
        const int32_t value = k == 0 ? 11 : k == 5 ? 55 : 0;
        EXPECT_EQ(r.GetShort(3 + 2 * k), kind) << k;
        EXPECT_EQ(r.GetInt(4 + 2 * k), value) << k;
    }
    EXPECT_EQ(finished(), "1,");
    EXPECT_EQ(pack->GetShortcutText(1), "1,2,0,11,2,5,55,-3");
    EXPECT_EQ(pack->GetShortcutText(2), "");
}

TEST_F(PackShortcuts, BrokenBlobsKeepTheBarsReadBeforeTheBreak)
{
    // Bar 4 takes 8 + 2 * 12 = 32 bytes. Cut to 28, its second slot lacks the kind and is dropped,
    // but the bar still finishes with one slot. Bar 6, cut to 6 bytes, has no whole count and
    // leaves nothing.
    struct Case
    {
        const char* what;
        std::string blob;
        std::string finished, text;
    } cases[] = {
        {"first bar with no slots", bar(1, {}, 0) + bar(2, {{1, 5, 5}}), "", ""},
        {"cut inside a slot", bar(3, {{0, 1, 1}}) + bar(4, {{1, 2, 2}, {2, 3, 3}}).substr(0, 28), "3,4,",
         "3,1,0,1,1,4,1,1,2,2"},
        {"cut inside a count", bar(5, {{7, 9, 9}}) + bar(6, {{0, 0, 0}}).substr(0, 6), "5,", "5,1,7,9,9"},
        {"bar number with a zero low byte", bar(256, {{0, 1, 1}}), "", ""},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases)
    {
        // Bars stay in memory from one read to the next, so without this a case would also show
        // the bars of the case before it.
        pack->shortcutBars.bars.clear();
        windowA->lml("finished = \"\";");
        blob(8, c.blob);
        // A broken or empty blob still returns 0.
        EXPECT_EQ(pack->ResetShortcutMenu(8), 0) << c.what;
        EXPECT_EQ(finished(), c.finished) << c.what;
        EXPECT_EQ(pack->GetShortcutText(), c.text) << c.what;
    }
    EXPECT_FALSE(column(1).IsReady()) << "a bar after an empty first bar is not read";
    EXPECT_TRUE(column(3).IsReady());
    EXPECT_FALSE(column(6).IsReady());
}

TEST_F(PackShortcuts, ANewReadReplacesItsBarsAndKeepsTheOthers)
{
    blob(7, bar(1, {{0, 11, 2}}) + bar(2, {{3, 4, 5}}));
    ASSERT_EQ(pack->ResetShortcutMenu(7), 0);
    // Bars are kept by number, not by role: role 9 replaces bar 2, and bar 1 stays as role 7 left
    // it. The kind 65539 is 65536 + 3, so it shows as 3.
    blob(9, bar(2, {{6, 7, 65539}}));
    ASSERT_EQ(pack->ResetShortcutMenu(9), 0);
    // The kind is shown as 16 bits.
    EXPECT_EQ(pack->GetShortcutText(), "1,1,0,11,2,2,1,6,7,3");
    EXPECT_EQ(pack->ResetShortcutMenu(12345), IPack::kPackFail) << "no role row";
}
} // namespace
