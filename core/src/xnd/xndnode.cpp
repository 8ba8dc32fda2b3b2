// XNDNode: the tree operations, and the data pass that both forms share.
#include <algorithm>

#include "qfxtrace.h"
#include "xnd/xnd_io.h"

namespace
{
// One reference is dropped per entry, so an attribute shared with a copied node lives on there.
void ReleaseAll(std::vector<XNDAttrib*>& list)
{
    for (XNDAttrib* a : list)
        a->Release();
    list.clear();
}

void ReleaseAll(std::vector<XNDNode*>& list)
{
    for (XNDNode* n : list)
        n->Release();
    list.clear();
}
} // namespace

XNDNode::XNDNode() : AuxIUnknown<XNDNode, VIUnknown>(nullptr) {}

// Attributes are shared, so a change to one shows in both nodes, while children are copied
// recursively through this constructor.
XNDNode::XNDNode(const XNDNode& other)
    : AuxIUnknown<XNDNode, VIUnknown>(nullptr), m_name(other.m_name), m_id(other.m_id), m_value(other.m_value)
{
    ShareAttribs(other);
    m_children.reserve(other.m_children.size());
    for (const XNDNode* child : other.m_children)
        xnd::Append(m_children, new XNDNode(*child));
}

// Name, id, value and attributes are replaced, but copied children join those already present: a
// node with 2 children assigned from one with 3 ends up with 5.
XNDNode& XNDNode::operator=(const XNDNode& other)
{
    if (this == &other)
        return *this;
    CopyNodeData(other);
    AppendCopiesOf(other);
    return *this;
}

XNDNode::~XNDNode()
{
    Cleanup();
}

void XNDNode::CopyNodeData(const XNDNode& other)
{
    if (this == &other)
        return;
    m_name = other.m_name;
    m_id = other.m_id;
    m_value = other.m_value;
    std::vector<XNDAttrib*> old;
    // ShareAttribs appends, so the old list is moved aside to give it an empty one; the children
    // are not touched.
    old.swap(m_attribs);
    ShareAttribs(other);
    ReleaseAll(old);
}

void XNDNode::ShareAttribs(const XNDNode& other)
{
    // Room is made before any reference is taken, so push_back cannot throw and leave a count that
    // no list owns.
    m_attribs.reserve(other.m_attribs.size());
    for (XNDAttrib* a : other.m_attribs)
    {
        a->AddRef();
        m_attribs.push_back(a);
    }
}

void XNDNode::AppendCopiesOf(const XNDNode& other)
{
    // The other may lie inside this subtree or hold it: every copy is made
    // before anything is appended, so no copy sees another.
    std::vector<XNDNode*> copies;
    copies.reserve(other.m_children.size());
    try
    {
        for (const XNDNode* s : other.m_children)
        {
            // The empty node is listed before it is filled, so the catch block can release it if
            // the assignment throws.
            xnd::Append(copies, new XNDNode());
            *copies.back() = *s;
        }
        // Reserving inside the try block means the insert below cannot fail after ownership starts
        // to move to m_children.
        m_children.reserve(m_children.size() + copies.size());
    }
    catch (...)
    {
        ReleaseAll(copies);
        throw;
    }
    m_children.insert(m_children.end(), copies.begin(), copies.end());
}

void XNDNode::Cleanup()
{
    ReleaseAll(m_attribs);
    ReleaseAll(m_children);
}

// The child list owns the new node; the returned pointer is borrowed and ends with DelNode or
// Cleanup unless the caller adds a reference.
XNDNode* XNDNode::AddNode(const char* name, const int64_t& id, uint32_t value)
{
    XNDNode* node = new XNDNode();
    if (name)
        node->m_name = name;
    node->m_id = id;
    node->m_value = value;
    xnd::Append(m_children, node);
    return node;
}

// Direct children alone are searched. The entry leaves the list before its release, so the list
// never holds a dead pointer.
int XNDNode::DelNode(XNDNode* node)
{
    auto it = std::find(m_children.begin(), m_children.end(), node);
    if (!node || it == m_children.end())
        return 0;
    m_children.erase(it);
    node->Release();
    return 1;
}

// The first match wins, so a later child of the same name stays hidden until the earlier one is
// deleted.
XNDNode* XNDNode::GetChild(const char* name) const
{
    const char* want = name ? name : "";
    for (XNDNode* child : m_children)
        if (child->m_name == want)
            return child;
    return nullptr;
}

// Names are not checked for duplicates here; GetAttribForce is the way to reuse an existing
// attribute.
XNDAttrib* XNDNode::AddAttrib(const char* name)
{
    XNDAttrib* a = NewAttrib(nullptr);
    a->m_name = xnd::Wide(name);
    return a;
}

XNDAttrib* XNDNode::NewAttrib(VRes2Memory* res)
{
    auto* a = new XNDAttrib();
    try
    {
        m_attribs.push_back(a);
    }
    catch (...)
    {
        // The attribute never reached the list, so nobody else would release it.
        a->Release();
        throw;
    }
    a->Attach(res);
    return a;
}

XNDAttrib* XNDNode::GetAttrib(const char* name) const
{
    const qfx_unicode::XString want = xnd::Wide(name);
    for (XNDAttrib* a : m_attribs)
        if (a->m_name == want)
            return a;
    return nullptr;
}

XNDAttrib* XNDNode::GetAttribForce(const char* name)
{
    XNDAttrib* a = GetAttrib(name);
    return a ? a : AddAttrib(name);
}

int XNDNode::DelAttrib(const char* name)
{
    XNDAttrib* a = GetAttrib(name);
    if (!a)
        return 0;
    // GetAttrib took the pointer from this same list, so the find cannot miss. Of several
    // attributes with one name, the first goes.
    m_attribs.erase(std::find(m_attribs.begin(), m_attribs.end(), a));
    a->Release();
    return 1;
}

int XNDNode::SaveData(VFile_Base& file)
{
    return SaveData(file, false);
}

int XNDNode::SafeSaveData(VFile_Base& file)
{
    return SaveData(file, true);
}

// Each attribute's block goes where the file stands now. A block that was
// never opened is taken from the resource it was loaded from, so a loaded
// tree saves whole without its attributes being read first.
int XNDNode::SaveData(VFile_Base& file, bool safe)
{
    xnd::Writer out(file);
    for (XNDAttrib* a : m_attribs)
    {
        // The head written before this pass still holds old offsets; SafeSave writes it again to
        // store these. With the file at 100 and blocks of 10 and 20 bytes, the offsets are 100 and
        // 110.
        a->m_offset = file.GetPosition();
        if (a->m_state != XNDAttrib::State::Empty)
        {
            out.Put(a->m_data.GetMemory(), a->m_data.GetLength());
        }
        else if (a->m_res && a->m_resSize)
        {
            const void* base = a->WindowInside() ? a->m_res->Ptr() : nullptr;
            if (!base)
            {
                _qfxLevelTraceA(3,
                                "XNDNode::%s: the data of an attribute cannot be read from its resource\r\n",
                                safe ? "SafeSave" : "Save");
                return 0;
            }
            out.Put(static_cast<const uint8_t*>(base) + a->m_resOffset, a->m_resSize);
            a->m_res->Free();
        }
        if (!out.ok)
            return 0;
    }
    for (XNDNode* child : m_children)
        if (!child->SaveData(file, safe))
            return 0;
    return 1;
}

// The choice here must mirror SaveData, or the size in the head would disagree with the bytes
// written: an open block counts by its length, an unopened one by its resource window, and one
// with neither as 0.
uint32_t XNDNode::SavedSize(const XNDAttrib& a)
{
    if (a.m_state != XNDAttrib::State::Empty)
        return const_cast<VMemFile&>(a.m_data).GetLength();
    return a.m_res ? a.m_resSize : 0;
}
