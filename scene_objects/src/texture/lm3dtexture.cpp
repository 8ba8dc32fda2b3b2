// Texture values and their factory.
#include "lm3dtexture.h"

#include <strings.h>

#include "k3dtexturemgr.h"
#include "lm3dconvert.h"
#include "lm3ddevice.h"
#include "qfxhelper.h"

namespace
{
// The factory's value: a call makes a new texture value and hands it the
// call (the engine's own factories fill vectors and arrays instead).
class TextureFactory : public script::FactoryObject
{
public:
    VREF new_object(const char*, unsigned) override { return VREF(new LM3D_Texture()); }
    VREF calloperator(int kind, const script::Argument& args) override
    {
        // Kinds other than a call keep the base factory's behaviour and make no texture.
        if (kind != CALL_OPERATOR)
            return script::FactoryObject::calloperator(kind, args);
        // The reference held here keeps the new value alive while it handles the call; with a path
        // argument it comes back already loaded, without one it comes back empty.
        VREF made = new_object("", 0);
        return made ? made->calloperator(kind, args) : made;
    }
};

// The fixed-up path a value's text names.
qfx_singlebyte::XString PathOf(script::ScriptObject* value)
{
    // A missing value becomes an empty path, which still goes on to the load.
    if (!value)
        return qfx_singlebyte::XString();
    return _qfxFileFixupPathKeepCase(value->to_string());
}
} // namespace

LM3D_TextureBase::LM3D_TextureBase() = default;
LM3D_TextureBase::LM3D_TextureBase(const LM3D_TextureBase& other) = default;
LM3D_TextureBase& LM3D_TextureBase::operator=(const LM3D_TextureBase& other) = default;
LM3D_TextureBase::~LM3D_TextureBase() = default;

LM3D_Texture::LM3D_Texture() = default;

LM3D_Texture::LM3D_Texture(k3d::_Texture* texture)
{
    SetTexture(texture);
}

LM3D_Texture::LM3D_Texture(const LM3D_Texture& other) = default;
LM3D_Texture& LM3D_Texture::operator=(const LM3D_Texture& other) = default;
LM3D_Texture::~LM3D_Texture() = default;

void LM3D_Texture::SetTexture(k3d::_Texture* texture)
{
    m_pTexture = texture;
}

int LM3D_Texture::LoadTexture(const char* path)
{
    // Without a device there is no texture manager, and the load ends as a failed one.
    k3d::_Device* device = LM3D_EngineDevice();
    k3d::_MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    // Zero size, levels, usage and format: the file's own.
    m_pTexture =
        textures ? textures->LoadTexture(path, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT) : nullptr;
    // The member was overwritten either way, so a failed load also drops the texture held before;
    // 0 means that nothing is held now.
    return m_pTexture ? 1 : 0;
}

VREF LM3D_Texture::calloperator(int kind, const script::Argument& args)
{
    if (kind != CALL_OPERATOR)
        return LM3D_TextureBase::calloperator(kind, args);
    // The first argument is the path and further ones are ignored; a call without arguments
    // empties the value.
    if (args.size() > 0)
        LoadTexture(PathOf(args[0]));
    else
        m_pTexture = nullptr;
    // Returns this same object, which is how the factory's call hands its new value to the script.
    return VREF(this);
}

VREF LM3D_Texture::getvalue(const script::CHashString& name)
{
    // Names compare without regard to case, so "Size" works too; other names go to the base class.
    if (strcasecmp(name, "size") != 0)
        return LM3D_TextureBase::getvalue(name);
    // Stays 0 by 0 when no texture is held, so a script can read the size before or after a failed
    // load.
    SIZE size{0, 0};
    if (m_pTexture)
    {
        const D3DXIMAGE_INFO info = m_pTexture->GetImageInfo();
        size = SIZE{static_cast<LONG>(info.Width), static_cast<LONG>(info.Height)};
    }
    return _ToScriptObject(size);
}

bool LM3D_Texture::setvalue(const script::CHashString& name, script::ScriptObject* value)
{
    if (strcasecmp(name, "src") != 0)
        return LM3D_TextureBase::setvalue(name, value);
    // The load's result is dropped: true says that the property was handled, not that the file was
    // loaded.
    LoadTexture(PathOf(value));
    return true;
}

script::ScriptObject* LM3D_Texture::Factory()
{
    // Made on the first call and shared from then on; the extra AddRef keeps one reference for
    // this static, so balanced releases elsewhere cannot free it.
    static script::ScriptObject* const factory = []
    {
        auto* made = new TextureFactory();
        made->AddRef();
        return made;
    }();
    return factory;
}
