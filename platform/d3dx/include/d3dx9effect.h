#pragma once
// D3DX 9 effects, declared and written by us: an effect compiled from memory
// with a macro list, run pass by pass, and compile errors as a text buffer.
// The effect text is our own format (see src/effect/fxreader.h).
#include "d3d9.h"

struct D3DXMACRO
{
    const char* Name;       // null ends the list
    const char* Definition; // null counts as empty
};

// Accepted and not used: our effects include nothing and share nothing.
class ID3DXInclude;
class ID3DXEffectPool;

class ID3DXBuffer : public IUnknown
{
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};

// Begin flags.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

// Runs the first technique: Begin, then BeginPass / EndPass for each pass,
// then End. Unless Begin is told not to, End puts back the render states the
// passes changed.
class ID3DXEffect : public IUnknown
{
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;

protected:
    ~ID3DXEffect() = default;
};

using LPD3DXBUFFER = ID3DXBuffer*;
using LPD3DXEFFECT = ID3DXEffect*;
using LPD3DXINCLUDE = ID3DXInclude*;
using LPD3DXEFFECTPOOL = ID3DXEffectPool*;

// Compiles an effect text for the device. On a compile error the result is
// E_FAIL and errors (when asked for) receives the text, one
// "effect(line): error: ..." line per fault, NUL-terminated; a failure
// without anything to say leaves errors null.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                         ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                         ID3DXBuffer** errors);

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);
