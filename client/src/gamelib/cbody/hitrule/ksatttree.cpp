// The attack tree: building, comparing and the bounded stored form.
#include "ksatttree.h"

#include <cstring>
#include <new>

#include "xmem.h"

namespace
{
// Reading through unsigned char keeps bytes of 0x80 and above from being sign-extended into the
// higher ones. Building the value by shifts makes it independent of the machine's byte order and
// of alignment: 2C 01 00 00 gives 300.
int32_t readInt(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// Returns the position after the four bytes, so that writes can be chained.
char* putInt(char* p, int32_t value)
{
    const uint32_t v = uint32_t(value);
    p[0] = char(v & 0xff);
    p[1] = char(v >> 8 & 0xff);
    p[2] = char(v >> 16 & 0xff);
    p[3] = char(v >> 24 & 0xff);
    return p + 4;
}

// The free nodes of this thread, linked through their first bytes. The head
// is a plain pointer, alive as long as the thread: the keeper gives the
// nodes back when the thread ends, and a node deleted after that simply
// waits in the list.
struct FreeNode
{
    // Lies over the first bytes of a dead node, so every pooled block must be at least this large.
    FreeNode* next;
};

thread_local FreeNode* t_freeNodes = nullptr;

struct FreeNodeKeeper
{
    ~FreeNodeKeeper()
    {
        // Ends with a null head, so a node deleted later on this thread starts a new list instead
        // of linking to freed memory.
        while (t_freeNodes)
        {
            FreeNode* n = t_freeNodes;
            t_freeNodes = n->next;
            ::operator delete(static_cast<void*>(n));
        }
    }
};

// The list must be reached through here: the first call on a thread constructs the keeper, and
// without it the nodes would not be given back at thread end.
FreeNode*& freeNodes()
{
    thread_local FreeNodeKeeper keeper;
    (void)keeper;
    return t_freeNodes;
}
} // namespace

// The address checker sees every node's own allocation.
#if defined(__SANITIZE_ADDRESS__)
#define KSATTTREE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KSATTTREE_POOL 0
#endif
#endif
#ifndef KSATTTREE_POOL
#define KSATTTREE_POOL 1
#endif

void* ksAttTree::operator new(size_t size)
{
    if (!KSATTTREE_POOL)
        return ::operator new(size);
    FreeNode*& head = freeNodes();
    // Pooled blocks are handed out for exactly the node size; any other size goes to the global
    // allocator.
    if (size == sizeof(ksAttTree) && head)
    {
        FreeNode* n = head;
        head = n->next;
        return n;
    }
    return ::operator new(size < sizeof(FreeNode) ? sizeof(FreeNode) : size);
}

void ksAttTree::operator delete(void* node) noexcept
{
    if (!node)
        return;
    if (!KSATTTREE_POOL)
    {
        ::operator delete(node);
        return;
    }
    // The block goes to the list of the deleting thread, which need not be the one that allocated
    // it. No lock is needed, as each thread touches only its own list.
    FreeNode*& head = freeNodes();
    auto* n = static_cast<FreeNode*>(node);
    n->next = head;
    head = n;
}

ksAttTree::~ksAttTree()
{
    Clear();
}

void ksAttTree::Clear()
{
    // Siblings one by one, so that a long list of children does not nest
    // the destructors.
    while (m_first)
    {
        ksAttTree* child = m_first;
        // The next sibling must be read before the delete, which reuses the node's first bytes for
        // the free list link.
        m_first = child->m_next;
        child->m_next = nullptr;
        delete child;
    }
    // Append looks at m_last to decide whether the list is empty, so it must not keep pointing at
    // a deleted child.
    m_last = nullptr;
    m_count = 0;
}

std::vector<const ksAttTree*> ksAttTree::Children() const
{
    std::vector<const ksAttTree*> out;
    out.reserve(m_count);
    for (const ksAttTree* c = m_first; c; c = c->m_next)
        out.push_back(c);
    return out;
}

// Takes ownership. The child must not be in another list, since its sibling link is overwritten.
void ksAttTree::Append(ksAttTree* child)
{
    child->m_next = nullptr;
    if (m_last)
        m_last->m_next = child;
    else
        m_first = child;
    m_last = child;
    ++m_count;
}

void ksAttTree::EraseAfter(ksAttTree* prev)
{
    ksAttTree* gone = prev ? prev->m_next : m_first;
    if (!gone)
        return;
    if (prev)
        prev->m_next = gone->m_next;
    else
        m_first = gone->m_next;
    // Erasing the only child leaves prev null, so both ends of the list become null together.
    if (m_last == gone)
        m_last = prev;
    gone->m_next = nullptr;
    --m_count;
    delete gone;
}

void ksAttTree::AppendChildrenOf(ksAttTree& other)
{
    if (!other.m_first)
        return;
    if (m_last)
        m_last->m_next = other.m_first;
    else
        m_first = other.m_first;
    m_last = other.m_last;
    m_count += other.m_count;
    // The other node must forget the children, or its destructor would delete nodes that now
    // belong here.
    other.m_first = other.m_last = nullptr;
    other.m_count = 0;
}

void ksAttTree::SetData(const std::vector<AttKey*>& keys, int depth)
{
    if (depth < 0 || size_t(depth) >= keys.size())
        return;
    const AttKey* k = keys[size_t(depth)];
    m_key = k ? k->key : 0;
    m_mode = k ? k->mode : 0;
    // The child is made before the depth is tested, which is where the empty end node comes from.
    // The list (7, 1000, 55, 1) from depth 0 gives five nodes: one for each element and the end
    // node.
    auto* child = new ksAttTree();
    child->SetData(keys, depth + 1);
    Append(child);
}

// Equality is tested before the mode, so an equal key matches in mode 1 too. With 1000 stored in
// mode 1, 1000 gives 1, 1400 gives -1 and 900 gives 0.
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
    // Running out of keys means that every element was matched on the way down.
    if (depth < 0 || size_t(depth) >= keys.size())
        return 1;
    const AttKey* k = keys[size_t(depth)];
    const int32_t key = k ? k->key : 0;
    ksAttTree* prev = nullptr;
    for (ksAttTree* child = m_first; child; prev = child, child = child->m_next)
    {
        const int32_t c = CompareKey(key, child);
        if (c == 1)
        {
            // The first matching child decides; later siblings are not tried. Results 0, 1 and -2
            // go up unchanged, so only the level directly above a stale one does the replacing.
            const int32_t r = child->MyCompare(keys, depth + 1);
            if (r != -1)
                return r;
            // The child's level went stale: the list takes its place, at
            // the end of the children.
            EraseAfter(prev);
            auto* fresh = new ksAttTree();
            fresh->SetData(keys, depth);
            Append(fresh);
            return -2;
        }
        if (c == -1)
        {
            // Deletes the child being looked at along with its siblings, so the loop cannot go on.
            // For stored 7 > 1000 and the list 7, 1400, this runs in node 7, and its parent then
            // replaces node 7 with the new chain and answers -2.
            Clear();
            return -1;
        }
    }
    auto* fresh = new ksAttTree();
    fresh->SetData(keys, depth);
    Append(fresh);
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
    for (int32_t i = 0; i < count; ++i)
    {
        auto* child = new ksAttTree();
        // Linked before it is read, so that a failure below leaves it owned by this node and freed
        // with it.
        Append(child);
        const int n = child->ReadNode(bytes + used, length - used, depth + 1);
        if (n < 0)
            return -1;
        used += n;
    }
    return used;
}

int ksAttTree::ReadFromBinary(const char* bytes, int length)
{
    if (!bytes)
        return 0;
    // Reading into a separate tree is what keeps this node unchanged when the bytes are refused.
    // Bytes after the root's subtree are not an error; the return value tells how many were used.
    ksAttTree read;
    const int n = read.ReadNode(bytes, length, 0);
    if (n < 0)
        return -1;
    m_key = read.m_key;
    m_mode = read.m_mode;
    AppendChildrenOf(read);
    return n;
}

int ksAttTree::EncodedSize() const
{
    int n = kNodeBytes;
    for (const ksAttTree* c = m_first; c; c = c->m_next)
        n += c->EncodedSize();
    return n;
}

// Parent first, then each child's whole subtree, the order ReadNode expects. The space at out must
// hold EncodedSize() bytes, as nothing is checked here.
char* ksAttTree::WriteTo(char* out) const
{
    out = putInt(out, m_key);
    out = putInt(out, m_mode);
    out = putInt(out, int32_t(m_count));
    for (const ksAttTree* c = m_first; c; c = c->m_next)
        out = c->WriteTo(out);
    return out;
}

void ksAttTree::WriteToBinary(xmem* buffer) const
{
    if (!buffer)
        return;
    // One growth of the buffer for the whole tree.
    const size_t start = buffer->getSize();
    const size_t size = size_t(EncodedSize());
    if (char* out = buffer->getBuf(start, size))
        WriteTo(out);
}

bool ksAttTree::CopyFrom(const ksAttTree* other)
{
    if (!other)
        return false;
    // Going through bytes leaves the other tree unchanged, and the two share no nodes.
    xmem buffer(__FILE__, __LINE__, "ksAttTree::CopyFrom", 64, 64);
    other->WriteToBinary(&buffer);
    ReadFromBinary(buffer.getBuf(), int(buffer.getSize()));
    return true;
}
