// The XBC reader on arbitrary bytes. A load may fail (0 or io_exception) but
// must not crash, read out of bounds or allocate without bound. A tree that
// loads is walked, converted to a write tree and saved; the saved file must
// load again and save to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mem_stream.h"
#include "vres2memory.h"
#include "xbcfile.h"

namespace
{
using Sink = memtest::MemStreamT<std::vector<uint8_t>>;

uint64_t Walk(XbcNode& node)
{
    uint64_t sum = uint64_t(node.m_name.GetLength());
    if (const auto* p = static_cast<const uint8_t*>(node.m_data.Ptr()))
    {
        for (uint32_t i = 0; i < node.m_data.Length(); ++i)
            sum += p[i];
        node.m_data.Free();
    }
    for (const auto& [name, value] : node.m_values)
    {
        sum += uint64_t(value.format().GetLength()) + value.size();
        uint8_t buf[16];
        sum += value.read(buf, sizeof buf);
    }
    for (XbcNode* child : node.m_children)
        sum += Walk(*child);
    return sum;
}

// Loads bytes; null when the load fails.
XbcFile* Load(const uint8_t* data, size_t size)
{
    auto* res = new VMemoryResPtr();
    res->Create("fuzz", data, uint32_t(size));
    auto* doc = new XbcFile();
    int ok = 0;
    try
    {
        ok = doc->Load(res);
    }
    catch (const io_exception&)
    {
    }
    res->Release();
    if (!ok)
    {
        doc->Release();
        return nullptr;
    }
    return doc;
}

std::vector<uint8_t> Save(const XbcFileWrite& w)
{
    Sink sink;
    if (w.Save(sink) != 1)
        std::abort();
    return sink.bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    XbcFile* doc = Load(data, size);
    if (!doc)
        return 0;
    volatile uint64_t sink = Walk(*doc);
    (void)sink;

    std::vector<uint8_t> first = Save(XbcFileWrite(*doc));
    doc->Release();

    XbcFile* again = Load(first.data(), first.size());
    if (!again)
        std::abort();
    std::vector<uint8_t> second = Save(XbcFileWrite(*again));
    again->Release();
    if (first != second)
        std::abort();
    return 0;
}
