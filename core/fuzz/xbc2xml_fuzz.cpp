// XBC trees loaded from arbitrary bytes, converted to XML and written out.
// A tree that loads must convert and write, the same text from the read tree
// and from its write-tree copy.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mem_stream.h"
#include "qfxxmlfile.h"
#include "vres2memory.h"
#include "xbc2xml.h"
#include "xbcfile.h"

namespace
{
using Sink = memtest::MemStreamT<std::vector<uint8_t>>;

std::string Written(const qfx_singlebyte::XmlParse& xml)
{
    Sink sink;
    if (xml.Write(sink, 0) != 1)
        std::abort();
    return std::string(sink.bytes.begin(), sink.bytes.end());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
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
    if (ok)
    {
        // The read tree and its write-tree copy give the same document.
        qfx_singlebyte::XmlParse fromRead;
        XbcToXml(*doc, fromRead);
        qfx_singlebyte::XmlParse fromWrite;
        XbcToXml(XbcFileWrite(*doc), fromWrite);
        const std::string text = Written(fromRead);
        if (text != Written(fromWrite))
            std::abort();
        // Node names need not be XML names, so the text is parsed only for
        // safety, not compared.
        qfx_singlebyte::XmlParse back;
        back.Parse(text.c_str(), unsigned(text.size()));
        // A single node converts on its own as well.
        if (!doc->m_children.empty())
        {
            qfx_singlebyte::XmlNode element;
            XbcToXml(*doc->m_children.front(), element);
        }
    }
    doc->Release();
    return 0;
}
