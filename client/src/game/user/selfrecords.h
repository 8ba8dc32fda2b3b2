#pragma once
// Fixed-layout records of the player's own server messages and the list
// texts its handlers hand to the designers' scripts. Outside input: a
// record is read only when it is whole and its texts end inside their
// fields; otherwise it is refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// "_ComeInRoom": the server hands the player over to another game server.
// 92 little-endian bytes without padding.
struct ComeInRoomRecord
{
    static constexpr size_t kSize = 92;
    static constexpr size_t kTargetSize = 64;

    std::string target;
    int32_t value = 0;
    // The four bytes of the IPv4 address as they came (network order).
    uint8_t address[4] = {0, 0, 0, 0};
    int32_t port = 0;
    uint8_t mapType = 0;
    int32_t copyId = 0;
    int32_t pvpMap = 0;

    // "a.b.c.d:port".
    std::string AddressText() const;
    // None when the payload is shorter than the record or the target name
    // does not end inside its 64 bytes.
    static std::optional<ComeInRoomRecord> Read(const char* data, size_t size);
};

// "AidConfirm": a player asks to join the team as an aid. 104 bytes.
struct AidConfirmRecord
{
    static constexpr size_t kSize = 104;
    static constexpr size_t kTextSize = 40;

    int32_t joinerId = 0;
    int32_t team = 0;
    int32_t members = 0;
    int32_t level = 0;
    std::string nickname;
    std::string weapon;
    int32_t refinement = 0;
    int32_t revivalCoins = 0;

    // None when the payload is shorter than the record or a text does not
    // end inside its 40 bytes.
    static std::optional<AidConfirmRecord> Read(const char* data, size_t size);
};

// "a;b;a;b;": two numbers of each record, in order; empty for none.
std::string PairListText(const std::vector<std::pair<int32_t, int32_t>>& pairs);
