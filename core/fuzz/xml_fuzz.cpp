// The XML reader on arbitrary bytes, in both forms (the wide form reads the
// bytes as UTF-16 units). A parse may fail but must not crash, read out of
// bounds or recurse without bound. A document that parses is written, read
// back and written again: the second text must equal the first, and the
// read back may fail only where the dialect cannot express the tree (a
// root named with a leading '?' or, after a declaration, '!', and a
// commented-out element that holds content).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mem_stream.h"
#include "qfxxmlfile.h"

namespace
{
using Sink = memtest::MemStreamT<std::string>;

template <class T> bool StartsWith(const qfx::XStringT<T>& s, const char* prefix)
{
    const int n = int(std::strlen(prefix));
    if (s.GetLength() < n)
        return false;
    for (int i = 0; i < n; ++i)
        if (s[i] != T(prefix[i]))
            return false;
    return true;
}

template <class T> bool CommentWithContent(const qfx::XmlNodeT<T>& node)
{
    if (StartsWith(node.m_name, "!--") && (!node.m_nodes.empty() || !node.m_value.IsEmpty()))
        return true;
    for (const qfx::XmlNodeT<T>* child : node.m_nodes)
        if (CommentWithContent(*child))
            return true;
    return false;
}

template <class T> bool Inexpressible(const qfx::XmlParseT<T>& doc)
{
    return StartsWith(doc.m_name, "?") || (!doc.header.m_attribs.empty() && StartsWith(doc.m_name, "!")) ||
           CommentWithContent<T>(doc);
}

template <class T> uint64_t Walk(const qfx::XmlNodeT<T>& node)
{
    uint64_t sum = uint64_t(node.m_name.GetLength()) + uint64_t(node.m_value.GetLength());
    for (const auto& a : node.m_attribs)
        sum += uint64_t(node.FindAttribValue(a.m_name).GetLength());
    int index = 0;
    if (!node.m_nodes.empty())
        while (node.FindNextNode(index, node.m_nodes[0]->m_name))
            ++sum;
    for (const qfx::XmlNodeT<T>* child : node.m_nodes)
        sum += Walk(*child);
    return sum;
}

template <class T> bool Parse(qfx::XmlParseT<T>& doc, const std::string& bytes)
{
    std::vector<T> text(bytes.size() / sizeof(T));
    if (!text.empty())
        std::memcpy(text.data(), bytes.data(), text.size() * sizeof(T));
    return doc.Parse(text.data(), unsigned(text.size())) != nullptr;
}

template <class T> void Check(const std::string& bytes, const T* path)
{
    qfx::XmlParseT<T> doc;
    if (!Parse(doc, bytes))
        return;
    volatile uint64_t sum = Walk<T>(doc);
    (void)sum;
    doc.FindFirstNodeEx(path);

    Sink first;
    if (doc.Write(first, 0) != 1)
        std::abort();
    qfx::XmlParseT<T> back;
    if (!Parse(back, first.bytes))
    {
        if (!Inexpressible(doc))
            std::abort();
        return;
    }
    Sink second;
    if (back.Write(second, 0) != 1 || second.bytes != first.bytes)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Check<char>(bytes, "a/b");
    Check<char16_t>(bytes, u"a//");
    return 0;
}
