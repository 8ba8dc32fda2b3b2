// The attack tree's reader on arbitrary stored bytes, as the hit rule hands
// it a role_state column: the bytes in a block of exactly their length, so
// that a read past them is caught. A refused blob leaves the tree as it was;
// an accepted one reads no more than its length, writes back to exactly the
// bytes it consumed, and takes a key list and reads back again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamelib/cbody/hitrule/ksatttree.h"
#include "xkeel.h"
#include "xmem.h"

XKEEL_DEFINE_GETTERS()

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string encode(const ksAttTree& tree)
{
    xmem buffer(__FILE__, __LINE__, "atttree_fuzz", 64, 64);
    tree.WriteToBinary(&buffer);
    return std::string(buffer.getBuf(), buffer.getSize());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int length = int(size > 0x10000 ? 0x10000 : size);
    std::unique_ptr<char[]> block(new char[length ? size_t(length) : 1]);
    if (length)
        std::memcpy(block.get(), data, size_t(length));

    ksAttTree tree;
    AttKey mine[2] = {{3, 1}, {4, 0}};
    const std::vector<AttKey*> first = {&mine[0], &mine[1]};
    tree.MyCompare(first, 0);
    const std::string before = encode(tree);

    const int n = tree.ReadFromBinary(block.get(), length);
    if (n < 0)
    {
        check(encode(tree) == before);
        return 0;
    }
    check(n >= ksAttTree::kNodeBytes && n <= length);

    ksAttTree alone;
    check(alone.ReadFromBinary(block.get(), length) == n);
    const std::string written = encode(alone);
    check(written.size() == size_t(n) && std::memcmp(written.data(), block.get(), size_t(n)) == 0);

    // A list from the first bytes, compared and stored as a check would.
    std::vector<AttKey> keys;
    for (int i = 0; i + 1 < length && keys.size() < 6; i += 2)
        keys.push_back({int32_t(int8_t(block[size_t(i)])), int32_t(uint8_t(block[size_t(i) + 1]) % 3)});
    std::vector<AttKey*> list;
    for (AttKey& k : keys)
        list.push_back(&k);
    const int32_t r = alone.MyCompare(list, 0);
    check(r == 1 || r == 0 || r == -1 || r == -2);
    const std::string again = encode(alone);
    ksAttTree reread;
    // The list is at most six keys deep, the read tree at most the
    // reader's depth: what is written reads back whole.
    check(reread.ReadFromBinary(again.data(), int(again.size())) == int(again.size()));
    check(encode(reread) == again);
    return 0;
}
