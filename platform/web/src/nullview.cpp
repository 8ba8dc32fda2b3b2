// The null view: the control embeds, lays out and navigates, but no page is
// ever shown, so no document completes and no event is raised.
#include "webview.h"

namespace web
{
namespace
{
class NullView final : public PageBackend
{
public:
    bool CanShowPages() const override { return false; }
    bool Attach(PageHost*, HWND, const RECT&) override { return true; }
    void Detach() override {}
    void SetRect(const RECT&) override {}
    void Navigate(const std::u16string&) override {}
    void Stop() override {}
    bool HasDocument() const override { return false; }
    void ExecScript(const std::u16string&, const std::u16string&) override {}
};
} // namespace

std::unique_ptr<PageBackend> MakeNullView()
{
    return std::make_unique<NullView>();
}
} // namespace web
