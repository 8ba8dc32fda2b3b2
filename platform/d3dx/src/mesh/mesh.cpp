// The D3DX mesh in memory: vertex and index bytes owned by the object.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "d3d9.h"
#include "d3dx9mesh.h"

namespace
{
// Computes vertex sizes from FVF codes and keeps a mesh as two plain byte arrays in system memory.
// Creation checks the arguments first, then the constructor sizes both arrays from the counts, the
// options and the vertex size. Callers fill or read the arrays through the pointers the lock calls
// hand out. The reference count alone decides when the object and its arrays go away.
UINT PositionBytes(DWORD fvf)
{
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZ:
        return 12;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW:
        return 16;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        // The blend codes go up in steps of 2, and each adds one 4-byte value after the 12-byte
        // position. D3DFVF_XYZB3 is 4 above D3DFVF_XYZB1, so 4 / 2 + 1 = 3 values and 24 bytes.
        return 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZB1) / 2 + 1);
    default:
        return 0;
    }
}

class Mesh final : public ID3DXMesh
{
public:
    Mesh(DWORD faces, DWORD vertices, DWORD options, DWORD fvf)
        : m_faces(faces), m_vertices(vertices), m_options(options), m_fvf(fvf),
          m_vertexBytes(size_t(vertices) * D3DXGetFVFVertexSize(fvf)),
          m_indexBytes(size_t(faces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2))
    {
    }

    HRESULT QueryInterface(REFIID, void** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++m_count); }
    ULONG Release() override
    {
        // The new count is kept in a local because the member is gone after the delete.
        const long n = --m_count;
        if (n == 0)
            delete this;
        return ULONG(n);
    }
    DWORD GetFVF() override { return m_fvf; }
    DWORD GetNumVertices() override { return m_vertices; }
    DWORD GetNumFaces() override { return m_faces; }
    DWORD GetNumBytesPerVertex() override { return D3DXGetFVFVertexSize(m_fvf); }
    DWORD GetOptions() override { return m_options; }
    HRESULT LockVertexBuffer(DWORD, void** data) override { return Lock(m_vertexBytes, data); }
    HRESULT UnlockVertexBuffer() override { return D3D_OK; }
    HRESULT LockIndexBuffer(DWORD, void** data) override { return Lock(m_indexBytes, data); }
    HRESULT UnlockIndexBuffer() override { return D3D_OK; }

private:
    // Neither array is resized after construction, so the pointer stays valid until the last
    // Release, and unlocking has nothing to do.
    static HRESULT Lock(std::vector<unsigned char>& bytes, void** data)
    {
        if (!data)
            return D3DERR_INVALIDCALL;
        *data = bytes.data();
        return D3D_OK;
    }

    // Starts at 1: the creator holds the first reference.
    std::atomic<long> m_count{1};
    DWORD m_faces, m_vertices, m_options, m_fvf;
    std::vector<unsigned char> m_vertexBytes;
    std::vector<unsigned char> m_indexBytes;
};
} // namespace

UINT D3DXGetFVFVertexSize(DWORD fvf)
{
    UINT size = PositionBytes(fvf);
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_PSIZE)
        size += 4;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (DWORD i = 0; i < sets && i < 8; ++i)
    {
        // The 2-bit size codes are not in numeric order: 0 means two floats, 3 means one.
        // Position, normal and one set with code 0 give 12 + 12 + 8 = 32 bytes.
        static const UINT floats[4] = {2, 3, 4, 1};
        size += 4 * floats[(fvf >> (16 + 2 * i)) & 3];
    }
    return size;
}

HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9*,
                          ID3DXMesh** mesh)
{
    if (!mesh)
        return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    // A code without a position has size 0 here and is refused, as are empty meshes, so both
    // arrays hold at least one element.
    if (!faces || !vertices || !PositionBytes(fvf))
        return D3DERR_INVALIDCALL;
    try
    {
        *mesh = new Mesh(faces, vertices, options, fvf);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}
