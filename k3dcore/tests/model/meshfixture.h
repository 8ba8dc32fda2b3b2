#pragma once
// What the mesh tests share: nodes written with our XBC writer and read
// back, streams and index buffers in their stored forms, and the bytes a
// vertex or index buffer holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "k3dtest.h"
#include "model/lodindex.h"
#include "model/stream.h"
#include "modelfiles.h"
#include "qfxmemfile.h"
#include "xbcfile.h"

namespace meshtest
{
using modeltest::Bytes;

// A root node filled by the caller, as a file reads it back.
inline REF<XbcFile> Node(const std::function<void(XbcNodeWriter&)>& fill)
{
    XbcFileWrite writer;
    fill(writer);
    return modeltest::ReadBack(writer);
}

template <class T> void Put(Bytes& out, const T& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}
template <class T> Bytes BytesOf(const std::vector<T>& values)
{
    Bytes out;
    for (const T& v : values)
        Put(out, v);
    return out;
}

inline void WriteData(XbcNodeWriter* node, const Bytes& bytes)
{
    if (!bytes.empty())
        node->m_data.Write(bytes.data(), uint32_t(bytes.size()));
}

// A stream node: the slots' floats one after another, less `cut` bytes.
inline void PutStream(XbcNodeWriter* node, uint32_t vertexCount, uint32_t stride,
                      const std::vector<std::vector<float>>& slots, size_t cut = 0, uint32_t fvf = 0)
{
    node->SetValueDW("FVF", fvf);
    node->SetValueDW("Slerp", 0);
    node->SetValueDW("VertexCount", vertexCount);
    node->SetValueDW("SlotCount", uint32_t(slots.size()));
    node->SetValueDW("Stride", stride);
    Bytes data;
    for (const auto& s : slots)
    {
        Bytes b = BytesOf(s);
        data.insert(data.end(), b.begin(), b.end());
    }
    data.resize(data.size() - std::min(cut, data.size()));
    WriteData(node, data);
}

// The bytes of a buffer, read through a read-only lock.
template <class B> Bytes BufferBytes(B* buffer)
{
    Bytes out;
    if (!buffer)
        return out;
    typename std::conditional<std::is_same_v<B, IDirect3DVertexBuffer9>, D3DVERTEXBUFFER_DESC,
                              D3DINDEXBUFFER_DESC>::type desc{};
    EXPECT_EQ(buffer->GetDesc(&desc), D3D_OK);
    void* data = nullptr;
    const DWORD flags = (desc.Usage & D3DUSAGE_DYNAMIC) ? 0 : D3DLOCK_READONLY;
    if (SUCCEEDED(buffer->Lock(0, 0, &data, flags)) && data)
    {
        out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + desc.Size);
        buffer->Unlock();
    }
    return out;
}

template <class B> std::vector<float> BufferFloats(B* buffer)
{
    const Bytes b = BufferBytes(buffer);
    std::vector<float> out(b.size() / 4);
    if (!out.empty())
        std::memcpy(out.data(), b.data(), out.size() * 4);
    return out;
}

// Fills a buffer with the bytes.
template <class B> void Fill(B* buffer, const void* data, size_t bytes)
{
    void* to = nullptr;
    ASSERT_EQ(buffer->Lock(0, UINT(bytes), &to, 0), D3D_OK);
    std::memcpy(to, data, bytes);
    buffer->Unlock();
}

// The bytes a memory file holds.
inline Bytes FileBytes(VMemFile& file)
{
    const auto* p = static_cast<const uint8_t*>(file.GetMemory());
    return Bytes(p, p + file.GetLength());
}
} // namespace meshtest
