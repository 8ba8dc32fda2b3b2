// The shared host site: one count behind its four interfaces, the last
// Release running the host's own destructor, and the event argument order.
#include <gtest/gtest.h>

#include "webhostsite.h"

namespace
{
// The overrides are the least that makes the class concrete; what is under test, the counting and
// QueryInterface, comes from the base.
class TestHost final : public web::HostSite
{
public:
    explicit TestHost(bool& gone) : m_gone(gone) {}

    HRESULT GetWindow(HWND* window) override
    {
        *window = nullptr;
        return S_OK;
    }
    HRESULT GetWindowContext(IUnknown**, IUnknown**, RECT*, RECT*, OLEINPLACEFRAMEINFO*) override { return S_OK; }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, char16_t**, unsigned, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, unsigned*) override
    {
        return S_OK;
    }
    HRESULT ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
    HRESULT GetHostInfo(DOCHOSTUIINFO*) override { return S_OK; }
    HRESULT GetOptionKeyPath(char16_t**, DWORD) override { return S_OK; }
    HRESULT GetDropTarget(IUnknown*, IUnknown**) override { return S_OK; }
    HRESULT GetExternal(IDispatch**) override { return S_OK; }
    HRESULT TranslateUrl(DWORD, char16_t*, char16_t**) override { return S_OK; }
    HRESULT FilterDataObject(IUnknown*, IUnknown**) override { return S_OK; }

private:
    // Private, so a test cannot delete the host or put it on the stack: the base's Release has to
    // do it. The flag lives outside the object and can be read after its end.
    ~TestHost() override { m_gone = true; }
    bool& m_gone;
};

TEST(HostSite, EachInterfaceSharesOneCountAndTheLastReleaseDeletesTheHost)
{
    bool gone = false;
    auto* host = new TestHost(gone);
    // Each base has its own address within the host, so the casts give the exact pointer expected.
    // IUnknown is answered with the IOleClientSite base.
    const struct
    {
        const IID* iid;
        void* expected;
    } cases[] = {
        {&IID_IUnknown, static_cast<IOleClientSite*>(host)},
        {&IID_IOleClientSite, static_cast<IOleClientSite*>(host)},
        {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(host)},
        {&DIID_DWebBrowserEvents2, static_cast<IDispatch*>(host)},
        {&IID_IDocHostUIHandler, static_cast<IDocHostUIHandler*>(host)},
    };
    // The reference from new counts as 1, and each successful query adds one, making 6 after the
    // five cases.
    ULONG held = 1;
    for (const auto& c : cases)
    {
        void* found = nullptr;
        ASSERT_EQ(host->QueryInterface(*c.iid, &found), S_OK);
        EXPECT_EQ(found, c.expected);
        ++held;
    }
    // Starts as a non-null pointer, so the check for null shows that a failed query clears it.
    void* found = &gone;
    EXPECT_EQ(host->QueryInterface(IID_IWebBrowser2, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(host->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);

    // Released through another interface than the one it was made as.
    IDocHostUIHandler* handler = host;
    // The releases return 5 down to 1, leaving the original reference for the final call.
    while (held > 1)
        EXPECT_EQ(handler->Release(), --held);
    EXPECT_FALSE(gone);
    EXPECT_EQ(handler->Release(), 0u);
    EXPECT_TRUE(gone);
}

TEST(HostSite, EventArgumentsCountFromTheFirstThoughHeldLastFirst)
{
    // The contents are not read; only the addresses matter. Argument i of 3 is at index 2 - i, so
    // argument 0 is held[2].
    VARIANT held[3];
    DISPPARAMS params{held, nullptr, 3, 0};
    EXPECT_EQ(web::EventArg(&params, 0), &held[2]);
    EXPECT_EQ(web::EventArg(&params, 2), &held[0]);
    EXPECT_EQ(web::EventArg(&params, 3), nullptr);
    EXPECT_EQ(web::EventArg(nullptr, 0), nullptr);
    // A count without an array must also give null, not an address worked out from a null pointer.
    DISPPARAMS none{nullptr, nullptr, 2, 0};
    EXPECT_EQ(web::EventArg(&none, 0), nullptr);
}
} // namespace
