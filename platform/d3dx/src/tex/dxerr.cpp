// One table of status codes with their names and descriptions.
#include "dxerr.h"

#include <cstdint>

namespace
{
// Turns a status code into a fixed name or a fixed sentence for messages and logs. Both public
// functions go through the same linear search over one constant table, so a code known to one is
// known to the other. A code that is not in the table gets a generic text instead of a null
// pointer, so callers can print the result without a check. Nothing is allocated or changed: the
// strings are literals that last as long as the program, and callers must not free them.
struct Status
{
    uint32_t code;
    const char* name;
    const char* description;
};

// The order is for reading only and not strictly ascending (0x8000000A follows 0x80004005), so the
// search cannot be made a binary one without sorting first. Codes are kept unsigned, as they are
// usually written. The top bit marks failure, which is why D3DOK_NOAUTOGEN begins with 0x08 and
// the Direct3D errors with 0x88. The low 16 bits hold the error number: 0x8876086C is number
// 0x86C, or 2156, of Direct3D's own range.
constexpr Status kStatus[] = {
    {0x00000000, "S_OK", "The operation succeeded."},
    {0x00000001, "S_FALSE", "The operation succeeded and answered false."},
    {0x0876086F, "D3DOK_NOAUTOGEN",
     "The format is supported, but mipmaps will not be generated automatically."},
    {0x80004001, "E_NOTIMPL", "The function is not implemented."},
    {0x80004002, "E_NOINTERFACE", "The object does not support the interface asked for."},
    {0x80004003, "E_POINTER", "A required pointer is null."},
    {0x80004004, "E_ABORT", "The operation was aborted."},
    {0x80004005, "E_FAIL", "The operation failed."},
    {0x8000000A, "E_PENDING", "The data needed to complete the operation is not yet available."},
    {0x8000FFFF, "E_UNEXPECTED", "An unexpected failure occurred."},
    {0x80070005, "E_ACCESSDENIED", "Access was denied."},
    {0x80070006, "E_HANDLE", "A handle is not valid."},
    {0x8007000E, "E_OUTOFMEMORY", "There is not enough memory to complete the operation."},
    {0x80070057, "E_INVALIDARG", "An argument is not valid."},
    {0x8876017C, "D3DERR_OUTOFVIDEOMEMORY", "There is not enough display memory for the operation."},
    {0x8876021C, "D3DERR_WASSTILLDRAWING", "The device is still drawing from or to this resource."},
    {0x88760818, "D3DERR_WRONGTEXTUREFORMAT", "The pixel format of the texture surface is not valid."},
    {0x88760819, "D3DERR_UNSUPPORTEDCOLOROPERATION",
     "The device does not support a colour blending operation."},
    {0x8876081A, "D3DERR_UNSUPPORTEDCOLORARG", "The device does not support a colour argument."},
    {0x8876081B, "D3DERR_UNSUPPORTEDALPHAOPERATION",
     "The device does not support an alpha blending operation."},
    {0x8876081C, "D3DERR_UNSUPPORTEDALPHAARG", "The device does not support an alpha argument."},
    {0x8876081D, "D3DERR_TOOMANYOPERATIONS",
     "The application asks for more texture stage operations than the device supports."},
    {0x8876081E, "D3DERR_CONFLICTINGTEXTUREFILTER", "The current texture filters cannot be used together."},
    {0x8876081F, "D3DERR_UNSUPPORTEDFACTORVALUE", "The device does not support the texture factor value."},
    {0x88760822, "D3DERR_CONFLICTINGRENDERSTATE", "The current render states cannot be used together."},
    {0x88760823, "D3DERR_UNSUPPORTEDTEXTUREFILTER", "The device does not support the texture filter."},
    {0x88760826, "D3DERR_CONFLICTINGTEXTUREPALETTE", "The current textures cannot be used together."},
    {0x88760827, "D3DERR_DRIVERINTERNALERROR",
     "The driver met an internal error; the device should be reset."},
    {0x88760866, "D3DERR_NOTFOUND", "The item asked for was not found."},
    {0x88760867, "D3DERR_MOREDATA", "There is more data than the buffer given can hold."},
    {0x88760868, "D3DERR_DEVICELOST", "The device is lost and cannot be reset yet."},
    {0x88760869, "D3DERR_DEVICENOTRESET", "The device is lost and can be reset now."},
    {0x8876086A, "D3DERR_NOTAVAILABLE", "The device does not support the queried technique or format."},
    {0x8876086B, "D3DERR_INVALIDDEVICE", "The device type asked for is not valid."},
    {0x8876086C, "D3DERR_INVALIDCALL",
     "The method call is not valid: an argument or the object's state does not allow it."},
    {0x8876086D, "D3DERR_DRIVERINVALIDCALL", "The driver refused the call."},
    {0x88760870, "D3DERR_DEVICEREMOVED", "The hardware adapter has been removed."},
    {0x88760B54, "D3DXERR_CANNOTMODIFYINDEXBUFFER", "The index buffer cannot be modified."},
    {0x88760B55, "D3DXERR_INVALIDMESH", "The mesh is not valid."},
    {0x88760B56, "D3DXERR_CANNOTATTRSORT", "Attribute sort is not supported as an optimisation technique."},
    {0x88760B57, "D3DXERR_SKINNINGNOTSUPPORTED", "Skinning is not supported."},
    {0x88760B58, "D3DXERR_TOOMANYINFLUENCES", "Too many influences are given."},
    {0x88760B59, "D3DXERR_INVALIDDATA", "The data is not valid."},
    {0x88760B5A, "D3DXERR_LOADEDMESHASNODATA", "The mesh has no data."},
    {0x88760B5B, "D3DXERR_DUPLICATENAMEDFRAGMENT", "A fragment with that name exists already."},
    {0x88760B5C, "D3DXERR_CANNOTREMOVELASTITEM", "The last item cannot be deleted."},
};

// Gives the entry for a code, or null when there is none; both callers must handle the null. The
// pointer leads into the constant table and stays valid.
const Status* Find(HRESULT hr)
{
    // HRESULT is signed, so failures are negative numbers; the cast brings back the bit pattern
    // the table holds. For example, -2005530516 becomes 0x8876086C and finds D3DERR_INVALIDCALL.
    // Were a code entered twice, the first entry would win.
    for (const Status& s : kStatus)
        if (s.code == uint32_t(hr))
            return &s;
    return nullptr;
}
} // namespace

const char* DXGetErrorStringA(HRESULT hr)
{
    // Only exact codes match: another failure with the same facility still gives "Unknown".
    const Status* s = Find(hr);
    return s ? s->name : "Unknown";
}

const char* DXGetErrorDescriptionA(HRESULT hr)
{
    // The fallback differs from the one for names: a full sentence, like the descriptions in the
    // table.
    const Status* s = Find(hr);
    return s ? s->description : "Unknown error.";
}
