// The debug views of a window: the debug text (build stamp, frame, memory,
// file and network figures, the renderer's counters and the frame's
// application messages) and the overlay that draws it with four timing
// graphs over the window's picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ixgraphics.h"
#include "ixleaf.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "window.h"

int Window::IOPERFORMANCE = 0;

namespace
{
constexpr size_t kDebugTextSize = 2048;
char g_debugText[kDebugTextSize] = {};

// Copies text after the first at bytes of the buffer, cut so that the
// buffer always ends with its zero.
void putAt(size_t at, const char* text)
{
    if (at >= kDebugTextSize - 1 || !text)
        return;
    const size_t room = kDebugTextSize - 1 - at;
    size_t n = std::strlen(text);
    if (n > room)
        n = room;
    std::memcpy(g_debugText + at, text, n);
    g_debugText[at + n] = 0;
}

// Available physical memory in kB (MemAvailable), 0 when unknown.
long long availableMemoryKb()
{
    FILE* f = qfx::disk::FOpen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[256];
    long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "MemAvailable:", 13) == 0)
        {
            kb = std::atoll(line + 13);
            break;
        }
    std::fclose(f);
    return kb;
}

int fileCacheMb()
{
    ixleafFactory* files = ixleafFactory::getInstance();
    ixCacheOfFile* cache = files ? files->getCache() : nullptr;
    return cache ? static_cast<int>(cache->getCacheSize() / 1024 / 1024) : 0;
}

// The rings in the overlay's order, with their colours.
struct Curve
{
    const uint16_t* ring;
    uint32_t colour;
};
} // namespace

const char* Window::getSystemDebugMsg(int which)
{
    if (which != 4)
        return g_debugText;
    const WindowState& s = *m_state;
    DrawStats stats{};
    if (m_graph && m_graph->getEng())
        m_graph->getEng()->getStats(&stats);
    // The renderer's seven counters by position.
    const int32_t* c = &stats.atlasUsedHeight;
    const int texHeight = c[0], submits = c[1], texCount = c[2], images = c[3], imageDraws = c[4],
              wordDraws = c[5], draws = c[6];
    const int freeMb = static_cast<int>(availableMemoryKb() >> 10);
    const int memFilesMb = static_cast<int>(File::getAllMemFileSize() >> 20);
    const int lastFrame = s.frameRing[getUpdateCount() % WindowState::kRingSize];
    const char* head = "编译:%s%s  \r\n帧数:%d/%d 延时:%d %d\r\nMx:%d My:%d MEM=%d 文件:%d/%dM\r\n"
                       "OBJ:%d ACTIVE:%d IO缓存:%d\r\n";
    int n = std::snprintf(g_debugText, kDebugTextSize, head, __DATE__, __TIME__, static_cast<int>(getSmoothFps()),
                          m_curFps, lastFrame, static_cast<int>(s.secondMax), getMouseX(), getMouseY(), freeMb,
                          memFilesMb, fileCacheMb(), ItemSystem::OBJECTCOUNT, ItemSystem::ACTIVEOBJECTCOUNT,
                          static_cast<int>(NETQUEUED));
    if (n < 0)
        n = 0;
    if (texHeight != 0 || submits != 0 || texCount != 0)
    {
        char tail[512];
        std::snprintf(tail, sizeof tail,
                      "-----------------------\r\n2D:材质高:%d 提交:%d IMGS=%d\r\n   img:%d word:%d draw=%d\r\n"
                      "   材质数:%d\r\n-----------------------\r\n",
                      texHeight, submits, images, imageDraws, wordDraws, draws, texCount);
        putAt(static_cast<size_t>(n), tail);
    }
    if (!s.appMessages.empty())
        putAt(std::strlen(g_debugText), s.appMessages.c_str());
    return g_debugText;
}

void Window::setSystemDebugMsg(const char* text)
{
    putAt(0, text ? text : "");
}

void Window::addAppMsg(const char* text)
{
    if (!text)
        return;
    m_state->appMessages += text;
    m_state->appMessages += "\r\n";
}

void Window::outsysmsg(Graphics* g)
{
    if (!SHOWSYSMSG || g_debugText[0] == 0 || !g || !g->getEng())
        return;
    ixgraphics* eng = g->getEng();
    const WindowState& s = *m_state;
    constexpr int W = 220;
    int H = 20;
    for (const char* p = g_debugText; *p; ++p)
        if (*p == '\n')
            H += 12;

    eng->setClip(0, 0, 1000, 1000);
    eng->setAlpha(50);
    eng->fillRect(0, 0, W, H + 5, 0x000A00);

    // Each millisecond is 2 pixels; the curves sit one pixel apart. The
    // sample counter runs on from one ring to the next.
    const Curve curves[] = {{s.frameRing, 0x0064FF}, {s.updateRing, 0x404040}, {s.paintRing, 0xFF6464},
                            {s.loadRing, 0xFFFFFF}};
    uint64_t n = getUpdateCount() + 1;
    std::vector<int> xs, ys;
    for (int ring = 0; ring < 4; ++ring)
    {
        xs.clear();
        ys.clear();
        const uint16_t* samples = curves[ring].ring;
        for (int i = 0; i < 219; ++i, ++n)
        {
            const int y1 = H - 2 * samples[n % WindowState::kRingSize] + ring;
            const int y2 = H - 2 * samples[(n + 1) % WindowState::kRingSize] + ring;
            // Flat stretches drop their points; every fourth step stays.
            if (i % 4 != 0 && std::abs(y1 - y2) < 3)
                continue;
            xs.push_back(i);
            ys.push_back(y2);
            xs.push_back(i + 1);
            ys.push_back(y2);
        }
        eng->drawPolyline(xs.data(), ys.data(), static_cast<int>(xs.size()), curves[ring].colour);
    }

    for (int offset = 0; offset < H; offset += 10)
        eng->drawLine(0, H - offset, W - 1, H - offset, 0x007800);

    eng->setFont("宋体", 6, 12, 400, 0, 0, 0xFFFFFFFFu, 0);
    eng->drawString(g_debugText, 4, 8, 0, 0, 0x00FFFF);
    eng->drawRect(0, 0, W, H + 5, 0xFAFAFA);
    eng->setAlpha(0);
}
