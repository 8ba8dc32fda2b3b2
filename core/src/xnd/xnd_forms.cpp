// The plain and safe forms. Both write and read the same head, node by node;
// they differ only in how a name and a count, offset or size are stored:
//   plain: 128-byte UTF-16 name fields, 32-bit counts, offsets and sizes;
//   safe: length-prefixed names, 64-bit counts, offsets and sizes.
#include "qfxtrace.h"
#include "xnd/xnd_io.h"

bool XNDNode::NamesFitPlain() const
{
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
    return SaveTree(file, false);
}

int XNDNode::SafeSave(VFile_Base& file)
{
    return SaveTree(file, true);
}

int XNDNode::SaveHead(VFile_Base& file)
{
    return SaveHead(file, false);
}

int XNDNode::SafeSaveHead(VFile_Base& file)
{
    return SaveHead(file, true);
}

int XNDNode::Load(VRes2Memory* res)
{
    return LoadTree(res, false);
}

int XNDNode::SafeLoad(VRes2Memory* res)
{
    return LoadTree(res, true);
}

int XNDNode::LoadHead(VRes2Memory* res, VMemoryReader& reader)
{
    return LoadHead(res, reader, false, 0);
}

int XNDNode::SafeLoadHead(VRes2Memory* res, VMemoryReader& reader)
{
    return LoadHead(res, reader, true, 0);
}

int XNDNode::SaveTree(VFile_Base& file, bool safe)
{
    const uint32_t start = file.GetPosition();
    if (!SaveHead(file, safe) || !SaveData(file, safe))
        return 0;
    // Names do not change between the passes, so the records keep their
    // sizes and the head is rewritten in place with the offsets the data
    // pass found.
    file.Seek(int32_t(start), VFile_Base::begin);
    return SaveHead(file, safe);
}

int XNDNode::SaveHead(VFile_Base& file, bool safe)
{
    xnd::Writer out(file);
    out.Name(xnd::Wide(m_name), safe);
    out.U64(uint64_t(m_id));
    out.U32(m_value);
    out.Count(m_attribs.size(), safe);
    for (XNDAttrib* a : m_attribs)
    {
        a->m_size = SavedSize(*a);
        out.Name(a->m_name, safe);
        out.Count(a->m_offset, safe);
        out.Count(a->m_size, safe);
    }
    out.Count(m_children.size(), safe);
    if (!out.ok)
        return 0;
    for (XNDNode* child : m_children)
        if (!child->SaveHead(file, safe))
            return 0;
    return 1;
}

int XNDNode::LoadTree(VRes2Memory* res, bool safe)
{
    if (!res)
        return 0;
    Cleanup();
    const void* base = res->Ptr();
    VMemoryReader reader(base, base ? res->Length() : 0);
    const int result = LoadHead(res, reader, safe, 0);
    if (base)
        res->Free();
    if (!result)
        _qfxLevelTraceA(3, "XNDNode::%s: the head of %s is damaged near byte %Iu\r\n", safe ? "SafeLoad" : "Load",
                        res->Name() ? res->Name() : "", size_t(reader.m_pos));
    return result;
}

int XNDNode::LoadHead(VRes2Memory* res, VMemoryReader& reader, bool safe, int depth)
{
    bool whole = true;
    try
    {
        // The safe form names the node only once its id and value are in:
        // a record cut before that leaves the node's name as it was.
        std::u16string name = xnd::ReadName(reader, safe);
        if (!safe)
            m_name = xnd::Narrow(name);
        m_id = int64_t(xnd::ReadU64(reader));
        m_value = xnd::ReadU32(reader);
        if (safe)
            m_name = xnd::Narrow(name);
        const uint64_t attribs = xnd::ReadCount(reader, safe);
        // A plain count cannot pass the bytes its records need; a safe one
        // is refused outright beyond the limit.
        if (safe && attribs > XND_MAX_ATTRIBS)
            return 0;
        for (uint64_t i = 0; i < attribs; ++i)
        {
            if (reader.Left() < xnd::AttribBytes(safe))
                return 0;
            XNDAttrib* a = NewAttrib(res);
            a->m_name = xnd::Wide(xnd::ReadName(reader, safe));
            const uint64_t offset = xnd::ReadCount(reader, safe);
            const uint64_t size = xnd::ReadCount(reader, safe);
            a->m_offset = a->m_resOffset = uint32_t(offset);
            a->m_size = a->m_resSize = uint32_t(size);
            if ((offset | size) >> 32 || !a->WindowInside())
            {
                // Kept by name only, never to be opened outside the file;
                // the rest of the head is still read.
                a->Detach();
                whole = false;
            }
        }
        // The safe writer never sets the high half of the child count.
        const uint32_t children = uint32_t(xnd::ReadCount(reader, safe));
        for (uint32_t i = 0; i < children; ++i)
        {
            if (reader.Left() < xnd::NodeBytes(safe) || depth + 1 >= XND_MAX_DEPTH)
                return 0;
            auto* child = new XNDNode();
            if (!child->LoadHead(res, reader, safe, depth + 1))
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
