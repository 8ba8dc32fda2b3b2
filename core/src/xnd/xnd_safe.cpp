// The safe form: length-prefixed names, 64-bit counts, offsets and sizes,
// every field read and written whole.
#include "qfxtrace.h"
#include "xnd/xnd_io.h"

int XNDNode::SafeSave(VFile_Base& file)
{
    const uint32_t start = file.GetPosition();
    if (!SafeSaveHead(file) || !SafeSaveData(file))
        return 0;
    // Names do not change between the passes, so the records keep their
    // sizes and the head is rewritten in place.
    file.Seek(int32_t(start), VFile_Base::begin);
    return SafeSaveHead(file);
}

int XNDNode::SafeSaveHead(VFile_Base& file)
{
    xnd::Writer out(file);
    out.SafeString(xnd::Wide(m_name));
    out.U64(uint64_t(m_id));
    out.U32(m_value);
    out.U64(m_attribs.size());
    for (XNDAttrib* a : m_attribs)
    {
        a->m_size = SavedSize(*a);
        out.SafeString(a->m_name);
        out.U64(a->m_offset);
        out.U64(a->m_size);
    }
    out.U64(m_children.size());
    if (!out.ok)
        return 0;
    for (XNDNode* child : m_children)
        if (!child->SafeSaveHead(file))
            return 0;
    return 1;
}

int XNDNode::SafeLoad(VRes2Memory* res)
{
    if (!res)
        return 0;
    Cleanup();
    const void* base = res->Ptr();
    VMemoryReader reader(base, base ? res->Length() : 0);
    const int result = SafeLoadHead(res, reader);
    if (base)
        res->Free();
    if (!result)
        _qfxLevelTraceA(3, "XNDNode::SafeLoad: the head of %s is damaged near byte %Iu\r\n",
                        res->Name() ? res->Name() : "", size_t(reader.m_pos));
    return result;
}

int XNDNode::SafeLoadHead(VRes2Memory* res, VMemoryReader& reader)
{
    return SafeLoadHead(res, reader, 0);
}

int XNDNode::SafeLoadHead(VRes2Memory* res, VMemoryReader& reader, int depth)
{
    bool whole = true;
    try
    {
        const std::u16string name = xnd::ReadSafeString(reader);
        m_id = int64_t(xnd::ReadU64(reader));
        m_value = xnd::ReadU32(reader);
        m_name = xnd::Narrow(name);
        const uint64_t attribs = xnd::ReadU64(reader);
        if (attribs > XND_MAX_ATTRIBS)
            return 0;
        for (uint64_t i = 0; i < attribs; ++i)
        {
            if (reader.Left() < xnd::kSafeAttribBytes)
                return 0;
            XNDAttrib* a = NewAttrib(res);
            a->m_name = xnd::Wide(xnd::ReadSafeString(reader));
            const uint64_t offset = xnd::ReadU64(reader);
            const uint64_t size = xnd::ReadU64(reader);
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
        // The writer never sets the high half of the child count.
        const uint32_t children = uint32_t(xnd::ReadU64(reader));
        for (uint32_t i = 0; i < children; ++i)
        {
            if (reader.Left() < xnd::kSafeNodeBytes || depth + 1 >= XND_MAX_DEPTH)
                return 0;
            auto* child = new XNDNode();
            if (!child->SafeLoadHead(res, reader, depth + 1))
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
