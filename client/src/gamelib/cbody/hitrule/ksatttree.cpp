// The attack tree: building, comparing and the bounded stored form.
#include "ksatttree.h"

#include <cstring>

#include "xmem.h"

namespace
{
int32_t readInt(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void putInt(char* p, int32_t value)
{
    const uint32_t v = uint32_t(value);
    p[0] = char(v & 0xff);
    p[1] = char(v >> 8 & 0xff);
    p[2] = char(v >> 16 & 0xff);
    p[3] = char(v >> 24 & 0xff);
}
} // namespace

ksAttTree::~ksAttTree() = default;

void ksAttTree::Clear()
{
    m_children.clear();
}

void ksAttTree::SetData(const std::vector<AttKey*>& keys, int depth)
{
    if (depth < 0 || size_t(depth) >= keys.size())
        return;
    const AttKey* k = keys[size_t(depth)];
    m_key = k ? k->key : 0;
    m_mode = k ? k->mode : 0;
    auto child = std::make_unique<ksAttTree>();
    child->SetData(keys, depth + 1);
    m_children.push_back(std::move(child));
}

int32_t ksAttTree::CompareKey(int32_t key, const ksAttTree* node)
{
    if (key == node->m_key)
        return 1;
    if (node->m_mode == 0)
        return 0;
    if (node->m_mode == 1)
        return key > node->m_key ? -1 : 0;
    return 1;
}

int32_t ksAttTree::MyCompare(const std::vector<AttKey*>& keys, int depth)
{
    if (depth < 0 || size_t(depth) >= keys.size())
        return 1;
    const AttKey* k = keys[size_t(depth)];
    const int32_t key = k ? k->key : 0;
    for (size_t i = 0; i < m_children.size(); ++i)
    {
        const int32_t c = CompareKey(key, m_children[i].get());
        if (c == 1)
        {
            const int32_t r = m_children[i]->MyCompare(keys, depth + 1);
            if (r != -1)
                return r;
            // The child's level went stale: the list takes its place, at
            // the end of the children.
            m_children.erase(m_children.begin() + std::ptrdiff_t(i));
            auto fresh = std::make_unique<ksAttTree>();
            fresh->SetData(keys, depth);
            m_children.push_back(std::move(fresh));
            return -2;
        }
        if (c == -1)
        {
            m_children.clear();
            return -1;
        }
    }
    auto fresh = std::make_unique<ksAttTree>();
    fresh->SetData(keys, depth);
    m_children.push_back(std::move(fresh));
    return 0;
}

int ksAttTree::ReadNode(const char* bytes, int length, int depth)
{
    if (depth > kMaxDepth || length < kNodeBytes)
        return -1;
    m_key = readInt(bytes);
    m_mode = readInt(bytes + 4);
    const int32_t count = readInt(bytes + 8);
    int used = kNodeBytes;
    // Every child needs at least a node's bytes: a count the rest cannot
    // hold is refused before anything is made for it.
    if (count < 0 || count > (length - used) / kNodeBytes)
        return -1;
    m_children.reserve(m_children.size() + size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        auto child = std::make_unique<ksAttTree>();
        const int n = child->ReadNode(bytes + used, length - used, depth + 1);
        if (n < 0)
            return -1;
        used += n;
        m_children.push_back(std::move(child));
    }
    return used;
}

int ksAttTree::ReadFromBinary(const char* bytes, int length)
{
    if (!bytes)
        return 0;
    ksAttTree read;
    const int n = read.ReadNode(bytes, length, 0);
    if (n < 0)
        return -1;
    m_key = read.m_key;
    m_mode = read.m_mode;
    m_children.reserve(m_children.size() + read.m_children.size());
    for (auto& child : read.m_children)
        m_children.push_back(std::move(child));
    return n;
}

int ksAttTree::EncodedSize() const
{
    int n = kNodeBytes;
    for (const auto& child : m_children)
        n += child->EncodedSize();
    return n;
}

void ksAttTree::WriteToBinary(xmem* buffer) const
{
    if (!buffer)
        return;
    char head[kNodeBytes];
    putInt(head, m_key);
    putInt(head + 4, m_mode);
    putInt(head + 8, int32_t(m_children.size()));
    buffer->append(head, sizeof head);
    for (const auto& child : m_children)
        child->WriteToBinary(buffer);
}

bool ksAttTree::CopyFrom(const ksAttTree* other)
{
    if (!other)
        return false;
    xmem buffer(__FILE__, __LINE__, "ksAttTree::CopyFrom", 64, 64);
    other->WriteToBinary(&buffer);
    ReadFromBinary(buffer.getBuf(), int(buffer.getSize()));
    return true;
}
