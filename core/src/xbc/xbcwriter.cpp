// The write tree: XbcNodeWriter and XbcFileWrite, saved as version 0x101.
#include "xbc_io.h"

namespace
{
// An empty, owned, growable block.
void OpenEmpty(VMemFile& file)
{
    file.Open(static_cast<void*>(nullptr), 0);
}

// Zero bytes count as success without a call to the file; a short write ends in xbc::Fail().
void WriteAll(VFile_Base& file, const void* data, uint32_t n)
{
    if (n && file.Write(data, n) != n)
        xbc::Fail();
}

// Least significant byte first, whatever the host's order: 0x101 goes out as 01 01 00 00.
void WriteU32(VFile_Base& file, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteAll(file, b, 4);
}

// Eight bytes per count, the upper four zero: a count of 5 is the byte 05 followed by seven zero
// bytes.
void WriteCount(VFile_Base& file, uint32_t v)
{
    WriteU32(file, v);
    WriteU32(file, 0);
}

// Count, units, terminator.
void WriteWide(VFile_Base& file, const char16_t* text, uint32_t n)
{
    // Four bytes of count, two per unit and two for the terminator, which stays zero because the
    // vector starts zeroed. Two units take 10 bytes.
    std::vector<uint8_t> bytes(size_t(n) * 2 + 6);
    bytes[0] = uint8_t(n);
    bytes[1] = uint8_t(n >> 8);
    bytes[2] = uint8_t(n >> 16);
    bytes[3] = uint8_t(n >> 24);
    for (uint32_t i = 0; i < n; ++i)
    {
        bytes[4 + 2 * i] = uint8_t(text[i]);
        bytes[5 + 2 * i] = uint8_t(text[i] >> 8);
    }
    WriteAll(file, bytes.data(), uint32_t(bytes.size()));
}

void WriteName(VFile_Base& file, const qfx_singlebyte::XString& name)
{
    qfx_unicode::XString wide = xbc::ToWide(name);
    WriteWide(file, wide, uint32_t(wide.GetLength()));
}

// The stored count leaves out the terminator, but n + 1 bytes follow it, so text must have its
// terminator at text[n].
void WriteNarrow(VFile_Base& file, const char* text, uint32_t n)
{
    WriteU32(file, n);
    WriteAll(file, text, n + 1);
}

// 0 on a short write of a block or a payload; io_exception for the rest.
int WriteValue(VFile_Base& file, const XbcValue& v)
{
    WriteU32(file, v.type());
    switch (v.type())
    {
    case XbcValue::typeString:
    {
        qfx_singlebyte::XString s = v.AsString();
        WriteNarrow(file, s, uint32_t(s.GetLength()));
        return 1;
    }
    case XbcValue::typeWString:
    {
        qfx_unicode::XString s = v.AsWString();
        WriteWide(file, s, uint32_t(s.GetLength()));
        return 1;
    }
    case XbcValue::typeBinary:
    {
        uint32_t n = v.size();
        WriteU32(file, n);
        return !n || file.Write(v.ptr(), n) == n;
    }
    default:
        // Numbers are written as the whole eight-byte payload, even where size() is 1.
        return file.Write(v.ptr(), 8) == 8;
    }
}
} // namespace

namespace xbc
{
// Pure ASCII is widened byte by byte; a single byte of 0x80 or more sends the whole name through
// the converting constructor instead. An empty name gives an empty string.
qfx_unicode::XString ToWide(const qfx_singlebyte::XString& name)
{
    const int len = name.GetLength();
    const char* p = name;
    bool ascii = true;
    for (int i = 0; i < len && ascii; ++i)
        ascii = uint8_t(p[i]) < 0x80;
    if (!ascii)
        return qfx_unicode::XString(p, len);
    qfx_unicode::XString wide;
    if (len)
    {
        char16_t* out = wide.GetBufferSetLength(len);
        for (int i = 0; i < len; ++i)
            out[i] = char16_t(p[i]);
    }
    return wide;
}
} // namespace xbc

XbcNodeWriter::XbcNodeWriter(VIUnknown* outer) : AuxIUnknown<XbcNodeWriter, VIUnknown>(outer)
{
    OpenEmpty(m_data);
}

XbcNodeWriter::XbcNodeWriter(const XbcNode& src)
    : AuxIUnknown<XbcNodeWriter, VIUnknown>(nullptr), m_name(src.m_name)
{
    OpenEmpty(m_data);
    // The source is const, but mapping its window counts on the resource.
    VSubRes2Memory& data = const_cast<VSubRes2Memory&>(src.m_data);
    if (data.Length() > 0)
    {
        if (const void* p = data.Ptr())
        {
            CopyData(p, data.Length());
            data.Free();
        }
        else
        {
            // The block could not be mapped. The copy is still built, but this mark makes Save()
            // return 0 rather than write the node without its data.
            m_dataLost = true;
        }
    }
    m_values = src.m_values;
    m_children.reserve(src.m_children.size());
    for (const XbcNode* child : src.m_children)
        m_children.push_back(new XbcNodeWriter(*child));
}

XbcNodeWriter::XbcNodeWriter(const XbcNodeWriter& src)
    : AuxIUnknown<XbcNodeWriter, VIUnknown>(nullptr), m_name(src.m_name), m_values(src.m_values)
{
    OpenEmpty(m_data);
    CopyData(src.DataPtr(), src.DataLength());
    m_dataLost = src.m_dataLost;
    m_children.reserve(src.m_children.size());
    for (const XbcNodeWriter* child : src.m_children)
        m_children.push_back(new XbcNodeWriter(*child));
}

XbcNodeWriter& XbcNodeWriter::operator=(const XbcNodeWriter& src)
{
    if (this == &src)
        return *this;
    // Everything is copied before anything changes, so a source inside this
    // subtree (or holding it) is copied as it was.
    XbcValueMap values(src.m_values);
    std::vector<XbcNodeWriter*> copies;
    copies.reserve(src.m_children.size());
    for (const XbcNodeWriter* child : src.m_children)
        copies.push_back(new XbcNodeWriter(*child));
    const uint8_t* srcData = src.DataPtr();
    std::vector<uint8_t> data(srcData, srcData + src.DataLength());

    m_name = src.m_name;
    // CopyData() only writes, so the old block is closed and an empty one opened first; otherwise
    // old bytes could remain.
    m_data.Close();
    OpenEmpty(m_data);
    CopyData(data.data(), uint32_t(data.size()));
    m_values.swap(values);
    m_dataLost = src.m_dataLost;
    m_children.insert(m_children.end(), copies.begin(), copies.end());
    return *this;
}

XbcNodeWriter::~XbcNodeWriter()
{
    xbc::ReleaseAll(m_children);
}

int XbcNodeWriter::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (xbc::OfferSelf(this, iid, out))
        return 1;
    *out = nullptr;
    return 0;
}

// Appends even if the name is already taken; a null name is stored as an empty one. The child list
// keeps the new node's reference, which DelNode() releases, so the caller only borrows the
// returned pointer.
XbcNodeWriter* XbcNodeWriter::AddNode(const char* name)
{
    auto* child = new XbcNodeWriter();
    child->m_name = name ? name : "";
    m_children.push_back(child);
    return child;
}

XbcNodeWriter* XbcNodeWriter::GetNode(const char* name) const
{
    auto it = xbc::FindChild(m_children, name);
    return it != m_children.end() ? *it : nullptr;
}

// Reuses the child that GetNode() finds, so a node is added only when the name is absent.
XbcNodeWriter* XbcNodeWriter::GetNodeForce(const char* name)
{
    XbcNodeWriter* child = GetNode(name);
    return child ? child : AddNode(name);
}

int XbcNodeWriter::DelNode(const char* name)
{
    auto it = xbc::FindChild(m_children, name);
    if (it == m_children.end())
        return 0;
    // Saved because erase() makes the iterator invalid. The list drops the child before its
    // reference is released, so it does not hold a dead pointer.
    XbcNodeWriter* child = *it;
    m_children.erase(it);
    child->Release();
    return 1;
}

void XbcNodeWriter::Insert(const char* name, XbcValue&& value)
{
    // The first value stored under a name stays. Looking up first also leaves the caller's value
    // unmoved when the name is taken.
    if (m_values.find(name) == m_values.end())
        m_values.emplace(qfx_singlebyte::XString(name), std::move(value));
}

// True if this node or a node anywhere below it is marked; the search stops at the first one.
bool XbcNodeWriter::LostData() const
{
    if (m_dataLost)
        return true;
    for (const XbcNodeWriter* child : m_children)
        if (child->LostData())
            return true;
    return false;
}

// Layout: three counts (data bytes, values, children), the data, the named values, then each
// child's name followed by that child's own layout. A node's name is written by its parent, so the
// root's name is not stored. A failure midway leaves the bytes already written in the file.
int XbcNodeWriter::Save(VFile_Base& file) const
{
    if (m_dataLost)
        return 0;
    const uint32_t dataLength = DataLength();
    WriteCount(file, dataLength);
    WriteCount(file, uint32_t(m_values.size()));
    WriteCount(file, uint32_t(m_children.size()));
    if (dataLength && file.Write(DataPtr(), dataLength) != dataLength)
        return 0;
    for (const auto& [name, value] : m_values)
    {
        WriteName(file, name);
        if (!WriteValue(file, value))
            return 0;
    }
    for (const XbcNodeWriter* child : m_children)
    {
        WriteName(file, child->m_name);
        if (!child->Save(file))
            return 0;
    }
    return 1;
}

int XbcFileWrite::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (xbc::OfferSelf(this, iid, out))
        return 1;
    // The base handles what this class does not offer, and sets *out to null when it refuses too.
    return XbcNodeWriter::QueryInterface(iid, out);
}

int XbcFileWrite::Save(VFile_Base& file) const
{
    // The whole tree is checked before the first byte goes out, since XbcNodeWriter::Save()
    // notices a lost block only on reaching that node, after its ancestors have been partly
    // written.
    if (LostData())
        return 0;
    WriteU32(file, XBC_MAGIC);
    WriteU32(file, uint32_t(XBC_VERSION_0101));
    return XbcNodeWriter::Save(file);
}

const uint8_t* XbcNodeWriter::DataPtr() const
{
    return static_cast<const uint8_t*>(m_data.GetMemory());
}

uint32_t XbcNodeWriter::DataLength() const
{
    return const_cast<VMemFile&>(m_data).GetLength();
}

void XbcNodeWriter::CopyData(const void* data, uint32_t length)
{
    if (length)
        m_data.Write(data, length);
}
