#pragma once
// The launcher's side of the hosted browser control: the forms addresses
// take, the texts the control hands over, and the external object the
// page's scripts reach as window.external.
#include <string>

#include "comtypes.h"

namespace gatehouse
{
// Texts from the control arrive as UTF-16 and are held in the system code
// page in a buffer of this many bytes (terminator included).
constexpr size_t kPageTextBytes = 2048;

// The UTF-16 text (null: empty) in GBK into out. False, with out emptied,
// when it does not fit the buffer: such a text is dropped, never cut.
bool PageTextToGbk(const char16_t* text, std::string& out);

// A path of the program: one without ':' is put behind the program folder;
// the result is made a full path and normalised.
std::string ProgramPath(const std::string& path);

// The address a control navigates to for an address it is given:
// "http://" and "https://" ones unchanged; "./rest" and "file:///rest"
// (rest without ':') become "file:///" and the rest as a full path behind
// the program folder, its names' case kept;
// other "file:///" ones unchanged; anything else gets "http://" in front.
std::string AddressForm(const std::string& address);

// Where the page's texts go: the command entry of the control that owns
// the site.
class ScriptTextTarget
{
public:
    virtual void OnScriptText(const char* text) = 0;

protected:
    ~ScriptTextTarget() = default;
};

// window.external: one method, "jtoc"(text), dispatch id 1, which hands the
// text to the target and answers true. Starts at 0 references; freed by its
// last Release.
class CExtenalDispatch final : public IDispatch
{
public:
    static constexpr DISPID kJtoc = 1;
    explicit CExtenalDispatch(ScriptTextTarget* target) : m_target(target) {}
    CExtenalDispatch(const CExtenalDispatch&) = delete;
    CExtenalDispatch& operator=(const CExtenalDispatch&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(unsigned* pctinfo) override;
    HRESULT GetTypeInfo(unsigned iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, char16_t** names, unsigned count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, unsigned* argErr) override;

    // The site is going: texts arriving later go nowhere.
    void Detach() { m_target = nullptr; }

private:
    ~CExtenalDispatch() = default;
    ULONG m_refs = 0;
    ScriptTextTarget* m_target;
};
} // namespace gatehouse
