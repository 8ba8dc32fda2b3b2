// XmlNode: the element tree, its lookups and the writer.
#include <cstring>
#include <new>
#include <utility>

#include "codepage.h"
#include "mem/memmanage.h"
#include "qfxfile.h"
#include "qfxmemmanage.h"
#include "qfxxmlfile.h"
#include "xmlchars.h"
#include "xmlnode_internal.h"

namespace qfx
{
namespace xml
{
// An eighth of the count, held between 4 and 1024: 10 elements give 4, 100 give 12 and 10000 give
// 1024.
size_t GrowStep(size_t count)
{
    const size_t step = count / 8;
    return step < 4 ? 4 : step > 1024 ? 1024 : step;
}
} // namespace xml

namespace
{
// Each lives until the library unloads; FindAttribValueEx tells a missing
// node from a missing attribute by which one it hands back.
template <class T> const XStringT<T>& EmptyValue()
{
    static const XStringT<T> s;
    return s;
}
template <class T> const XStringT<T>& NoNodeValue()
{
    static const XStringT<T> s;
    return s;
}
template <class T> const XStringT<T>& NoAttribValue()
{
    static const XStringT<T> s;
    return s;
}

// An explicit add gives an empty array room for exactly one element.
template <class V> void GrowForAdd(V& v)
{
    // Only a full array grows. From empty the capacity runs 1, 5, 9, 13, since the step stays 4
    // until the count reaches 40.
    if (v.size() == v.capacity())
        v.reserve(v.empty() ? 1 : v.capacity() + xml::GrowStep(v.size()));
}

// The whole name must match; null text matches nothing, not even an empty name.
template <class T> bool NameIs(const XStringT<T>& name, const T* text)
{
    return text && name.Compare(text) == 0;
}

// The next '/' of a path, or null. A single-byte path is scanned a
// character at a time, so the trail byte of a double-byte character never
// separates.
const char* NextSlash(const char* p)
{
    return codepage::StrChrA(p, '/');
}
const char16_t* NextSlash(const char16_t* p)
{
    for (; *p; ++p)
        if (*p == u'/')
            return p;
    return nullptr;
}

template <class T> size_t Length(const T* p)
{
    size_t n = 0;
    while (p[n])
        ++n;
    return n;
}

template <class T> bool IsCommentName(const XStringT<T>& name)
{
    return name.GetLength() >= 3 && name[0] == T('!') && name[1] == T('-') && name[2] == T('-');
}

template <class T> void PutString(TextOut<T>& out, const XStringT<T>& s)
{
    out.Put(static_cast<const T*>(s), static_cast<size_t>(s.GetLength()));
}
} // namespace

// Copies plain stretches in one piece and breaks them at each character that has an entity. For
// x&y, "x" goes out when i is 1, then "&" and "amp;", then "y" from run = 2. White space is
// escaped too, a space as "sp;" after the ampersand.
template <class T> void xml::PutEscaped(TextOut<T>& out, const T* p, size_t n)
{
    using U = std::make_unsigned_t<T>;
    size_t run = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const Entity* e = EscapeOf(static_cast<U>(p[i]));
        if (!e)
            continue;
        out.Put(p + run, i - run);
        out.Put(T('&'));
        out.Ascii(e->name);
        run = i + 1;
    }
    out.Put(p + run, n - run);
}
// The body is in this source file, so other sources can link only to the forms instantiated here.
template void xml::PutEscaped(TextOut<char>&, const char*, size_t);
template void xml::PutEscaped(TextOut<char16_t>&, const char16_t*, size_t);

// A node sits kPoolObjectOffset bytes into its block, and operator delete subtracts the same
// offset to get back the address that was allocated. The two must change together.
template <class T> void* XmlNodeT<T>::operator new(size_t size)
{
    void* block = QfxStringAlloc(size + kPoolObjectOffset);
    if (!block)
        throw std::bad_alloc();
    return static_cast<char*>(block) + kPoolObjectOffset;
}

template <class T> void XmlNodeT<T>::operator delete(void* p) noexcept
{
    if (p)
        QfxStringFree(static_cast<char*>(p) - kPoolObjectOffset);
}

template <class T>
XmlNodeT<T>::XmlNodeT(const XmlNodeT& src)
    : m_name(src.m_name), m_value(src.m_value), m_attribs(src.m_attribs)
{
    // Reserved up front so that push_back() cannot throw and lose a child just created.
    m_nodes.reserve(src.m_nodes.size());
    try
    {
        for (const XmlNodeT* child : src.m_nodes)
            m_nodes.push_back(new XmlNodeT(*child));
    }
    catch (...)
    {
        // No destructor runs for an object whose constructor throws, so the children copied so far
        // are deleted here.
        Clear();
        throw;
    }
}

template <class T> XmlNodeT<T>& XmlNodeT<T>::operator=(const XmlNodeT& src)
{
    if (this == &src)
        return *this;
    // Copy before clearing: src may be one of this node's descendants.
    XmlNodeT copy(src);
    // This may destroy src, so it must not be read from here on. Had the copy above thrown, this
    // node would still be unchanged.
    Clear();
    std::swap(m_name, copy.m_name);
    std::swap(m_value, copy.m_value);
    m_attribs.swap(copy.m_attribs);
    m_nodes.swap(copy.m_nodes);
    return *this;
}

template <class T> XmlNodeT<T>::~XmlNodeT()
{
    // The children, last first; the arrays and strings go with the members.
    while (!m_nodes.empty())
    {
        delete m_nodes.back();
        m_nodes.pop_back();
    }
}

template <class T> void XmlNodeT<T>::Clear()
{
    while (!m_nodes.empty())
    {
        delete m_nodes.back();
        m_nodes.pop_back();
    }
    // Swapping with empty temporaries gives the arrays' memory back, which clear() would not; the
    // next AddNode() starts from capacity 1 again.
    Nodes().swap(m_nodes);
    Attribs().swap(m_attribs);
    m_name.Empty();
    m_value.Empty();
}

// Room is made before the node is created, so the push cannot fail and leak it. This node owns the
// child; the returned pointer survives later adds because the array holds pointers, not nodes.
template <class T> XmlNodeT<T>* XmlNodeT<T>::AddNode(const String& name)
{
    GrowForAdd(m_nodes);
    auto* node = new XmlNodeT();
    node->m_name = name;
    m_nodes.push_back(node);
    return node;
}

// Does not look for an attribute of the same name; FindAttrib() returns the first. The pointer
// goes into the array itself, so a later add may invalidate it.
template <class T> typename XmlNodeT<T>::Attrib* XmlNodeT<T>::AddAttrib(const String& name)
{
    GrowForAdd(m_attribs);
    m_attribs.push_back(Attrib{name, String()});
    return &m_attribs.back();
}

template <class T> typename XmlNodeT<T>::Attrib* XmlNodeT<T>::AddAttrib()
{
    return AddAttrib(String());
}

template <class T> typename XmlNodeT<T>::Attrib* XmlNodeT<T>::FindAttrib(const T* name)
{
    for (Attrib& a : m_attribs)
        if (NameIs(a.m_name, name))
            return &a;
    return nullptr;
}

template <class T> const typename XmlNodeT<T>::Attrib* XmlNodeT<T>::FindAttrib(const T* name) const
{
    for (const Attrib& a : m_attribs)
        if (NameIs(a.m_name, name))
            return &a;
    return nullptr;
}

// A missing attribute gives a shared empty string, so by content it reads like one whose value is
// empty.
template <class T> const typename XmlNodeT<T>::String& XmlNodeT<T>::FindAttribValue(const T* name) const
{
    const Attrib* a = FindAttrib(name);
    return a ? a->m_value : EmptyValue<T>();
}

template <class T> XmlNodeT<T>* XmlNodeT<T>::FindFirstNode(const T* name) const
{
    for (XmlNodeT* child : m_nodes)
        if (NameIs(child->m_name, name))
            return child;
    return nullptr;
}

// index is where the search starts and, after a hit, one past it, so the caller passes it back
// unchanged to go on. With children a, b, a and the name a, a start at 0 returns child 0 (index
// 1), then child 2 (index 3), then null (index 4).
template <class T> XmlNodeT<T>* XmlNodeT<T>::FindNextNode(int& index, const T* name) const
{
    const int count = GetNodeCount();
    if (index < 0)
        index = 0;
    if (index >= count)
    {
        ++index;
        return nullptr;
    }
    for (int k = index; k < count; ++k)
    {
        if (NameIs(m_nodes[size_t(k)]->m_name, name))
        {
            index = k + 1;
            return m_nodes[size_t(k)];
        }
    }
    index = count + 1;
    return nullptr;
}

// Walks down one level per segment: a/b looks for a among this node's children, then for b under
// it. The first child that fits is taken, and its siblings are not tried if the rest of the path
// fails.
template <class T> XmlNodeT<T>* XmlNodeT<T>::FindFirstNodeEx(const T* path) const
{
    if (!path)
        return nullptr;
    const XmlNodeT* node = this;
    const T* seg = path;
    for (;;)
    {
        const T* slash = NextSlash(seg);
        const size_t len = slash ? size_t(slash - seg) : Length(seg);
        const XmlNodeT* found = nullptr;
        for (const XmlNodeT* child : node->m_nodes)
        {
            // Only the segment's length is compared, so a name that merely begins with the segment
            // matches: item also finds items. The length test keeps memcmp() inside the name.
            if (size_t(child->m_name.GetLength()) >= len &&
                std::memcmp(static_cast<const T*>(child->m_name), seg, len * sizeof(T)) == 0)
            {
                found = child;
                break;
            }
        }
        if (!found)
            return nullptr;
        node = found;
        if (!slash)
            return const_cast<XmlNodeT*>(node);
        seg = slash + 1;
    }
}

template <class T>
const typename XmlNodeT<T>::String& XmlNodeT<T>::FindAttribValueEx(const T* path, const T* attrib) const
{
    const XmlNodeT* node = FindFirstNodeEx(path);
    if (!node)
        return NoNodeValue<T>();
    const Attrib* a = node->FindAttrib(attrib);
    return a ? a->m_value : NoAttribValue<T>();
}

template <class T> typename XmlNodeT<T>::Attrib* XmlNodeT<T>::AppendParsedAttrib()
{
    xml::GrowForParse(m_attribs);
    m_attribs.emplace_back();
    return &m_attribs.back();
}

template <class T> void XmlNodeT<T>::AppendParsedAttrib(String&& name, String&& value)
{
    xml::GrowForParse(m_attribs);
    m_attribs.emplace_back(std::move(name), std::move(value));
}

// Takes ownership at once: if the array cannot grow, the node is deleted before the exception goes
// on, so the caller must not delete it.
template <class T> void XmlNodeT<T>::AppendParsedNode(XmlNodeT* node)
{
    try
    {
        xml::GrowForParse(m_nodes);
        m_nodes.push_back(node);
    }
    catch (...)
    {
        delete node;
        throw;
    }
}

template <class T> template <class Out> void XmlNodeT<T>::WriteHeaderTo(Out& out, int depth) const
{
    out.Tabs(depth);
    out.Ascii("<?");
    PutString(out, m_name);
    xml::PutAttribs(out, m_attribs);
    out.Ascii("?>\r\n");
}

// An empty element closes itself, a value alone stays on one line between its tags, and children
// get their own lines one level deeper. Names go out unescaped, values through PutEscaped().
template <class T> template <class Out> void XmlNodeT<T>::WriteTo(Out& out, int depth) const
{
    out.Tabs(depth);
    out.Put(T('<'));
    PutString(out, m_name);
    xml::PutAttribs(out, m_attribs);
    if (m_nodes.empty() && m_value.IsEmpty())
    {
        // A commented-out element gets the ending the reader expects of it,
        // so that it reads back.
        out.Ascii(IsCommentName(m_name) ? " /-->\r\n" : " />\r\n");
        return;
    }
    if (m_nodes.empty())
    {
        out.Put(T('>'));
        xml::PutEscaped(out, static_cast<const T*>(m_value), size_t(m_value.GetLength()));
    }
    else
    {
        out.Ascii(">\r\n");
        // Line breaks inside the value leave as entities, so the bare ones written here are layout
        // only.
        if (!m_value.IsEmpty())
        {
            xml::PutEscaped(out, static_cast<const T*>(m_value), size_t(m_value.GetLength()));
            out.Ascii("\r\n");
        }
        for (const XmlNodeT* child : m_nodes)
            child->WriteTo(out, depth + 1);
        // Only here does the closing tag start a line; after a lone value it follows directly,
        // where tabs would land inside the element's text.
        out.Tabs(depth);
    }
    out.Ascii("</");
    PutString(out, m_name);
    out.Ascii(">\r\n");
}

template <class T> int XmlNodeT<T>::WriteHeader(VFile_Base& file, int depth) const
{
    TextOut<T> out(file);
    WriteHeaderTo(out, depth);
    // TextOut has no destructor that writes, so without this flush the text still buffered would
    // be lost. The result also covers earlier short writes.
    return out.Flush() ? 1 : 0;
}

template <class T> int XmlNodeT<T>::Write(VFile_Base& file, int depth) const
{
    TextOut<T> out(file);
    WriteTo(out, depth);
    return out.Flush() ? 1 : 0;
}

template <class T> int XmlParseT<T>::Write(VFile_Base& file, int depth) const
{
    TextOut<T> out(file);
    if constexpr (sizeof(T) == 2)
    {
        static const unsigned char bom[2] = {0xFF, 0xFE};
        out.Bytes(bom, 2);
    }
    // Without header attributes neither the header nor the document type is written, even if dtd
    // is set.
    if (!header.m_attribs.empty())
    {
        header.WriteHeaderTo(out, depth);
        if (!dtd[0].IsEmpty())
        {
            out.Tabs(depth);
            out.Ascii("<!");
            // Three bare words, each followed by a space, then the fourth string in quotes:
            // DOCTYPE, note, SYSTEM and note.dtd give !DOCTYPE note SYSTEM "note.dtd" between the
            // angle brackets.
            for (int i = 0; i < 3; ++i)
            {
                PutString(out, dtd[i]);
                out.Put(T(' '));
            }
            out.Put(T('"'));
            xml::PutEscaped(out, static_cast<const T*>(dtd[3]), size_t(dtd[3].GetLength()));
            out.Ascii("\">\r\n");
        }
    }
    // The base class depends on T, so without this-> the compiler would not look for WriteTo()
    // there.
    this->WriteTo(out, depth);
    return out.Flush() ? 1 : 0;
}

template class XmlNodeT<char>;
template class XmlNodeT<char16_t>;
template int XmlParseT<char>::Write(VFile_Base&, int) const;
template int XmlParseT<char16_t>::Write(VFile_Base&, int) const;
} // namespace qfx
