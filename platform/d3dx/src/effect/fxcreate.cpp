// Making effects: from memory, from a file (read through the system's
// file-name layer, #include lines resolved beside the including file) and
// from the table of built-in texts that libraries register; the buffer that
// carries error texts back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "comobject.h"
#include "d3dxeffect.h"
#include "fxreader.h"
#include "windiskname.h"

namespace
{
// Storage is sized once at construction and zero-filled, since the vector value-initializes its
// bytes. The private destructor keeps code outside the class from deleting one directly or putting
// one on the stack.
class Buffer final : public ComObject<ID3DXBuffer>
{
public:
    explicit Buffer(DWORD size) : m_bytes(size) {}

    // A zero-sized buffer answers null instead of whatever pointer an empty vector would give.
    void* GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    DWORD GetBufferSize() override { return DWORD(m_bytes.size()); }

private:
    ~Buffer() override = default;
    std::vector<unsigned char> m_bytes;
};

// The text with its NUL, or null when there is nothing to say.
ID3DXBuffer* TextBuffer(const std::string& text)
{
    if (text.empty())
        return nullptr;
    // One byte more than the text, for the NUL: "abc" makes a buffer whose size reads 4.
    Buffer* b = new (std::nothrow) Buffer(DWORD(text.size() + 1));
    if (b)
        std::memcpy(b->GetBufferPointer(), text.c_str(), text.size() + 1);
    return b;
}

// Reads, checks and makes; the one path every creation takes.
HRESULT Create(IDirect3DDevice9* device, std::string_view text, const d3dx_impl::FxSource& source,
               const D3DXMACRO* defines, DWORD flags, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    // Reader and effect maker share this message, so whichever step fails supplies the error text.
    std::string message;
    d3dx_impl::FxEffect read;
    if (!d3dx_impl::ReadEffect(text, source, defines, &read, &message))
    {
        if (errors)
            *errors = TextBuffer(message);
        return E_FAIL;
    }
    // The flags go in after reading, because ReadEffect fills the whole model, and before the move
    // below, because the device description travels inside it.
    read.device.flags = flags;
    HRESULT hr = d3dx_impl::CreateEffectObject(device, std::move(read), effect, &message);
    // A message left by a successful creation is dropped; *errors then keeps the null that Start
    // gave it.
    if (FAILED(hr) && errors)
        *errors = TextBuffer(message);
    return hr;
}

// Clears both outputs before judging the arguments, so a refused call still leaves them null.
// Callers put it first in their || conditions for that reason: a null data, file or resource is
// looked at only after the outputs are reset.
bool Start(IDirect3DDevice9* device, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    if (errors)
        *errors = nullptr;
    if (effect)
        *effect = nullptr;
    return device && effect;
}

// A whole file through the file-name layer; false when it cannot be read.
bool ReadFile(const std::string& name, std::string* text)
{
    // Binary mode hands over the bytes as stored, with no line-end translation.
    FILE* f = platform_win::DiskFOpen(name.c_str(), "rb");
    if (!f)
        return false;
    text->clear();
    char chunk[16384];
    size_t n = 0;
    // A count of zero means either end of file or an error, which only the ferror below tells
    // apart. An empty file therefore succeeds with empty text, while a failed read may leave part
    // of the file in *text.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text->append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A name relative to the folder of from, unless it is absolute itself.
std::string Beside(const std::string& from, const std::string& name)
{
    // A leading slash of either kind or a colon in second place counts as absolute, so "C:a.fx" is
    // also taken as it stands.
    const bool absolute =
        !name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
    if (absolute)
        return name;
    // Keeps the folder with its separator: from "fx/water.fx", "common.fxh" becomes
    // "fx/common.fxh". A from without any separator leaves the name unchanged.
    const size_t slash = from.find_last_of("/\\");
    return slash == std::string::npos ? name : from.substr(0, slash + 1) + name;
}

// The built-in texts, by module and lower-cased name.
struct Resources
{
    // Guards texts; lookup, registration and removal each hold it for their map access.
    std::mutex lock;
    // The views do not own their bytes: what a library registers must stay in place until it is
    // unregistered or replaced.
    std::map<std::pair<HMODULE, std::string>, std::string_view> texts;
};

Resources& TheResources()
{
    static Resources* r = new Resources; // outlives every static that registers
    return *r;
}

// Changes only A to Z, so "Water.FX" becomes "water.fx" in any locale and bytes above ASCII stay
// as they are. Registration, removal and lookup must fold names alike or entries would not be
// found.
std::string Lower(const char* name)
{
    std::string s(name);
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    return s;
}

bool FindResource(HMODULE module, const std::string& name, std::string* text)
{
    Resources& r = TheResources();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.texts.find({module, Lower(name.c_str())});
    if (it == r.texts.end())
        return false;
    // Copied while the lock is held, so the caller's text stays valid even if the entry is
    // unregistered right after.
    text->assign(it->second);
    return true;
}
} // namespace

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = new (std::nothrow) Buffer(size);
    return *buffer ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                         ID3DXInclude*, DWORD flags, ID3DXEffectPool*, ID3DXEffect** effect,
                         ID3DXBuffer** errors)
{
    if (!Start(device, effect, errors) || !data)
        return D3DERR_INVALIDCALL;
    // The text is taken by length and needs no NUL. The source carries no name and no include
    // resolver.
    return Create(device, std::string_view(static_cast<const char*>(data), length), d3dx_impl::FxSource(),
                  defines, flags, effect, errors);
}

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, const char* file, const D3DXMACRO* defines,
                                  ID3DXInclude*, DWORD flags, ID3DXEffectPool*, ID3DXEffect** effect,
                                  ID3DXBuffer** errors)
{
    if (!Start(device, effect, errors) || !file)
        return D3DERR_INVALIDCALL;
    std::string text;
    if (!ReadFile(file, &text))
    {
        if (errors)
            *errors = TextBuffer(std::string(file) + ": cannot read the file\n");
        return D3DXERR_INVALIDDATA;
    }
    // The joined name goes back through path along with the body, so the reader learns where the
    // included text came from.
    const d3dx_impl::FxIncludeResolver include =
        [](const std::string& from, const std::string& name, std::string* path, std::string* body)
    {
        *path = Beside(from, name);
        return ReadFile(*path, body);
    };
    d3dx_impl::FxSource source;
    source.name = file;
    // Only a pointer to the local resolver is stored; that holds because Create finishes reading
    // before this function returns.
    source.include = &include;
    return Create(device, text, source, defines, flags, effect, errors);
}

HRESULT D3DXCreateEffectFromResourceA(IDirect3DDevice9* device, HMODULE module, const char* resource,
                                      const D3DXMACRO* defines, ID3DXInclude*, DWORD flags, ID3DXEffectPool*,
                                      ID3DXEffect** effect, ID3DXBuffer** errors)
{
    if (!Start(device, effect, errors) || !resource)
        return D3DERR_INVALIDCALL;
    std::string text;
    if (!FindResource(module, resource, &text))
    {
        if (errors)
            *errors = TextBuffer(std::string(resource) + ": no such built-in effect\n");
        return D3DXERR_INVALIDDATA;
    }
    // Built-in names have no folders, so the including name is ignored and the include is looked
    // up as written, within the same module only. FindResource has released its lock by now, so
    // these nested lookups can take it again.
    const d3dx_impl::FxIncludeResolver include =
        [module](const std::string&, const std::string& name, std::string* path, std::string* body)
    {
        *path = name;
        return FindResource(module, name, body);
    };
    d3dx_impl::FxSource source;
    source.name = resource;
    source.include = &include;
    return Create(device, text, source, defines, flags, effect, errors);
}

void D3DXRegisterEffectResource(HMODULE module, const char* name, const void* data, UINT length)
{
    // Null data is accepted only with length 0, which registers an empty text.
    if (!name || (!data && length))
        return;
    Resources& r = TheResources();
    std::lock_guard<std::mutex> guard(r.lock);
    // Registering a name again, in any letter case, replaces the earlier text.
    r.texts[{module, Lower(name)}] = std::string_view(static_cast<const char*>(data), length);
}

void D3DXUnregisterEffectResource(HMODULE module, const char* name)
{
    if (!name)
        return;
    Resources& r = TheResources();
    std::lock_guard<std::mutex> guard(r.lock);
    // Erasing a name that was not registered does nothing.
    r.texts.erase({module, Lower(name)});
}
