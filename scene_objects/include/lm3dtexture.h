#pragma once
// Texture values: small script values (no items of the tree) holding one
// engine texture. Scripts get a new one by calling the texture factory (the
// device object's "Texture") with a file name, read its "size" and set its
// "src"; render-able objects take a texture value wherever they take a
// texture. LM3D_TextureBase is what every texture value answers to;
// LM3D_Texture is the one loaded from a file. Main thread only.
#include <cstdint>

#include "k3dtexture.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"
#include "scriptvalue.h"

class LUMO3D_API LM3D_TextureBase : public script::ScriptObject
{
    LM3D_SCRIPT_VALUE(LM3D_TextureBase, script::ScriptObject)

public:
    LM3D_TextureBase();
    LM3D_TextureBase(const LM3D_TextureBase& other);
    LM3D_TextureBase& operator=(const LM3D_TextureBase& other);
    ~LM3D_TextureBase() override;

    // The engine texture, no reference added; none here.
    virtual k3d::_Texture* GetTexture() { return nullptr; }
    // Called with the current time by the objects that draw the texture;
    // nothing here.
    virtual void Update(int64_t time) { (void)time; }
};

class LUMO3D_API LM3D_Texture : public LM3D_TextureBase
{
    LM3D_SCRIPT_VALUE(LM3D_Texture, LM3D_TextureBase)

public:
    LM3D_Texture();
    // Holds the texture with one more reference (null stays null).
    explicit LM3D_Texture(k3d::_Texture* texture);
    // Copies share the engine texture, each with its own reference.
    LM3D_Texture(const LM3D_Texture& other);
    LM3D_Texture& operator=(const LM3D_Texture& other);
    // Releases the texture.
    ~LM3D_Texture() override;

    k3d::_Texture* GetTexture() override { return m_pTexture.get(); }
    // The file's texture from the device's texture cache (the file's own
    // size, levels and format), held in place of the one before; without a
    // device or a file that loads, nothing is held. Nonzero when a texture
    // is held afterwards.
    virtual int LoadTexture(const char* path);
    // Holds the texture in place of the one before (null empties).
    void SetTexture(k3d::_Texture* texture);

    // A call of the value (CALL_OPERATOR): with an argument, its text as a
    // file path (fixed up) to LoadTexture; with none, the texture goes.
    // Answers the value itself. Other operators are the base's.
    VREF calloperator(int kind, const script::Argument& args) override;
    // "size" (any ASCII case): the texture's width and height as a
    // 2-vector, (0, 0) without one.
    VREF getvalue(const script::CHashString& name) override;
    // "src" (any ASCII case): the value's text as a file path (fixed up) to
    // LoadTexture; handled whatever the load gives.
    bool setvalue(const script::CHashString& name, script::ScriptObject* value) override;

    // The process's texture factory: a value whose call makes a new texture
    // value and passes the call on to it. Never freed.
    static script::ScriptObject* Factory();

private:
    REF<k3d::_Texture> m_pTexture;
};
