#pragma once
// The walk over a chat-information answer: records of a 32-bit little-endian
// character id followed by that player's information block, whose length
// only the receiving chat item knows. The answer is outside input: a record
// needs its whole id inside the answer, and a length the receiver reports
// must lie within the bytes that remain, else the walk ends there.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace chatinfo
{
// Hands one block on: the character id and the handle of its ChatInfoBlock
// (chatinfoblock.h), live for the call. Answers the block's length, or none
// to end the walk (no such character, no chat item, no answer).
using Deliver = std::function<std::optional<int64_t>(int32_t id, int64_t blockHandle)>;

// Walks the answer from its start; the number of records delivered.
int Walk(const char* data, size_t length, const Deliver& deliver);
} // namespace chatinfo
