// The start page's commands through the real web engine: the launcher's
// main page from the program folder calls window.external.jtoc as a page
// does, and the replies come back into the page as calls of mfcsetvalue.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "enginelsan.h"
#include "engineview.h"
#include "launchertest.h"
#include "pagecmd.h"
#include "tracerecorder.h"
#include "webctrl.h"

// Runs page commands from the script of a real page and checks what the page gets back. The
// fixture sets a backend maker that creates engine views and remembers a pointer to each, then
// opens the frame and the main page and waits for its document. The test makes one jtoc call per
// case in that page and watches the page's title, which mfcsetvalue sets from the reply. The
// engine is pumped inside each wait, and the maker must be set before the page is shown, or the
// fixture would not know the view.
ixprobe* ixprobe::getInstance() { return &launchertest::traceRecorder(); }

std::vector<std::string> launchertest::TraceLines()
{
    return launchertest::traceRecorder().copy();
}


namespace
{
using namespace gatehouse;
using launchertest::writeFile;

constexpr const char* kStartPage = R"(<!doctype html><html><head><script>
function mfcsetvalue(v) { document.title = 'answer:' + v; }
</script></head><body>start</body></html>)";

class PageCmdEngine : public launchertest::ProgramFolder
{
protected:
    void SetUp() override
    {
        if (!web::LoadEngine())
            GTEST_SKIP() << "the web engine cannot start here";
        ProgramFolder::SetUp();
        ResetPageCommands();
        web::SetPageBackendMaker(
            [this]() -> std::unique_ptr<web::PageBackend>
            {
                auto view = web::LoadEngine()->CreateView();
                // The returned unique_ptr owns the view; this raw pointer is good only as long as
                // the receiver keeps the view alive.
                views.push_back(view.get());
                return view;
            });
        frame = CreateFrameWindow(nullptr);
        ASSERT_NE(frame, nullptr);
        InstallPageCommands();
        writeFile(dir / "default.html", kStartPage);
        writeFile(dir / "game.ini", "[main]\r\nversion=1.2.3\r\n");
        main = ShowMainPage("./default.html");
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(views.size(), 1u);
        view = views[0];
        ASSERT_TRUE(PumpUntil([&] { return view->loaded() && view->HasDocument(); }));
    }
    void TearDown() override
    {
        // When SetUp skipped for want of an engine, ProgramFolder::SetUp never ran, so there is
        // nothing to take down.
        if (!view)
            return;
        ResetWebControls();
        ResetPageCommands();
        web::SetPageBackendMaker({});
        web::LoadEngine()->Pump();
        ProgramFolder::TearDown();
    }

    bool PumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            web::LoadEngine()->Pump(50);
        }
        return true;
    }

    std::vector<web::EngineView*> views;
    web::EngineView* view = nullptr;
    HWND frame = nullptr;
    LM2WebCtrl* main = nullptr;
};

TEST_F(PageCmdEngine, CommandsCalledFromPageScriptAnswerIntoThePage)
{
    SetCommandLine("c:\\game \"a b\"");
    struct Case
    {
        std::string command;
        std::string answer; // the title the reply sets
    };
    const Case cases[] = {
        {"getcmdline", "answer:c:/game \"a b\""},
        {"readini#game.ini#main#version", "answer:1.2.3"},
        {"readini#game.ini#main#missing", "answer:0"},
    };
    int serial = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        // The first call reads window.external.jtoc('1#SCRIPT#getcmdline'). The commands hold no
        // single quote, so they need no escaping inside the script string.
        const std::string call = "window.external.jtoc('" + std::to_string(++serial) + "#SCRIPT#" + c.command + "')";
        view->ExecScript(std::u16string(call.begin(), call.end()), u"javascript");
        EXPECT_TRUE(PumpUntil([&] { return view->title() == c.answer; })) << view->title();
    }
}
} // namespace
