#pragma once
// The attack tree: which attack key lists a body has already seen, so that
// one attack counts once. A key list is a short sequence of integers (for
// the hit rule: attacker id, state start time, attack definition id, weapon
// value); the tree keeps every list it has seen as a path from its root,
// sharing prefixes, and answers in one walk whether a list is new, known, or
// newer than a stored one. The root's own key is never compared.
//
// The mode an element carries is copied into the node built from it and
// decides how later lists compare with that node: 0 exact, 1 monotonic (a
// larger incoming key makes the stored branch stale), anything else matches
// every key.
//
// Stored form (little-endian, no header, no padding), recursively from the
// root: key (int32), mode (int32), child count N (int32), then the N children
// in order. The reader is bounded by the stored length and refuses a blob
// whose counts it cannot hold, so a damaged column never reads past its end.
#include <cstddef>
#include <cstdint>
#include <vector>

class xmem;

// One element of a key list; the caller owns it.
struct AttKey
{
    int32_t key = 0;
    int32_t mode = 0;
};

class ksAttTree
{
public:
    // Deeper blobs are refused: no list the game builds comes near it, and
    // it bounds the reader's recursion.
    static constexpr int kMaxDepth = 64;
    // Bytes of one node without its children.
    static constexpr int kNodeBytes = 12;

    ksAttTree() = default;
    ksAttTree(const ksAttTree&) = delete;
    ksAttTree& operator=(const ksAttTree&) = delete;
    ~ksAttTree();

    // A check reads, compares and drops a whole tree: nodes come from a
    // free list of the thread's own, so a read costs no allocator call once
    // a tree of that size has been seen.
    static void* operator new(size_t size);
    static void operator delete(void* node) noexcept;

    // From the element at depth on: this node takes its key and mode and gets
    // one new child built from the rest. Nothing when depth is past the end;
    // a chain therefore ends in a node with key 0, mode 0 and no children.
    void SetData(const std::vector<AttKey*>& keys, int depth);
    // 1: the list is already in the tree; 0: a new branch was added; -2: a
    // stale branch was replaced by the list; -1: this node's children were
    // all dropped (the caller one level up replaces it).
    int32_t MyCompare(const std::vector<AttKey*>& keys, int depth);
    // 1 match, 0 no match, -1 the node is stale against the incoming key.
    static int32_t CompareKey(int32_t key, const ksAttTree* node);

    // Reads one node with its subtree from at most length bytes, appending
    // the children to those already present. The bytes consumed; 0 for null
    // bytes; -1 for a blob that is truncated, has a negative child count, a
    // count the remaining bytes cannot hold or a depth past kMaxDepth. A
    // refused blob leaves the node as it was.
    int ReadFromBinary(const char* bytes, int length);
    // Appends the node with its subtree in the stored form.
    void WriteToBinary(xmem* buffer) const;
    // Appends a copy of other's children to this node and takes its key and
    // mode (through the stored form); false for null.
    bool CopyFrom(const ksAttTree* other);

    // The encoded size of the node with its subtree.
    int EncodedSize() const;
    // Removes every child with its subtree.
    void Clear();

    int32_t Key() const { return m_key; }
    int32_t Mode() const { return m_mode; }
    // The children in order.
    std::vector<const ksAttTree*> Children() const;
    size_t ChildCount() const { return m_count; }

private:
    // The reader of one node at that depth: fills this node (key, mode,
    // children appended) or answers -1, leaving partly read children that
    // the caller discards.
    int ReadNode(const char* bytes, int length, int depth);
    // Writes the node with its subtree at out; the bytes written.
    char* WriteTo(char* out) const;
    void Append(ksAttTree* child);
    // Unlinks the child after prev (the first child when prev is null) and
    // deletes it with its subtree.
    void EraseAfter(ksAttTree* prev);
    // Takes over other's children, after its own.
    void AppendChildrenOf(ksAttTree& other);

    // The children as a list in insertion order; each node owns its first
    // child and its next sibling.
    ksAttTree* m_first = nullptr;
    ksAttTree* m_last = nullptr;
    ksAttTree* m_next = nullptr;
    size_t m_count = 0;
    int32_t m_key = 0;
    int32_t m_mode = 0;
};
