// The fixed records of the player's server messages and the pair list text:
// a record is read only whole and with its texts ending inside their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/user/selfrecords.h"

namespace
{
// Neither helper checks the end of the string, so the field must lie inside the record, which is
// made at full size first.
void putInt(std::string& out, size_t at, int32_t v)
{
    std::memcpy(&out[at], &v, 4);
}
void putText(std::string& out, size_t at, const std::string& text)
{
    std::memcpy(&out[at], text.data(), text.size());
}

std::string comeInRoom(const std::string& target)
{
    std::string r(ComeInRoomRecord::kSize, '\0');
    putInt(r, 0, 99);
    putText(r, 4, target);
    putInt(r, 68, 17);
    // Bytes above 127 show whether the address is read as unsigned: signed ones would print -56
    // for 200 and -1 for 255.
    r[72] = char(10), r[73] = char(200), r[74] = char(3), r[75] = char(255);
    putInt(r, 76, 7001);
    r[80] = char(4);
    // A filler byte next to the map type: read as more than one byte, the 4 would come out as
    // something else.
    r[81] = char(0xEE);
    putInt(r, 84, 31);
    putInt(r, 88, 32);
    return r;
}

std::string aidConfirm(const std::string& nickname, const std::string& weapon)
{
    std::string r(AidConfirmRecord::kSize, '\0');
    putInt(r, 0, 5);
    putInt(r, 4, 2);
    putInt(r, 8, 3);
    putInt(r, 12, 40);
    // Each text field is 40 bytes, 16 to 55 and 56 to 95, so a 40-character text leaves no room
    // for its zero byte.
    putText(r, 16, nickname);
    putText(r, 56, weapon);
    putInt(r, 96, 6);
    putInt(r, 100, 9);
    return r;
}
} // namespace

TEST(SelfRecords, AHandOverRecordGivesItsFieldsAndTheDottedAddress)
{
    const std::string bytes = comeInRoom("room2");
    const auto r = ComeInRoomRecord::Read(bytes.data(), bytes.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->target, "room2");
    EXPECT_EQ(r->value, 17);
    EXPECT_EQ(r->port, 7001);
    EXPECT_EQ(r->mapType, 4);
    EXPECT_EQ(r->copyId, 31);
    EXPECT_EQ(r->pvpMap, 32);
    EXPECT_EQ(r->AddressText(), "10.200.3.255:7001");
}

TEST(SelfRecords, AShortOrUnterminatedHandOverRecordIsRefused)
{
    const std::string whole = comeInRoom("room2");
    EXPECT_FALSE(ComeInRoomRecord::Read(whole.data(), whole.size() - 1));
    EXPECT_FALSE(ComeInRoomRecord::Read(nullptr, whole.size()));
    // A name of 63 bytes ends inside its field; one of 64 does not.
    const std::string longest = comeInRoom(std::string(63, 'n'));
    EXPECT_EQ(ComeInRoomRecord::Read(longest.data(), longest.size())->target, std::string(63, 'n'));
    // The name fills bytes 4 to 67 and the value 17 follows at 68, with a zero byte at 69. A
    // search that ran past the field would find that zero and accept the name, so it must stop at
    // the field's end.
    const std::string overlong = comeInRoom(std::string(64, 'n'));
    EXPECT_FALSE(ComeInRoomRecord::Read(overlong.data(), overlong.size()));
}

TEST(SelfRecords, AnAidRequestGivesItsFieldsOnlyWithBothTextsEnded)
{
    const std::string bytes = aidConfirm("nick", "blade");
    const auto r = AidConfirmRecord::Read(bytes.data(), bytes.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->joinerId, 5);
    EXPECT_EQ(r->team, 2);
    EXPECT_EQ(r->members, 3);
    EXPECT_EQ(r->level, 40);
    EXPECT_EQ(r->nickname, "nick");
    EXPECT_EQ(r->weapon, "blade");
    EXPECT_EQ(r->refinement, 6);
    EXPECT_EQ(r->revivalCoins, 9);
    EXPECT_FALSE(AidConfirmRecord::Read(bytes.data(), bytes.size() - 1));
    for (const std::string& bad :
         {aidConfirm(std::string(40, 'n'), "blade"), aidConfirm("nick", std::string(40, 'w'))})
        EXPECT_FALSE(AidConfirmRecord::Read(bad.data(), bad.size()));
}

TEST(SelfRecords, PairListTextsJoinTwoNumbersOfEachRecord)
{
    EXPECT_EQ(PairListText({}), "");
    // Each number is followed by its own semicolon, the last one too, so the text can be split
    // without a special case at its end.
    EXPECT_EQ(PairListText({{5, 6}, {7, 8}}), "5;6;7;8;");
    EXPECT_EQ(PairListText({{-1, 0}}), "-1;0;");
}
