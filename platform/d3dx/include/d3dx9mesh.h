#pragma once
// The D3DX mesh option flags that model files carry: which index format,
// usages and pools a mesh's vertex and index buffers are made with.
#include "comtypes.h"
#include "d3d9types.h"

constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_DONOTCLIP = 0x002;
constexpr DWORD D3DXMESH_POINTS = 0x004;
constexpr DWORD D3DXMESH_RTPATCHES = 0x008;
constexpr DWORD D3DXMESH_NPATCHES = 0x4000;
constexpr DWORD D3DXMESH_VB_SYSTEMMEM = 0x010;
constexpr DWORD D3DXMESH_VB_MANAGED = 0x020;
constexpr DWORD D3DXMESH_VB_WRITEONLY = 0x040;
constexpr DWORD D3DXMESH_VB_DYNAMIC = 0x080;
constexpr DWORD D3DXMESH_VB_SOFTWAREPROCESSING = 0x8000;
constexpr DWORD D3DXMESH_IB_SYSTEMMEM = 0x100;
constexpr DWORD D3DXMESH_IB_MANAGED = 0x200;
constexpr DWORD D3DXMESH_IB_WRITEONLY = 0x400;
constexpr DWORD D3DXMESH_IB_DYNAMIC = 0x800;
constexpr DWORD D3DXMESH_IB_SOFTWAREPROCESSING = 0x10000;

// A mesh in memory: its vertices in the layout of its vertex format and
// its indices, 16-bit, or 32-bit with D3DXMESH_32BIT. Locks hand out the
// bytes themselves; the flags are not read.
class IDirect3DDevice9;
class ID3DXMesh : public IUnknown
{
public:
    virtual DWORD GetFVF() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;

protected:
    ~ID3DXMesh() = default;
};

// A zeroed mesh of the faces (triangles) and vertices in the format:
// D3D_OK, or D3DERR_INVALIDCALL for no out pointer, no faces or vertices,
// or a format without a position (the device is not used), E_OUTOFMEMORY.
HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh);

// The bytes of one vertex of the format: the position (12; 16 transformed
// or with w; 12 + 4 a blend weight), normal 12, point size 4, the two
// colours 4 each, and every texture set by its size bits (two floats when
// they are 0).
UINT D3DXGetFVFVertexSize(DWORD fvf);
