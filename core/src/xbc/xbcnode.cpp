// The read tree: XbcNode and XbcFile.
#include <algorithm>

#include "xbc_io.h"

const char* io_exception::what() const noexcept
{
    return "io exception";
}

namespace
{
// The smallest child entry of a record: an empty name, then the record's
// head (24 bytes in 0x101, 32 in 0x102). Reservations never exceed what
// the remaining bytes could hold.
constexpr uint32_t kMinChild0101 = 6 + 24;
constexpr uint32_t kMinChild0102 = 6 + 32;

// Holds one mapping of a resource for a scope, exceptions included.
class Mapping
{
public:
    explicit Mapping(VRes2Memory* res) : m_res(res), m_ptr(res->Ptr()) {}
    ~Mapping()
    {
        if (m_ptr)
            m_res->Free();
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    const void* Ptr() const { return m_ptr; }

private:
    VRes2Memory* m_res;
    const void* m_ptr;
};

// A new child that is released unless it is handed to the parent's list.
class ChildGuard
{
public:
    ChildGuard() : m_node(new XbcNode()) {}
    ~ChildGuard()
    {
        if (m_node)
            m_node->Release();
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    XbcNode* operator->() const { return m_node; }
    XbcNode& operator*() const { return *m_node; }
    XbcNode* Take()
    {
        XbcNode* n = m_node;
        m_node = nullptr;
        return n;
    }

private:
    XbcNode* m_node;
};

// Points the data window at [offset, offset + length) of res when the block
// lies wholly inside it; an empty window otherwise.
void PlaceData(VSubRes2Memory& data, VRes2Memory* res, uint64_t offset, uint32_t length)
{
    if (offset + length <= res->Length())
        data.Attach(res, uint32_t(offset), length);
    else
        data.Detach();
}

// Reads V value entries; a name already present keeps its first value.
bool ReadValues(VMemoryReader& r, uint32_t count, XbcValueMap& values)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        qfx_singlebyte::XString name = xbc::ReadName(r);
        XbcValue value;
        if (!xbc::ReadValue(r, value))
            return false;
        if (values.find(name) == values.end())
            values.emplace(std::move(name), std::move(value));
    }
    return true;
}

// Reads count child entries, each a name and the record load reads; minChild
// is the smallest entry of the version. 0 when a child fails (it is dropped).
template <class Load>
int ReadChildren(VMemoryReader& r, uint32_t count, uint32_t minChild, std::vector<XbcNode*>& children, Load load)
{
    children.reserve(std::min(count, r.Left() / minChild));
    for (uint32_t i = 0; i < count; ++i)
    {
        qfx_singlebyte::XString name = xbc::ReadName(r);
        ChildGuard child;
        if (!load(*child))
            return 0;
        child->m_name = std::move(name);
        children.push_back(child.Take());
    }
    return 1;
}
} // namespace

XbcNode::XbcNode(VIUnknown* outer) : AuxIUnknown<XbcNode, VIUnknown>(outer) {}

XbcNode::~XbcNode()
{
    xbc::ReleaseAll(m_children);
}

int XbcNode::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (xbc::OfferSelf(this, iid, out))
        return 1;
    *out = nullptr;
    return 0;
}

XbcNode* XbcNode::GetNode(const char* name) const
{
    auto it = xbc::FindChild(m_children, name);
    return it != m_children.end() ? *it : nullptr;
}

const XbcValue* XbcNode::Find(const char* name, uint32_t code) const
{
    auto it = m_values.find(name);
    if (it == m_values.end())
        return nullptr;
    if (it->second.type() != code)
        throw qfx_bad_cast();
    return &it->second;
}

int XbcNode::Load_0101(VRes2Memory* res, VMemoryReader& reader)
{
    return Load0101(res, reader, 0);
}

int XbcNode::Load0101(VRes2Memory* res, VMemoryReader& reader, int depth)
{
    if (!res || depth > XBC_MAX_DEPTH)
        return 0;
    uint32_t dataLength = xbc::ReadCount(reader);
    uint32_t valueCount = xbc::ReadCount(reader);
    uint32_t childCount = xbc::ReadCount(reader);

    PlaceData(m_data, res, reader.m_pos, dataLength);
    reader.m_pos += std::min(dataLength, reader.Left());

    if (!ReadValues(reader, valueCount, m_values))
        return 0;
    return ReadChildren(reader, childCount, kMinChild0101, m_children,
                        [&](XbcNode& child) { return child.Load0101(res, reader, depth + 1); });
}

int XbcNode::Load_0102(VRes2Memory* res, uint32_t offset)
{
    if (!res)
        return 0;
    Mapping map(res);
    if (!map.Ptr())
        return 0;
    VMemoryReader reader(map.Ptr(), res->Length(), offset);
    return Load0102(res, reader, 0);
}

// Reads the record at the cursor and leaves the cursor after it. Child
// entries lie one after another, each a name followed by the child's whole
// record, as in 0x101; only the data blocks lie elsewhere.
int XbcNode::Load0102(VRes2Memory* res, VMemoryReader& reader, int depth)
{
    if (depth > XBC_MAX_DEPTH)
        return 0;
    const uint32_t start = reader.m_pos;
    uint32_t dataOffset = xbc::ReadCount(reader);
    uint32_t dataLength = xbc::ReadCount(reader);
    uint32_t valueCount = xbc::ReadCount(reader);
    uint32_t childCount = xbc::ReadCount(reader);

    PlaceData(m_data, res, uint64_t(start) + dataOffset, dataLength);

    if (!ReadValues(reader, valueCount, m_values))
        return 0;
    return ReadChildren(reader, childCount, kMinChild0102, m_children,
                        [&](XbcNode& child) { return child.Load0102(res, reader, depth + 1); });
}

XbcFile::XbcFile(VIUnknown* outer) : XbcNode(outer) {}

XbcFile::~XbcFile()
{
    if (m_source)
        m_source->Release();
}

int XbcFile::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (xbc::OfferSelf(this, iid, out))
        return 1;
    return XbcNode::QueryInterface(iid, out);
}

int XbcFile::Load(VRes2Memory* res)
{
    if (!res || res->Length() < 8)
        return 0;
    Mapping map(res);
    if (!map.Ptr())
        return 0;
    VMemoryReader reader(map.Ptr(), res->Length());
    const xbc::NameCacheScope names;
    uint32_t magic = xbc::ReadU32(reader);
    int32_t version = int32_t(xbc::ReadU32(reader));
    if (magic != XBC_MAGIC || version < XBC_VERSION_0101)
        return 0;

    m_version = version;
    res->AddRef();
    if (m_source)
        m_source->Release();
    m_source = res;

    if (version == XBC_VERSION_0101)
        return Load0101(res, reader, 0);
    return Load0102(res, reader, 0);
}
