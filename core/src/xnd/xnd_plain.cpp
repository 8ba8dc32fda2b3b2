// The plain form: 128-byte UTF-16 name fields, 32-bit counts, offsets and
// sizes.
#include "qfxtrace.h"
#include "xnd/xnd_io.h"

// Writes and reads a node tree as one run of head records, parents before their children, with
// attribute data saved in a separate pass. Save checks the names of the whole tree, writes the
// head, lets SaveData run, then writes the head again. Load clears the node and rebuilds the tree
// recursively from one reader whose position all levels share. Both directions must keep the same
// field order and widths.
bool XNDNode::NamesFitPlain() const
{
    // Measured after widening, because the field's room is counted in UTF-16 units, not in the
    // bytes of m_name.
    if (xnd::Wide(m_name).GetLength() > XND_PLAIN_NAME_UNITS)
        return false;
    for (const XNDAttrib* a : m_attribs)
        if (a->m_name.GetLength() > XND_PLAIN_NAME_UNITS)
            return false;
    for (const XNDNode* child : m_children)
        if (!child->NamesFitPlain())
            return false;
    return true;
}

int XNDNode::Save(VFile_Base& file)
{
    // A longer name has no room in its field: refused before anything is
    // written, rather than cut.
    if (!NamesFitPlain())
    {
        _qfxLevelTraceA(3, "XNDNode::Save: a name is longer than %d UTF-16 units\r\n", XND_PLAIN_NAME_UNITS);
        return 0;
    }
    const uint32_t start = file.GetPosition();
    if (!SaveHead(file) || !SaveData(file))
        return 0;
    // The records keep their sizes, so the head is rewritten in place with
    // the offsets the data pass found.
    file.Seek(int32_t(start), VFile_Base::begin);
    return SaveHead(file);
}

// A node takes 148 bytes plus 136 for each attribute, so one with two attributes and no children
// takes 420.
int XNDNode::SaveHead(VFile_Base& file)
{
    xnd::Writer out(file);
    out.PlainName(xnd::Wide(m_name));
    out.U64(uint64_t(m_id));
    out.U32(m_value);
    out.U32(uint32_t(m_attribs.size()));
    for (XNDAttrib* a : m_attribs)
    {
        a->m_size = SavedSize(*a);
        out.PlainName(a->m_name);
        out.U32(a->m_offset);
        out.U32(a->m_size);
    }
    out.U32(uint32_t(m_children.size()));
    // One test covers all the fields above, since the writer skips everything after a short write.
    // It must precede the children, who start with writers of their own.
    if (!out.ok)
        return 0;
    for (XNDNode* child : m_children)
        if (!child->SaveHead(file))
            return 0;
    return 1;
}

int XNDNode::Load(VRes2Memory* res)
{
    if (!res)
        return 0;
    Cleanup();
    const void* base = res->Ptr();
    // Without data the reader is empty, so the first field fails and the load ends in the same
    // logged failure.
    VMemoryReader reader(base, base ? res->Length() : 0);
    const int result = LoadHead(res, reader);
    if (base)
        res->Free();
    if (!result)
        _qfxLevelTraceA(3, "XNDNode::Load: the head of %s is damaged near byte %Iu\r\n",
                        res->Name() ? res->Name() : "", size_t(reader.m_pos));
    return result;
}

int XNDNode::LoadHead(VRes2Memory* res, VMemoryReader& reader)
{
    return LoadHead(res, reader, 0);
}

int XNDNode::LoadHead(VRes2Memory* res, VMemoryReader& reader, int depth)
{
    bool whole = true;
    try
    {
        m_name = xnd::Narrow(xnd::ReadPlainName(reader));
        m_id = int64_t(xnd::ReadU64(reader));
        m_value = xnd::ReadU32(reader);
        const uint32_t attribs = xnd::ReadU32(reader);
        for (uint32_t i = 0; i < attribs; ++i)
        {
            // Bounds a false count by the bytes left: with 300 left, two attributes are made and
            // the third is refused.
            if (reader.Left() < xnd::kPlainAttribBytes)
                return 0;
            XNDAttrib* a = NewAttrib(res);
            a->m_name = xnd::Wide(xnd::ReadPlainName(reader));
            a->m_offset = a->m_resOffset = xnd::ReadU32(reader);
            a->m_size = a->m_resSize = xnd::ReadU32(reader);
            if (!a->WindowInside())
            {
                // Kept by name only, never to be opened outside the file;
                // the rest of the head is still read.
                a->Detach();
                whole = false;
            }
        }
        const uint32_t children = xnd::ReadU32(reader);
        for (uint32_t i = 0; i < children; ++i)
        {
            // The root is depth 0, so the deepest node allowed is at XND_MAX_DEPTH - 1, which
            // bounds the recursion.
            if (reader.Left() < xnd::kPlainNodeBytes || depth + 1 >= XND_MAX_DEPTH)
                return 0;
            auto* child = new XNDNode();
            if (!child->LoadHead(res, reader, depth + 1))
            {
                child->Release();
                return 0;
            }
            xnd::Append(m_children, child);
        }
        return whole ? 1 : 0;
    }
    catch (const io_exception&)
    {
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
}
