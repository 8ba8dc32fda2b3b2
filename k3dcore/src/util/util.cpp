// Engine utilities.
#include "k3dutil.h"

#include "dxerr.h"
#include "k3dsurface.h"
#include "k3dtexture.h"
#include "qfxtrace.h"
#include "wintime.h"

namespace k3d
{
REF<VFile2Memory> _F2M(const char* name, int flags)
{
    REF<VFile2Memory> file(new VFile2Memory());
    // On failure the REF releases the file object made above, so the caller gets either an opened
    // file or null.
    if (!name || !*name || !file->Create(name, flags))
        return nullptr;
    return file;
}

// Reads the whole file into memory and parses the document from there. Null stands alike for a
// missing name, a file that does not open and content that does not load; exceptions other than
// io_exception reach the caller.
REF<XbcFile> _F2Xbc(const char* name, int flags)
{
    REF<XbcFile> doc(new XbcFile());
    if (!name || !*name)
        return nullptr;
    REF<VFile2Memory> memory(new VFile2Memory());
    if (!memory->Create(name, flags))
        return nullptr;
    try
    {
        if (!doc->Load(memory))
            return nullptr;
    }
    catch (const io_exception&)
    {
        // A record that cannot be read whole: no document.
        return nullptr;
    }
    return doc;
}

HRESULT K3_ReportErrorImpl(HRESULT hr, const char* file, int line, const char* expression)
{
    // Success codes other than S_OK, such as S_FALSE, pass silently too. The code is handed back
    // unchanged in both cases, so the call can wrap an expression.
    if (hr >= 0)
        return hr;
    _qfxTraceA("%s(%d) : (%s) - D3D Error = %8.8x\r\n", file, line, expression, static_cast<unsigned>(hr));
    _qfxTraceA("err:%s<|>desc:%s\r\n", DXGetErrorString(hr), DXGetErrorDescription(hr));
    return hr;
}

namespace
{
// Each thread sees only the error it set itself.
thread_local const char* t_lastError = nullptr;
}

void K3_SetLastError(const char* text)
{
    // Only the pointer is kept, so the text must outlive every later K3_GetLastError on this
    // thread, as a string literal does. Null clears the error without a trace.
    t_lastError = text;
    if (text)
        _qfxLevelTraceA(3, "%s\r\n", text);
}

const char* K3_GetLastError()
{
    return t_lastError;
}

HRESULT K3_SaveTexture(const char* file, _Texture* texture, D3DXIMAGE_FILEFORMAT format)
{
    if (!file || !texture)
        return E_INVALIDARG;
    IDirect3DBaseTexture9* d3d = texture->HoldD3DTexture();
    if (!d3d)
        return E_INVALIDARG;
    const HRESULT hr = D3DXSaveTextureToFileA(file, format, d3d, nullptr);
    // Gives back the reference taken by HoldD3DTexture, whether or not saving worked.
    d3d->Release();
    return hr;
}

HRESULT K3_SaveSurface(const char* file, _Surface* surface, D3DXIMAGE_FILEFORMAT format)
{
    if (!file || !surface || !surface->GetD3DSurface())
        return E_INVALIDARG;
    return D3DXSaveSurfaceToFileA(file, format, surface->GetD3DSurface(), nullptr, nullptr);
}

namespace
{
int64_t ReadCounter()
{
    LARGE_INTEGER count{};
    while (!QueryPerformanceCounter(&count))
    {
    }
    return count.QuadPart;
}

int64_t ReadFrequency()
{
    LARGE_INTEGER frequency{};
    while (!QueryPerformanceFrequency(&frequency))
    {
    }
    return frequency.QuadPart;
}
} // namespace

_TimerSamplerTrace::_TimerSamplerTrace(const char* first, const char* second)
{
    m_label.Format("%s(%s)", second, first);
    // Read last, so that formatting the label is not part of the measured time.
    m_start = ReadCounter();
}

_TimerSamplerTrace::~_TimerSamplerTrace()
{
    // Read first, so that neither the frequency query nor the trace is measured.
    const int64_t end = ReadCounter();
    const Split split = SplitElapsed(end - m_start, ReadFrequency());
    _qfxLevelTraceA(1, "!!!!![%s] Cost Time : %d,%d,%d microsecond\n", static_cast<const char*>(m_label),
                    static_cast<int>(split.seconds), static_cast<int>(split.milliseconds),
                    static_cast<int>(split.microseconds));
}

// Splits ticks into whole seconds, milliseconds and microseconds, each rounded down. With 10000000
// ticks a second, 12345678 ticks give 1 second and a rest of 2345678, then 234 milliseconds and
// 567 microseconds. Only the rest, less than one second, is multiplied by 1000, which keeps long
// times from overflowing. A frequency of zero or less gives all zeros.
_TimerSamplerTrace::Split _TimerSamplerTrace::SplitElapsed(int64_t elapsed, int64_t frequency)
{
    Split split{};
    if (frequency <= 0)
        return split;
    split.seconds = elapsed / frequency;
    const int64_t rest = elapsed - split.seconds * frequency;
    split.milliseconds = rest * 1000 / frequency;
    split.microseconds = (rest * 1000 - split.milliseconds * frequency) * 1000 / frequency;
    return split;
}
} // namespace k3d
