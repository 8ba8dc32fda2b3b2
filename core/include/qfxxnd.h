#pragma once
// XND node files: a tree of named nodes, each with a 64-bit id, a 32-bit
// value, named attributes and child nodes; every attribute carries one block
// of binary data.
//
// A file is a head (the whole tree with each attribute's data offset and
// size) followed by the data area. Loading reads only the head: attribute
// data stays in the loaded resource and is viewed in place between
// BeginRead and EndRead. Two forms exist side by side:
//   plain (Save / Load): 128-byte UTF-16 name fields, 32-bit counts;
//   safe (SafeSave / SafeLoad): length-prefixed names, 64-bit counts.
// Offsets count from the file's first byte, so a file is saved at position
// 0 to be loadable.
//
// Node names are single-byte (GBK) in memory, attribute names UTF-16; the
// file holds both as UTF-16.
#include <cstdint>
#include <vector>

#include "qfxfile.h"
#include "qfxmemfile.h"
#include "qfxstring.h"
#include "vobject.h"
#include "vres2memory.h"
#include "xbcfile.h"

// Deeper trees are refused: the readers recurse once per level.
constexpr int XND_MAX_DEPTH = 256;
// Name fields of the plain form hold at most this many UTF-16 units.
constexpr int XND_PLAIN_NAME_UNITS = 63;
// The safe reader refuses a node with more attributes than this.
constexpr uint64_t XND_MAX_ATTRIBS = 0x3FFFFFFF;

class ORVANECORE_API XNDAttrib : public AuxIUnknown<XNDAttrib, VIUnknown>, public QFX_IO<XNDAttrib>
{
public:
    XNDAttrib();
    // Shares the other's resource; the data block becomes a private copy
    // (position at its end). An attribute whose data was never opened
    // stays so, still backed by the shared resource.
    XNDAttrib(const XNDAttrib& other);
    XNDAttrib& operator=(const XNDAttrib& other);
    ~XNDAttrib() override;

    // Drops the resource. The data block stays: a block viewed in place is
    // copied first, as the view would not outlive the resource.
    void Cleanup();

    // Opens a new owned block of m_size bytes (zeros), position 0, and
    // lets the resource go: from now on the attribute's data is what is
    // written here. 0 when the block cannot be had (an empty one is open).
    int BeginWrite();
    void EndWrite() {}
    // With a resource: views the attribute's bytes of it in place (read
    // only), position 0. 0, with the block closed, when the bytes do not
    // lie inside the resource or it cannot be mapped. Without a resource
    // it does nothing and the block keeps what was written.
    int BeginRead();
    // With a resource: ends the view. Without one it does nothing.
    void EndRead();

    qfx_unicode::XString m_name;
    // Where the data block lies in the file last loaded or saved.
    uint32_t m_offset = 0;
    uint32_t m_size = 0;
    VMemFile m_data;
    VRes2Memory* m_res = nullptr; // one counted reference, or none

private:
    friend class XNDNode;
    enum class State : uint8_t
    {
        Empty,   // nothing open: a loaded attribute's data is in the resource
        Written, // an owned block, saved as it stands
        Reading, // a view of the resource's memory (one Ptr held)
    };

    // Holds res (adds a reference) as the source of the window.
    void Attach(VRes2Memory* res);
    void Detach();
    // The window [offset, offset + size) of the source lies inside it.
    bool WindowInside() const;
    void CopyFrom(const XNDAttrib& other);
    void CloseData();

    // The bytes in the resource; m_offset and m_size move on when the
    // attribute is saved elsewhere, the window does not.
    uint32_t m_resOffset = 0;
    uint32_t m_resSize = 0;
    State m_state = State::Empty;
};

class ORVANECORE_API XNDNode : public AuxIUnknown<XNDNode, VIUnknown>
{
public:
    XNDNode();
    // Name, id and value copied; attributes shared; children deep-copied.
    XNDNode(const XNDNode& other);
    // Name, id, value and attributes replaced as above; deep copies of the
    // other's children are appended after the children this node has.
    XNDNode& operator=(const XNDNode& other);
    ~XNDNode() override;

    // Name, id, value and attributes as operator=; children untouched.
    void CopyNodeData(const XNDNode& other);
    void Cleanup();

    // A new child appended after the others (null name: empty); the list
    // holds its only reference.
    XNDNode* AddNode(const char* name, const int64_t& id, uint32_t value);
    // 1 when node was a child and is released; 0 otherwise.
    int DelNode(XNDNode* node);
    // The first child of that name, byte for byte; no reference added.
    XNDNode* GetChild(const char* name) const;

    XNDAttrib* AddAttrib(const char* name);
    // The first attribute whose UTF-16 name equals the converted name.
    XNDAttrib* GetAttrib(const char* name) const;
    XNDAttrib* GetAttribForce(const char* name);
    int DelAttrib(const char* name);

    // Write the tree at the file's position: head, data area, then the head
    // again with the true offsets; the position is left at the end of the
    // head. Attributes whose data was never opened carry the resource's
    // bytes over. 0 when a write falls short (what was written stays) or a
    // resource cannot be mapped; Save also refuses, writing nothing, a
    // name longer than 63 UTF-16 units.
    int Save(VFile_Base& file);
    int SafeSave(VFile_Base& file);

    // Read the head from the resource's first byte into this node (emptied
    // first). 0 for a null resource (nothing changes) and for a head that is
    // cut short, holds a count its bytes cannot, nests deeper than
    // XND_MAX_DEPTH, or points an attribute outside the resource; the tree
    // then keeps every node and attribute read before the failure, and
    // failed child subtrees are dropped.
    int Load(VRes2Memory* res);
    int SafeLoad(VRes2Memory* res);

    qfx_singlebyte::XString m_name;
    int64_t m_id = 0;
    uint32_t m_value = 0;
    std::vector<XNDAttrib*> m_attribs; // one counted reference each
    std::vector<XNDNode*> m_children;  // one counted reference each

protected:
    int SaveHead(VFile_Base& file);
    int SaveData(VFile_Base& file);
    int SafeSaveHead(VFile_Base& file);
    int SafeSaveData(VFile_Base& file);
    int LoadHead(VRes2Memory* res, VMemoryReader& reader);
    int SafeLoadHead(VRes2Memory* res, VMemoryReader& reader);

private:
    // The passes both forms share; safe picks how names and counts are
    // stored.
    int SaveTree(VFile_Base& file, bool safe);
    int SaveHead(VFile_Base& file, bool safe);
    int SaveData(VFile_Base& file, bool safe);
    int LoadTree(VRes2Memory* res, bool safe);
    int LoadHead(VRes2Memory* res, VMemoryReader& reader, bool safe, int depth);
    // Every name of the subtree fits a plain name field.
    bool NamesFitPlain() const;
    // The length an attribute's block is saved with.
    static uint32_t SavedSize(const XNDAttrib& a);
    XNDAttrib* NewAttrib(VRes2Memory* res);
    void ShareAttribs(const XNDNode& other);
    void AppendCopiesOf(const XNDNode& other);
};
