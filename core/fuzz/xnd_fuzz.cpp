// Both XND readers on arbitrary bytes. A load may fail but must not crash,
// read outside the input or build more than the input holds; every
// attribute, loaded whole or not, is opened and read (a window outside the
// input must be refused). A tree that loads is saved in its form; that file
// must load again and save to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mem_stream.h"
#include "qfxtrace.h"
#include "qfxxnd.h"
#include "vres2memory.h"

namespace
{
using Sink = memtest::MemStreamT<std::vector<uint8_t>>;

uint64_t Walk(XNDNode& node)
{
    uint64_t sum = uint64_t(node.m_name.GetLength()) + uint64_t(node.m_id) + node.m_value;
    for (XNDAttrib* a : node.m_attribs)
    {
        sum += uint64_t(a->m_name.GetLength());
        if (a->BeginRead())
        {
            const auto* p = static_cast<const uint8_t*>(a->m_data.GetMemory());
            for (uint32_t i = 0; p && i < a->m_data.GetLength(); ++i)
                sum += p[i];
            a->EndRead();
        }
    }
    for (XNDNode* child : node.m_children)
        sum += Walk(*child);
    return sum;
}

// Loads bytes in one form; null when the load fails.
XNDNode* Load(bool safe, const uint8_t* data, size_t size, bool walkFailed)
{
    auto* res = new VMemoryResPtr();
    res->Create("fuzz", data, uint32_t(size));
    auto* node = new XNDNode();
    const int ok = safe ? node->SafeLoad(res) : node->Load(res);
    res->Release();
    if (!ok)
    {
        // What a failed load kept must be as safe to use.
        if (walkFailed)
        {
            volatile uint64_t sink = Walk(*node);
            (void)sink;
        }
        node->Release();
        return nullptr;
    }
    return node;
}

// Empty when the tree cannot be saved in that form.
std::vector<uint8_t> Save(bool safe, XNDNode& node)
{
    Sink sink;
    if ((safe ? node.SafeSave(sink) : node.Save(sink)) != 1)
        return {};
    return sink.bytes;
}

void RoundTrip(bool safe, const uint8_t* data, size_t size)
{
    XNDNode* node = Load(safe, data, size, true);
    if (!node)
        return;
    volatile uint64_t sink = Walk(*node);
    (void)sink;
    // Plain saving refuses names that grew past a field when converted.
    std::vector<uint8_t> first = Save(safe, *node);
    node->Release();
    if (first.empty())
        return;
    XNDNode* again = Load(safe, first.data(), first.size(), false);
    if (!again)
        std::abort();
    std::vector<uint8_t> second = Save(safe, *again);
    again->Release();
    if (second != first)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // Damaged heads are traced; the fuzzer's output stays readable.
    _qfxSetTraceLevel(10);
    RoundTrip(false, data, size);
    RoundTrip(true, data, size);
    return 0;
}
