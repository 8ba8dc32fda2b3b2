// The chat-information answer walk on arbitrary bytes. The answer lies in a
// block of exactly its length, so a read past it is caught. Each receiver
// resolves the handle it is given, reads its whole block and answers a
// length taken from the block's first two bytes (signed, so too long and
// negative lengths come too); a character id divisible by 7 has no chat
// item and ends the walk.
// Checks: every block starts just after its id and ends with the answer; a
// walk goes forward only and delivers the records that were accepted; a
// stale handle never resolves; no handle outlives the walk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "chatinfoblock.h"
#include "chatinfowalk.h"

namespace
{
void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> answer(new char[size ? size : 1]);
    if (size)
        std::memcpy(answer.get(), data, size);
    const char* const begin = answer.get();
    const char* const end = begin + size;
    const size_t liveBefore = qfx::NativeObjectTable::instance().size();

    std::vector<int64_t> handles;
    const char* lastBlock = nullptr;
    int accepted = 0;
    volatile unsigned sum = 0;
    const int delivered = chatinfo::Walk(begin, size,
                                         [&](int32_t id, int64_t handle) -> std::optional<int64_t>
                                         {
                                             for (int64_t old : handles)
                                                 check(FindChatInfoBlock(old) == nullptr);
                                             handles.push_back(handle);
                                             const ChatInfoBlock* block = FindChatInfoBlock(handle);
                                             check(block != nullptr);
                                             check(block->data >= begin + 4 && block->data <= end);
                                             check(block->data + block->size == end);
                                             check(lastBlock == nullptr || block->data > lastBlock);
                                             int32_t stored = 0;
                                             std::memcpy(&stored, block->data - 4, 4);
                                             check(stored == id);
                                             lastBlock = block->data;
                                             for (uint32_t i = 0; i < block->size; ++i)
                                                 sum = sum + uint8_t(block->data[i]);
                                             if (id % 7 == 0)
                                                 return std::nullopt;
                                             int16_t length = 0;
                                             if (block->size >= 2)
                                                 std::memcpy(&length, block->data, 2);
                                             if (length >= 0 && uint32_t(length) <= block->size)
                                                 ++accepted;
                                             return length;
                                         });
    check(delivered == accepted);
    check(qfx::NativeObjectTable::instance().size() == liveBefore);
    for (int64_t old : handles)
        check(FindChatInfoBlock(old) == nullptr);
    return 0;
}
