#pragma once
// The scripted test page: a back-end whose page a test drives. It records
// what the host asks of it (navigations, scripts run) and, when told,
// raises the browser's events and calls window.external.jtoc as a page
// would, synchronously, so nested calls between page and host can be
// followed. Texts on the test's side are GBK.
#include <functional>
#include <string>
#include <vector>

#include "webview.h"

namespace web
{
class ScriptedPages;

class ScriptedPage final : public PageBackend
{
public:
    explicit ScriptedPage(ScriptedPages& set);
    ~ScriptedPage() override;

    // ---- what the host did ----
    bool attached() const { return m_host != nullptr; }
    HWND window() const { return m_window; }
    const RECT& rect() const { return m_rect; }
    const std::vector<std::string>& navigations() const { return m_navigations; }
    const std::vector<std::string>& scripts() const { return m_scripts; }
    int stops() const { return m_stops; }
    // The page's address: the last completed document's.
    const std::string& address() const { return m_address; }
    const std::string& title() const { return m_title; }

    // ---- events, raised when the test says so (nothing while detached) ----
    void StatusText(const std::string& text);
    void Title(const std::string& text);
    void DownloadBegin();
    void DownloadComplete();
    void Progress(int32_t progress, int32_t maximum);
    void BeforeNavigate(const std::string& address);
    // The cancel flag as the host left it.
    bool NewWindow2(bool cancel = false);
    void NewWindow3(const std::string& address);
    // The document is shown: page calls reach it from now on.
    void DocumentComplete(const std::string& address);
    // Any event with the given arguments (last argument first, as sent).
    void Raise(DISPID id, std::vector<VARIANT>& args);

    // window.external.jtoc(text): the call's status; *result the answer
    // read as a boolean.
    HRESULT CallJtoc(const std::string& text, bool* result = nullptr);

    // ---- PageBackend ----
    bool CanShowPages() const override { return true; }
    bool Attach(PageHost* host, HWND window, const RECT& rect) override;
    void Detach() override;
    void SetRect(const RECT& rect) override { m_rect = rect; }
    void Navigate(const std::u16string& address) override;
    void Stop() override { ++m_stops; }
    bool HasDocument() const override { return m_hasDocument; }
    void ExecScript(const std::u16string& code, const std::u16string& language) override;

private:
    ScriptedPages& m_set;
    PageHost* m_host = nullptr;
    HWND m_window = nullptr;
    RECT m_rect{};
    bool m_hasDocument = false;
    std::vector<std::string> m_navigations;
    std::vector<std::string> m_scripts;
    int m_stops = 0;
    std::string m_address;
    std::string m_title;
};

// While it lives, every browser control made gets a scripted page; the
// null view comes back when it goes. Its pages must be gone before it.
class ScriptedPages
{
public:
    ScriptedPages();
    ~ScriptedPages();
    ScriptedPages(const ScriptedPages&) = delete;
    ScriptedPages& operator=(const ScriptedPages&) = delete;

    // Refuse the next controls, or their embedding.
    bool refuseCreate = false;
    bool refuseAttach = false;
    // Called with each script a page runs, after it is recorded.
    std::function<void(ScriptedPage& page, const std::string& script)> onScript;
    // The pages alive, in the order they were made.
    std::vector<ScriptedPage*> pages;
    // Pages made so far, including those gone.
    int made = 0;
};
} // namespace web
