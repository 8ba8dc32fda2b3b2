// Reading and laying out a generated page: the runtime's page items against
// litehtml on the equivalent HTML.
//   BM_PageVsLitehtml  each iteration builds and lays out the page both ways
//                      at 800 pixels wide and reports page_ms, litehtml_ms
//                      and page_over_litehtml, with the page's item count
//                      (character items included)
//   BM_Relayout        one layout of the built page's body
//
// Both sides measure text in the same fixed cells: 8 pixels per character,
// 17 pixels per line, the runtime's default font. litehtml gets a default
// style sheet (the HTML defaults of the elements the page uses), without
// which it would lay every element out inline; before timing, the benchmark
// checks that both lay the page out at the same height.
#include <benchmark/benchmark.h>

#include <litehtml.h>

#include <chrono>
#include <string>

#include "child.h"
#include "item.h"
#include "screen.h"
#include "webpage.h"
#include "window.h"

namespace
{
constexpr int kClasses = 20;
constexpr int kBlocks = 84;
constexpr int kWidth = 800;
constexpr int kCell = 8;
constexpr int kLine = 17;

// The page in the runtime's tags, and the same page as HTML.
struct Pages
{
    std::string page;
    std::string html;
};

Pages makePages()
{
    std::string style;
    for (int c = 0; c < kClasses; ++c)
        style += ".c" + std::to_string(c) + " { color: #" + std::to_string(100000 + c * 3) + "; }\n";
    std::string page = "<Html><style>" + style + "</style><body>";
    std::string html = "<html><head><style>" + style + "</style></head><body>";
    for (int b = 0; b < kBlocks; ++b)
    {
        const std::string cls = "c" + std::to_string(b % kClasses);
        const std::string words = "run " + std::to_string(1000 + b);
        page += "<div><FONT class=" + cls + ">" + words + "</FONT><br><A href=\"p" + std::to_string(b) +
                ".lml\">link</A><img width=16 height=16><FONT class=" + cls + ">tail</FONT></div>";
        html += "<div><font class=\"" + cls + "\">" + words + "</font><br><a href=\"p" + std::to_string(b) +
                ".html\">link</a><img width=\"16\" height=\"16\"><font class=\"" + cls +
                "\">tail</font></div>";
    }
    page += "</body></Html>";
    html += "</body></html>";
    return {page, html};
}

// The HTML defaults of the elements the page uses (litehtml reads none by
// itself; a line break is a block to it), with images at the top of their
// line, where the runtime places them.
const char* const kDefaultStyle = "html { display: block; }\n"
                                  "head { display: none; }\n"
                                  "style { display: none; }\n"
                                  "body { display: block; margin: 0; }\n"
                                  "div { display: block; }\n"
                                  "br { display: block; }\n"
                                  "a { display: inline; }\n"
                                  "font { display: inline; }\n"
                                  "img { display: inline-block; vertical-align: top; }\n";

// A container that draws nothing and measures text in fixed cells.
class CellContainer : public litehtml::document_container
{
public:
    litehtml::uint_ptr create_font(const litehtml::tchar_t*, int, int, litehtml::font_style, unsigned int,
                                   litehtml::font_metrics* fm) override
    {
        if (fm)
        {
            fm->height = kLine;
            fm->ascent = 13;
            fm->descent = 4;
            fm->x_height = 8;
        }
        return 1;
    }
    void delete_font(litehtml::uint_ptr) override {}
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override
    {
        return static_cast<int>(std::char_traits<litehtml::tchar_t>::length(text)) * kCell;
    }
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
                   const litehtml::position&) override
    {
    }
    int pt_to_px(int pt) const override { return pt; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "sans"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override
    {
        sz.width = 16;
        sz.height = 16;
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
    void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override
    {
    }
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override
    {
        client.x = 0;
        client.y = 0;
        client.width = kWidth;
        client.height = 600;
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override
    {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override
    {
        media.type = litehtml::media_type_screen;
        media.width = kWidth;
        media.height = 600;
        media.device_width = kWidth;
        media.device_height = 600;
        media.color = 8;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override
    {
        language = "en";
        culture.clear();
    }
};

// The runtime's side: a screen with one window of the page's width.
class Runtime
{
public:
    Runtime()
    {
        m_screen = new Screen();
        Screen::screen = m_screen.get();
        m_window = new Window();
        m_window->setParent(m_screen.get(), nullptr);
        m_window->setSize(kWidth, 600);
        InitAllClass(m_window.get());
    }
    ~Runtime()
    {
        m_window = nullptr;
        m_screen->del();
        m_screen->__tidy();
        m_screen = nullptr;
        script::ScrivoObject::collectGarbage();
    }
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Reads and lays out the page; its body.
    BODY* build(const std::string& page)
    {
        m_window->lml(page.c_str(), "bench.lml");
        Item* body = m_window->find("SYSTEM::BODY", 1000);
        auto* b = dynamic_cast<BODY*>(body);
        if (b)
            b->startTypeset();
        return b;
    }
    void clear()
    {
        m_window->delAllChild();
        m_window->__tidy();
    }
    static int count(Item* item)
    {
        int n = 0;
        for (int i = 0; item->getChild() && i < item->getChild()->size(); ++i)
            n += 1 + count(item->getChild()->elementAt(i));
        return n;
    }
    Window* window() { return m_window.get(); }

private:
    script::VREFT<Screen> m_screen;
    script::VREFT<Window> m_window;
};

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_PageVsLitehtml(benchmark::State& state)
{
    const Pages pages = makePages();
    Runtime runtime;
    CellContainer container;
    litehtml::context context;
    context.load_master_stylesheet(kDefaultStyle);
    {
        int width = 0, height = 0;
        BODY* body = runtime.build(pages.page);
        if (body)
            TypeSet2::TYPESET(body, true, true, &width, &height, -1);
        runtime.clear();
        litehtml::document::ptr doc =
            litehtml::document::createFromUTF8(pages.html.c_str(), &container, &context);
        doc->render(kWidth);
        const int liteHeight = doc->height();
        state.counters["page_height"] = height;
        state.counters["litehtml_height"] = liteHeight;
        if (!body || height != liteHeight)
        {
            state.SkipWithError(("the two lay the page out differently: " + std::to_string(height) +
                                 " against " + std::to_string(liteHeight))
                                    .c_str());
            return;
        }
    }
    double pageMs = 0, liteMs = 0;
    int items = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        BODY* body = runtime.build(pages.page);
        benchmark::DoNotOptimize(body);
        pageMs += msSince(start);
        state.PauseTiming();
        items = Runtime::count(runtime.window());
        runtime.clear();
        state.ResumeTiming();

        start = std::chrono::steady_clock::now();
        litehtml::document::ptr doc =
            litehtml::document::createFromUTF8(pages.html.c_str(), &container, &context);
        const int height = doc->render(kWidth);
        benchmark::DoNotOptimize(height);
        liteMs += msSince(start);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["page_ms"] = pageMs / n;
    state.counters["litehtml_ms"] = liteMs / n;
    state.counters["page_over_litehtml"] = liteMs > 0 ? pageMs / liteMs : 0;
    state.counters["items"] = items;
}
BENCHMARK(BM_PageVsLitehtml)->Unit(benchmark::kMillisecond);

void BM_Relayout(benchmark::State& state)
{
    const Pages pages = makePages();
    Runtime runtime;
    BODY* body = runtime.build(pages.page);
    if (!body)
    {
        state.SkipWithError("the page has no body");
        return;
    }
    int width = 0, height = 0;
    for (auto _ : state)
    {
        TypeSet2::TYPESET(body, true, true, &width, &height, -1);
        benchmark::DoNotOptimize(height);
    }
    state.counters["doc_height"] = height;
    state.counters["items"] = Runtime::count(runtime.window());
}
BENCHMARK(BM_Relayout)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
