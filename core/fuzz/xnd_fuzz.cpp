// Both XND readers on arbitrary bytes. A load may fail but must not crash,
// read outside the input or build more than the input holds; every
// attribute, loaded whole or not, is opened and read (a window outside the
// input must be refused). A tree that loads is saved in its form; that file
// must load again and save to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qfxfile.h"
#include "qfxtrace.h"
#include "qfxxnd.h"
#include "vres2memory.h"

namespace
{
// A growable in-memory stream with seeking, as Save rewrites the head.
class Sink : public VFile_Base
{
public:
    std::vector<uint8_t> bytes;
    int Open(const char*, uint32_t) override { return 1; }
    int Flush() override { return 1; }
    void Close() override {}
    void Abort() override {}
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* buf, uint32_t n) override
    {
        if (m_pos + n > bytes.size())
            bytes.resize(m_pos + n);
        const auto* p = static_cast<const uint8_t*>(buf);
        std::copy(p, p + n, bytes.begin() + m_pos);
        m_pos += n;
        return n;
    }
    VFile_Base* Duplicate() override { return nullptr; }
    uint32_t GetPosition() override { return m_pos; }
    uint32_t Seek(int32_t off, SeekPosition from) override
    {
        const int64_t base = from == begin ? 0 : from == current ? m_pos : int64_t(bytes.size());
        const int64_t to = base + off;
        m_pos = uint32_t(to < 0 ? 0 : to > int64_t(bytes.size()) ? int64_t(bytes.size()) : to);
        return m_pos;
    }
    int SetLength(uint32_t n) override
    {
        bytes.resize(n);
        return 1;
    }
    uint32_t GetLength() override { return uint32_t(bytes.size()); }
    uint32_t GetBufferPtr(BufferCommand, uint32_t, void**, void**) override { return 0; }

private:
    uint32_t m_pos = 0;
};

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
