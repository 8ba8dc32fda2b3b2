#pragma once
// The engine's compact XML dialect, in a single-byte (GBK) and a UTF-16 form
// built from one template: qfx_singlebyte::XmlNode / XmlAttrib / XmlParse and
// qfx_unicode::XmlNode / XmlAttrib / XmlParse.
//
// It is not standard XML, and stored files depend on the differences:
// - entities are a fixed set of ten, tried in this order: &apos; &quot; &lt;
//   &gt; &amp; &eq; &sp; &tab; &cr; &lf; (no numeric references; any other
//   '&' stays literal);
// - attribute values may be bare (a run of name characters), and commas may
//   stand between an element's attributes;
// - the only comment is a commented-out empty element, "<!--name a=1 /-->",
//   read as a child whose name begins with "!--";
// - no CDATA; an element has one text value, the last text run inside it;
// - output escapes every white-space character inside values, so values keep
//   leading and trailing spaces; lines end in CR LF, nesting is TABs, and the
//   wide form starts with the mark FF FE.
//
// Parsing fails (null or 0) on malformed text and on nesting deeper than
// XML_MAX_DEPTH; a failed document holds what was read before the failure
// and is only to be cleared or discarded.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "orvanecore_api.h"
#include "qfxmemmanage.h"
#include "qfxstring.h"

class VFile_Base;
class VRes2Memory;

// Elements nested deeper than this fail the parse: the parser recurses once
// per level and must not run out of stack on hostile input.
constexpr int XML_MAX_DEPTH = 512;

namespace qfx
{
template <class T> struct XmlNameCacheT;

template <class T> struct XmlAttribT
{
    XmlAttribT() = default;
    // Takes both texts over, so that the parser makes an attribute in its
    // place in the array.
    XmlAttribT(XStringT<T>&& name, XStringT<T>&& value) noexcept
        : m_name(std::move(name)), m_value(std::move(value))
    {
    }
    XmlAttribT(const XStringT<T>& name, const XStringT<T>& value) : m_name(name), m_value(value) {}

    XStringT<T> m_name;
    XStringT<T> m_value;
};

template <class T> class ORVANECORE_API XmlNodeT
{
public:
    using XCHAR = T;
    using String = XStringT<T>;
    using Attrib = XmlAttribT<T>;

    XmlNodeT() = default;
    XmlNodeT(const XmlNodeT& src);
    // Nodes come from the string pool's blocks: documents make and free
    // them by the ten thousand, and the pool never hands its chunks back to
    // the heap to be consolidated.
    static void* operator new(size_t size);
    static void operator delete(void* p) noexcept;
    // Deep copy; safe when src is this node or lies inside its subtree.
    XmlNodeT& operator=(const XmlNodeT& src);
    ~XmlNodeT();

    // Destroys children (last first) and attributes, empties name and value.
    void Clear();

    // A new last child. The node owns it.
    XmlNodeT* AddNode(const String& name);
    // A new last attribute with an empty value. The pointer stays valid
    // until the next attribute is added.
    Attrib* AddAttrib(const String& name);
    Attrib* AddAttrib();

    // Lookups compare names exactly (case-sensitive) and find the first.
    Attrib* FindAttrib(const T* name);
    const Attrib* FindAttrib(const T* name) const;
    // The value, or a shared empty string.
    const String& FindAttribValue(const T* name) const;
    XmlNodeT* FindFirstNode(const T* name) const;
    // Searches the children from position index on. A match at k sets index
    // to k + 1; no match sets it to the child count + 1; an index already at
    // or past the count is raised by 1. Start at 0, repeat until null.
    XmlNodeT* FindNextNode(int& index, const T* name) const;
    // Descends by '/'-separated segments; each segment takes the first child
    // whose name begins with it (so an empty segment takes the first child).
    // In the single-byte form a '/' inside a double-byte character does not
    // separate.
    XmlNodeT* FindFirstNodeEx(const T* path) const;
    // The attribute of the node FindFirstNodeEx finds, or a shared empty
    // string.
    const String& FindAttribValueEx(const T* path, const T* attrib) const;

    // Write this node as a declaration, or with its subtree, indented by
    // depth TABs. 1 when every byte was written, 0 on a short or failed write.
    int WriteHeader(VFile_Base& file, int depth) const;
    int Write(VFile_Base& file, int depth) const;

    int GetAttribCount() const { return static_cast<int>(m_attribs.size()); }
    int GetNodeCount() const { return static_cast<int>(m_nodes.size()); }

    // The arrays' blocks come from the string pool, as the nodes do.
    using Attribs = std::vector<Attrib, QfxPoolAllocator<Attrib>>;
    using Nodes = std::vector<XmlNodeT*, QfxPoolAllocator<XmlNodeT*>>;

    String m_name;
    String m_value;
    Attribs m_attribs; // document order, duplicates allowed
    Nodes m_nodes;     // document order, owned

protected:
    // Steps of the parser: the position after what was read, null on failure.
    // depth counts the elements above this one.
    const T* _parse_node(const T* begin, const T* end, int depth = 0);
    const T* _parse_node_or_name(const T* begin, const T* end, int depth = 0);
    // Attributes one after another, commas allowed between them; the
    // position where no further attribute stands (before the end), or null.
    const T* _parse_attribs(const T* begin, const T* end);

    // The appends of the parser: a full array grows by an eighth of its count
    // (at least 4, at most 1024 elements).
    Attrib* AppendParsedAttrib();
    void AppendParsedAttrib(String&& name, String&& value);
    void AppendParsedNode(XmlNodeT* node);
    template <class Out> void WriteTo(Out& out, int depth) const;
    template <class Out> void WriteHeaderTo(Out& out, int depth) const;

    template <class U> friend class XmlParseT;

private:
    // The steps above with the document's name cache (null: none), through
    // which repeated element and attribute names share one string buffer.
    const T* ParseNode(const T* begin, const T* end, int depth, XmlNameCacheT<T>* names);
    const T* ParseContent(const T* begin, const T* end, int depth, XmlNameCacheT<T>* names);
    const T* ParseAttribs(const T* begin, const T* end, XmlNameCacheT<T>* names);
};

template <class T> class ORVANECORE_API XmlParseT : public XmlNodeT<T>
{
public:
    using String = XStringT<T>;
    using Node = XmlNodeT<T>;

    XmlParseT();
    ~XmlParseT();

    // Clears the root and header; the dtd words stay.
    void Clear();
    // Reads a document from count characters at text; count 0xFFFFFFFF reads
    // up to the first zero. The position after the root element, or null.
    // Text after the root element is not looked at.
    const T* Parse(const T* text, unsigned count);
    // 1 on success; 0 when the file cannot be opened or mapped, is empty, or
    // does not parse. A wide name is converted to single-byte first.
    int ParseFromFile(const char* fileName);
    int ParseFromFile(const char16_t* fileName);
    // 0 for null. The resource's length is in bytes.
    int ParseFromFile(VRes2Memory* res);
    // The declaration and document-type line (only when the declaration has
    // attributes), then the root. 1 when every byte was written, else 0.
    int Write(VFile_Base& file, int depth) const;

    Node header;   // the first declaration: name and attributes
    String dtd[4]; // the document-type line: three names and a value

protected:
    const T* _parse_header(const T* begin, const T* end, int skip);
    const T* _parse_DTD(const T* begin, const T* end);
};

extern template class XmlNodeT<char>;
extern template class XmlNodeT<char16_t>;
extern template class XmlParseT<char>;
extern template class XmlParseT<char16_t>;
} // namespace qfx

namespace qfx_singlebyte
{
using XmlAttrib = qfx::XmlAttribT<char>;
using XmlNode = qfx::XmlNodeT<char>;
using XmlParse = qfx::XmlParseT<char>;
} // namespace qfx_singlebyte
namespace qfx_unicode
{
using XmlAttrib = qfx::XmlAttribT<char16_t>;
using XmlNode = qfx::XmlNodeT<char16_t>;
using XmlParse = qfx::XmlParseT<char16_t>;
} // namespace qfx_unicode
