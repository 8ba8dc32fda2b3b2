#pragma once
// Small engine utilities: files as mapped memory or XBC documents, the
// report of failed Direct3D results, a per-thread last error text, saving
// textures and surfaces to image files and a scoped timer that traces how
// long a block took.
#include <cstdint>

#include "comtypes.h"
#include "d3dx9tex.h"
#include "file_2_memory.h"
#include "k3dcore_api.h"
#include "vref.h"
#include "xbcfile.h"

namespace k3d
{
// The named file as a memory resource; null for a null or empty name or a
// file that cannot be opened. flags as VFile2Memory::Create takes them.
K3DCORE_API REF<VFile2Memory> _F2M(const char* name, int flags);
// The named file as a loaded XBC document; null for a null or empty name,
// a file that cannot be opened or one that is no XBC document.
K3DCORE_API REF<XbcFile> _F2Xbc(const char* name, int flags);

// A negative hr is traced (unlevelled trace) with the source position, the
// expression and the result's name and description; hr is returned either
// way, so a call can wrap the expression it tests.
K3DCORE_API HRESULT K3_ReportErrorImpl(HRESULT hr, const char* file, int line, const char* expression);
#define K3_ReportError(expression) ::k3d::K3_ReportErrorImpl((expression), __FILE__, __LINE__, #expression)

// The calling thread's last error: the pointer is kept, not the text, so
// the text must outlive the thread's use of it. A non-null text is traced.
K3DCORE_API void K3_SetLastError(const char* text);
K3DCORE_API const char* K3_GetLastError();

class _Texture;
class _Surface;

// D3DX's save of the texture's Direct3D texture (of the surface's Direct3D
// surface, whole) in the file format; E_INVALIDARG for a null name, a null
// object or one that has no Direct3D object yet.
K3DCORE_API HRESULT K3_SaveTexture(const char* file, _Texture* texture, D3DXIMAGE_FILEFORMAT format);
K3DCORE_API HRESULT K3_SaveSurface(const char* file, _Surface* surface, D3DXIMAGE_FILEFORMAT format);

// Traces how long the object lived: "!!!!![label] Cost Time : s,ms,us
// microsecond", the label being "second(first)".
class K3DCORE_API _TimerSamplerTrace
{
public:
    _TimerSamplerTrace(const char* first, const char* second);
    ~_TimerSamplerTrace();
    _TimerSamplerTrace(const _TimerSamplerTrace&) = delete;
    _TimerSamplerTrace& operator=(const _TimerSamplerTrace&) = delete;

    struct Split
    {
        int64_t seconds;
        int64_t milliseconds; // within the second
        int64_t microseconds; // within the millisecond
    };
    // An elapsed count at frequency counts a second, in whole units.
    static Split SplitElapsed(int64_t elapsed, int64_t frequency);

private:
    qfx_singlebyte::XString m_label;
    int64_t m_start = 0;
};
} // namespace k3d
