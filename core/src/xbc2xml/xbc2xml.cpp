// XBC trees, read or being written, as single-byte XML element trees.
#include "xbc2xml.h"

#include <climits>
#include <cstdint>

namespace
{
using qfx_singlebyte::XmlNode;
using qfx_singlebyte::XString;

XString Hex(const uint8_t* data, uint32_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    XString text;
    // Strings hold int lengths: a block too large for its text gives none.
    if (!data || !length || length > uint32_t(INT_MAX / 2))
        return text;
    char* out = text.GetBuffer(static_cast<int>(length * 2));
    for (uint32_t i = 0; i < length; ++i)
    {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    text.ReleaseBuffer(static_cast<int>(length * 2));
    return text;
}

// The block of a read node is mapped only while it is being converted; one
// that cannot be mapped gives no text.
XString DataText(const XbcNode& node)
{
    auto& data = const_cast<VSubRes2Memory&>(node.m_data);
    if (!data.Length())
        return XString();
    const auto* p = static_cast<const uint8_t*>(data.Ptr());
    if (!p)
        return XString();
    XString text = Hex(p, data.Length());
    data.Free();
    return text;
}

XString DataText(const XbcNodeWriter& node)
{
    return Hex(node.DataPtr(), node.DataLength());
}

template <class N> void Convert(const N& node, XmlNode& element)
{
    element.Clear();
    element.m_name = node.m_name;
    element.m_value = DataText(node);
    for (const auto& [name, value] : node.m_values)
        element.AddAttrib(name)->m_value = value.format();
    for (const N* child : node.m_children)
        Convert(*child, *element.AddNode(child->m_name));
}

// N is the node type of the document's tree.
template <class N> void ConvertDocument(const N& doc, qfx_singlebyte::XmlParse& xml)
{
    Convert<N>(doc, xml);
    xml.m_name = "XbcFile";
    xml.AddAttrib("Version")->m_value = "1";
}
} // namespace

void XbcToXml(const XbcNode& node, XmlNode& element)
{
    Convert(node, element);
}

void XbcToXml(const XbcNodeWriter& node, XmlNode& element)
{
    Convert(node, element);
}

void XbcToXml(const XbcFile& doc, qfx_singlebyte::XmlParse& xml)
{
    ConvertDocument<XbcNode>(doc, xml);
}

void XbcToXml(const XbcFileWrite& doc, qfx_singlebyte::XmlParse& xml)
{
    ConvertDocument<XbcNodeWriter>(doc, xml);
}
