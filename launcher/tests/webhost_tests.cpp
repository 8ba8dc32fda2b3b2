// The web host's address forms, page texts and the page's external object.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "comvariant.h"
#include "gatehouse.h"
#include "qfxhelper.h"
#include "webhost.h"

namespace
{
namespace fs = std::filesystem;
using namespace gatehouse;

// The program folder pointed at a folder of the test's own.
class WebHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("webhost_" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "Pages");
        SetProgramFolder(m_dir.string() + "/");
        std::string folder = m_dir.string() + "/";
        char full[1024];
        _qfxFullPath(full, folder.c_str());
        m_fullFolder = full;
        if (m_fullFolder.back() != '/')
            m_fullFolder += '/';
        m_folder = _qfxNormalizePath(full);
        if (m_folder.back() != '/')
            m_folder += '/';
    }
    void TearDown() override
    {
        ResetForTests();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // The program folder as a file address: "file:///" then the folder
    // without its leading '/', its case kept.
    std::string fileBase() const { return "file:///" + m_fullFolder.substr(1); }

    fs::path m_dir;
    std::string m_folder;     // normalised, ending in '/'
    std::string m_fullFolder; // as the file system has it, ending in '/'
};

TEST_F(WebHost, AddressFormsByTable)
{
    struct Case
    {
        const char* given;
        std::string expected;
    };
    const Case cases[] = {
        {"http://h/p", "http://h/p"},
        {"https://h/p", "https://h/p"},
        {"./x.html", fileBase() + "x.html"},
        {"./Pages/Start.HTML", fileBase() + "Pages/Start.HTML"},
        {"./Pages/../x.html", fileBase() + "x.html"},
        {"file:///a/b.html", fileBase() + "a/b.html"},
        {"file:///c:/x", "file:///c:/x"},
        {"host/path", "http://host/path"},
        {"ftp://h/p", "http://ftp://h/p"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressForm(c.given), c.expected) << c.given;
}

TEST_F(WebHost, ProgramPathsGoBehindTheProgramFolderUnlessTheyHoldAColon)
{
    EXPECT_EQ(ProgramPath("Pages/../default.html"), m_folder + "default.html");
    EXPECT_EQ(ProgramPath("Sub\\File.TXT"), m_folder + "sub/file.txt");
    EXPECT_EQ(ProgramPath("c:/x"), "c:/x");
}

TEST(WebHostText, PageTextsConvertToGbkOrAreDroppedWhenTooLong)
{
    std::string out = "old";
    EXPECT_TRUE(PageTextToGbk(u"jtoc \u4E2D", out));
    EXPECT_EQ(out, "jtoc \xD6\xD0");
    EXPECT_TRUE(PageTextToGbk(nullptr, out));
    EXPECT_EQ(out, "");

    // 2047 bytes and the terminator fit; one byte more is dropped whole.
    std::u16string fits(kPageTextBytes - 1, u'a');
    EXPECT_TRUE(PageTextToGbk(fits.c_str(), out));
    EXPECT_EQ(out.size(), kPageTextBytes - 1);
    std::u16string wide(kPageTextBytes / 2, u'\u4E2D'); // two bytes each
    EXPECT_FALSE(PageTextToGbk(wide.c_str(), out));
    EXPECT_EQ(out, "");
}

// Records the texts the external object hands on.
struct Recorder : ScriptTextTarget
{
    std::vector<std::string> texts;
    void OnScriptText(const char* text) override { texts.emplace_back(text); }
};

// The external object held as a page holds it.
struct External
{
    Recorder target;
    IDispatch* object = nullptr;
    External()
    {
        auto* made = new CExtenalDispatch(&target);
        void* found = nullptr;
        EXPECT_EQ(made->QueryInterface(IID_IDispatch, &found), S_OK);
        object = static_cast<IDispatch*>(found);
    }
    ~External()
    {
        if (object)
            object->Release();
    }
    HRESULT call(DISPID id, uint16_t flags, std::vector<VARIANT>& args, VARIANT* result)
    {
        DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
        return object->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
    }
};

TEST(WebHostExternal, OnlyJtocHasAnId)
{
    External e;
    char16_t jtoc[] = u"jtoc";
    char16_t other[] = u"JTOC";
    char16_t* names[] = {other, jtoc, other};
    DISPID ids[3] = {5, 5, 5};
    EXPECT_EQ(e.object->GetIDsOfNames(IID_NULL, names + 1, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    // An unknown name gets -1; the search stops at "jtoc".
    EXPECT_EQ(e.object->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 5);
    unsigned count = 7;
    EXPECT_EQ(e.object->GetTypeInfoCount(&count), E_NOTIMPL);
}

TEST(WebHostExternal, JtocHandsItsTextOnAndAnswersTrue)
{
    External e;
    std::vector<VARIANT> args(2);
    args[1].vt = VT_BSTR; // the first argument is the last in the array
    args[1].bstrVal = SysAllocString(u"setWebVisible(\u4E2D)");
    args[0].vt = VT_I4;
    args[0].lVal = 3;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(e.call(1, DISPATCH_METHOD, args, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    ASSERT_EQ(e.target.texts.size(), 1u);
    EXPECT_EQ(e.target.texts[0], "setWebVisible(\xD6\xD0)");

    // Given by reference, and with no result asked for.
    VARIANT inner = args[1];
    std::vector<VARIANT> byRef(1);
    byRef[0].vt = VT_BYREF | VT_VARIANT;
    byRef[0].pvarVal = &inner;
    EXPECT_EQ(e.call(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, byRef, nullptr), S_OK);
    ASSERT_EQ(e.target.texts.size(), 2u);
    EXPECT_EQ(e.target.texts[1], e.target.texts[0]);
    VariantClear(&args[1]);

    // A text too long for the buffer, or no text at all, reaches nobody;
    // the call still succeeds.
    std::u16string wide(kPageTextBytes, u'x');
    std::vector<VARIANT> longArg(1);
    longArg[0].vt = VT_BSTR;
    longArg[0].bstrVal = SysAllocString(wide.c_str());
    EXPECT_EQ(e.call(1, DISPATCH_METHOD, longArg, nullptr), S_OK);
    VariantClear(&longArg[0]);
    std::vector<VARIANT> number(1);
    number[0].vt = VT_I4;
    EXPECT_EQ(e.call(1, DISPATCH_METHOD, number, nullptr), S_OK);
    EXPECT_EQ(e.target.texts.size(), 2u);
}

TEST(WebHostExternal, WrongCallsAreRefused)
{
    External e;
    std::vector<VARIANT> none;
    std::vector<VARIANT> one(1);
    one[0].vt = VT_BSTR;
    one[0].bstrVal = SysAllocString(u"x");
    EXPECT_EQ(e.call(1, DISPATCH_METHOD, none, nullptr), E_INVALIDARG);
    EXPECT_EQ(e.object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(e.call(1, DISPATCH_PROPERTYGET, one, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(e.call(1, DISPATCH_PROPERTYPUT, one, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(e.call(2, DISPATCH_METHOD, one, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(e.target.texts.empty());
    VariantClear(&one[0]);
}

TEST(WebHostExternal, AnswersOnlyIDispatchAndIsFreedByItsLastRelease)
{
    External e;
    void* found = reinterpret_cast<void*>(1);
    EXPECT_EQ(e.object->QueryInterface(IID_IUnknown, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(e.object->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
    ASSERT_EQ(e.object->QueryInterface(IID_IDispatch, &found), S_OK);
    EXPECT_EQ(found, static_cast<void*>(e.object));
    EXPECT_EQ(e.object->Release(), 1u);
    // The last Release frees it (LeakSanitizer sees a leak otherwise).
    EXPECT_EQ(e.object->Release(), 0u);
    e.object = nullptr;
}
} // namespace
