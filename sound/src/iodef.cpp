// The buffer reader's shared opening paths and the whole-file resource.
#include "sxiodef.h"

#include "file_2_memory.h"
#include "qfxfile.h"
#include "qfxmemmanage.h"

SX_BufferReader::SX_BufferReader() = default;

SX_BufferReader::~SX_BufferReader() = default;

int SX_BufferReader::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_SX_BufferReader)
    {
        AddRef();
        *out = this;
        return 1;
    }
    *out = nullptr;
    return 0;
}

HRESULT SX_BufferReader::Close()
{
    m_res = nullptr;
    return S_OK;
}

HRESULT SX_BufferReader::Open(const char* path)
{
    if (!path)
        return E_INVALIDARG;
    // Closing, not only dropping the resource: the reader may still be
    // reading its memory.
    Close();
    REF<VFile2Memory> file(new VFile2Memory());
    if (!file->Create(path, 0))
        return E_FAIL;
    HRESULT hr = Open(file->Ptr(), file->Length());
    if (SUCCEEDED(hr))
        m_res = file.get();
    return hr;
}

HRESULT SX_BufferReader::Open(VRes2Memory* res)
{
    if (!res)
        return E_INVALIDARG;
    // Ptr takes one use of the memory; the reader keeps it until the
    // resource is released.
    HRESULT hr = Open(res->Ptr(), res->Length());
    m_res = SUCCEEDED(hr) ? res : nullptr;
    return hr;
}

HRESULT SX_BufferReader::Open(VFile_Base& file)
{
    if (file.GetLength() == 0)
    {
        Close();
        return E_FAIL;
    }
    REF<VWholeFileResPtr> whole(new VWholeFileResPtr(file));
    if (!whole->Ptr())
        return E_FAIL;
    // Held from here on; taken after the open, which closes what was held.
    HRESULT hr = Open(whole->Ptr(), whole->Length());
    m_res = SUCCEEDED(hr) ? whole.get() : nullptr;
    return hr;
}

VWholeFileResPtr::VWholeFileResPtr(VFile_Base& file)
{
    uint32_t length = file.GetLength();
    if (length == 0)
        return;
    m_data = _qfxMemoryNew(length, __FILE__, __LINE__, __func__);
    if (!m_data)
        return;
    // A file that ends early gives what it had.
    m_length = file.Read(m_data, length);
}

VWholeFileResPtr::~VWholeFileResPtr()
{
    if (m_data)
        _qfxMemoryDelete(m_data, __FILE__, __LINE__, __func__);
}
