// Texture values on an engine device over the null Direct3D device: files
// written by the test loaded through the device's texture cache, the call
// with and without a file, "size" and "src" in any case, copies, and the
// same from a script through the texture factory.
#include <gtest/gtest.h>

#include <string>

#include "k3dtest.h"
#include "k3dtexturemgr.h"
#include "lm3dresfile.h"
#include "lm3dtexture.h"
#include "lumofile.h"
#include "scriptvalue.h"
#include "texfixture.h"

namespace
{
class TextureValues : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.built);
        small = folder.Write("tex/Small.tga", k3dtest::SolidTga(8, 4, 0xFF00FF00));
        wide = folder.Write("tex/wide.tga", k3dtest::SolidTga(32, 2, 0xFFFF0000));
    }

    static std::string Size(script::ScriptObject* value, const char* name = "size")
    {
        VREF size = value->getvalue(name);
        return size ? std::string(size->to_string()) : "(none)";
    }
    static VREF Call(script::ScriptObject* value, const std::string& path)
    {
        script::ARGS args(path.c_str());
        return value->calloperator(script::ScriptObject::CALL_OPERATOR, args);
    }

    k3dtest::BuiltDevice device;
    k3dtest::TempDir folder{"lumo3d_texture"};
    std::string small, wide;
};
} // namespace

TEST_F(TextureValues, TheFactoryMakesAValueThatTheCallFills)
{
    script::ScriptObject* factory = LM3D_Texture::Factory();
    VREF made = Call(factory, small);
    auto* texture = dynamic_cast<LM3D_Texture*>(made.get());
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->GetTexture(), nullptr);
    EXPECT_EQ(Size(texture), "8,4");
    EXPECT_EQ(std::string(texture->type_name()), "LM3D_Texture");
    EXPECT_EQ(texture->QueryInterface("LM3D_Texture").get(), texture);
    EXPECT_EQ(texture->QueryInterface("LM3D_TextureBase").get(), texture);
    EXPECT_EQ(texture->QueryInterface("MatrixObject").get(), nullptr);
    // The texture came from the device's cache.
    EXPECT_EQ(texture->GetTexture(), device.device().GetMgrTexture()->GetResource(small.c_str()).get());

    // Every call makes a new value; the same file shares the cached texture.
    VREF again = Call(factory, small);
    EXPECT_NE(again.get(), made.get());
    EXPECT_EQ(dynamic_cast<LM3D_Texture*>(again.get())->GetTexture(), texture->GetTexture());
}

TEST_F(TextureValues, ACallWithoutAFileEmptiesTheValueAndOneWithAFileFillsIt)
{
    VREF value(new LM3D_Texture());
    auto* texture = static_cast<LM3D_Texture*>(value.get());
    EXPECT_EQ(Call(value, wide).get(), value.get());
    EXPECT_EQ(Size(value), "32,2");

    VREF answer = value->calloperator(script::ScriptObject::CALL_OPERATOR, script::Argument());
    EXPECT_EQ(answer.get(), value.get());
    EXPECT_EQ(texture->GetTexture(), nullptr);
    EXPECT_EQ(Size(value), "0,0");

    Call(value, small);
    EXPECT_EQ(Size(value), "8,4");
    // Other operators are no call.
    EXPECT_EQ(value->calloperator(1, script::ARGS(wide.c_str())).get(), nullptr);
    EXPECT_EQ(Size(value), "8,4");
}

TEST_F(TextureValues, SizeAndSrcInAnyCaseAndAMissingFileDropsTheTexture)
{
    VREF value(new LM3D_Texture());
    auto* texture = static_cast<LM3D_Texture*>(value.get());
    const VREF smallName(new script::StringObject(small.c_str()));
    const VREF wideName(new script::StringObject(wide.c_str()));
    EXPECT_TRUE(value->setvalue("src", smallName.get()));
    EXPECT_EQ(Size(value, "SIZE"), "8,4");
    EXPECT_TRUE(value->setvalue("Src", wideName.get()));
    EXPECT_EQ(Size(value, "Size"), "32,2");

    // A path with backslashes and doubled separators is fixed up first.
    std::string written = wide;
    for (char& c : written)
        if (c == '/')
            c = '\\';
    written.insert(written.rfind("tex"), "\\");
    EXPECT_TRUE(value->setvalue("SRC", VREF(new script::StringObject(written.c_str())).get()));
    EXPECT_EQ(Size(value), "32,2");

    // A missing file: handled, and the texture held before is let go.
    k3d::_Texture* before = texture->GetTexture();
    ASSERT_NE(before, nullptr);
    before->AddRef();
    const int held = before->Release();
    before->AddRef(); // kept alive by the test from here
    EXPECT_TRUE(
        value->setvalue("src", VREF(new script::StringObject((folder.path / "none.tga").c_str())).get()));
    EXPECT_EQ(texture->GetTexture(), nullptr);
    EXPECT_EQ(Size(value), "0,0");
    before->AddRef();
    EXPECT_EQ(before->Release(), held); // the test's reference instead of the value's
    before->Release();
    // A null value names no file: the same.
    Call(value, small);
    EXPECT_TRUE(value->setvalue("src", nullptr));
    EXPECT_EQ(texture->GetTexture(), nullptr);

    // Other names are the base's.
    EXPECT_EQ(value->getvalue("width").get(), nullptr);
    EXPECT_FALSE(value->setvalue("width", smallName.get()));
}

TEST_F(TextureValues, SrcOpensTheFileUnderTheCaseItWasWrittenIn)
{
    // Two files whose names differ only in case are two files here; the one
    // named opens, though the cache keys both alike.
    const std::string upper = folder.Write("tex/Twin.tga", k3dtest::SolidTga(8, 4, 0xFF00FF00));
    folder.Write("tex/twin.tga", k3dtest::SolidTga(32, 2, 0xFFFF0000));
    VREF value(new LM3D_Texture());
    EXPECT_TRUE(value->setvalue("src", VREF(new script::StringObject(upper.c_str())).get()));
    EXPECT_EQ(Size(value), "8,4");
}

TEST_F(TextureValues, CopiesAndAdoptedTexturesHoldTheirOwnReference)
{
    VREF loaded(new LM3D_Texture());
    Call(loaded, small);
    k3d::_Texture* engine = static_cast<LM3D_Texture*>(loaded.get())->GetTexture();
    ASSERT_NE(engine, nullptr);
    auto refs = [engine]
    {
        engine->AddRef();
        return engine->Release();
    };
    const int before = refs();
    {
        LM3D_Texture copy(*static_cast<LM3D_Texture*>(loaded.get()));
        EXPECT_EQ(copy.GetTexture(), engine);
        LM3D_Texture adopted(engine);
        EXPECT_EQ(refs(), before + 2);
        LM3D_Texture assigned;
        assigned = copy;
        EXPECT_EQ(refs(), before + 3);
        // The base answers no texture and does nothing on update.
        LM3D_TextureBase base;
        EXPECT_EQ(base.GetTexture(), nullptr);
        base.Update(123);
        // Stack objects are held by their owner: a script reference never
        // frees them.
        copy.AddRef();
        adopted.AddRef();
        assigned.AddRef();
        base.AddRef();
    }
    EXPECT_EQ(refs(), before);
    // duplicate is the value itself; new_object an empty one.
    EXPECT_EQ(loaded->duplicate("", 0).get(), loaded.get());
    VREF fresh = loaded->new_object("", 0);
    ASSERT_NE(dynamic_cast<LM3D_Texture*>(fresh.get()), nullptr);
    EXPECT_EQ(dynamic_cast<LM3D_Texture*>(fresh.get())->GetTexture(), nullptr);
    EXPECT_TRUE(loaded->is_reftype());
}

TEST_F(TextureValues, AScriptLoadsAndReadsTexturesThroughTheRuntimesFiles)
{
    // The engine reads through the plug-in's factory: a memory file of the
    // runtime is a texture file like any other.
    k3d::_MgrTexture* textures = device.device().GetMgrTexture();
    textures->set_ResFactory(&GetResFactory());
    const std::vector<uint8_t> tga = k3dtest::SolidTga(16, 8, 0xFF0000FF);
    const std::string memName = (folder.path / "mem/blue.tga").string();
    File mem;
    mem.createFileByPointBuf(memName.c_str(), tga.data(), static_cast<int>(tga.size()));

    script::VREFT<script::ScrivoObject> host(new script::ScrivoObject());
    host->setVar("Texture", LM3D_Texture::Factory());
    host->setVar("memName", memName.c_str());
    host->setVar("diskName", small.c_str());
    host->scripttxt("var t = Texture(memName);\n"
                    "w = t.size.x; h = t.size.y;\n"
                    "t.src = diskName;\n"
                    "w2 = t.size.x;\n"
                    "t();\n"
                    "w3 = t.size.x;\n"
                    "kept = t;\n");
    EXPECT_EQ(host->getOwnVar("w")->to_long(), 16);
    EXPECT_EQ(host->getOwnVar("h")->to_long(), 8);
    EXPECT_EQ(host->getOwnVar("w2")->to_long(), 8);
    EXPECT_EQ(host->getOwnVar("w3")->to_long(), 0);
    EXPECT_NE(dynamic_cast<LM3D_Texture*>(host->getOwnVar("kept").get()), nullptr);
    host->_tidyVar();
    File::removeFromeMem(memName.c_str());
}

TEST(TextureValuesWithoutDevice, NothingLoadsAndNothingIsHeld)
{
    // No engine device in this process yet, or not any more.
    if (k3d::_Device::GetCurrentDevice())
        GTEST_SKIP() << "a device of another test is still current";
    LM3D_Texture value;
    value.AddRef();
    EXPECT_EQ(value.LoadTexture("tex/a.tga"), 0);
    EXPECT_EQ(value.GetTexture(), nullptr);
}
