// The recording drawing object of the tests.
#include "ixgraphicsrecord.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace
{
// Stands in for a drawing device by writing calls down instead of drawing. A drawing method first
// logs its name, arguments and a snapshot of the current state, then applies its effect to m_state
// or the counters, so each log entry shows the state the call met. Helpers here turn arguments
// into GfxArg values that can be compared or printed later. renderToScreen marks the end of a
// frame in the log, and frame and openFrame cut the log at those marks. Image queries answer from
// data supplied beforehand through setImageInfo.
GfxArg intArg(int64_t v)
{
    GfxArg a;
    a.kind = GfxArg::Int;
    a.i = v;
    a.d = static_cast<double>(v);
    return a;
}

// The value is widened from unsigned, so a colour with its top bit set stays positive in i; the
// changed kind only affects printing.
GfxArg colourArg(uint32_t v)
{
    GfxArg a = intArg(v);
    a.kind = GfxArg::Colour;
    return a;
}

// Both number fields are filled: d keeps the value exactly, i drops the fraction, so 1.75 gives 1.
GfxArg floatArg(float v)
{
    GfxArg a;
    a.kind = GfxArg::Float;
    a.d = v;
    a.i = static_cast<int64_t>(v);
    return a;
}

GfxArg doubleArg(double v)
{
    GfxArg a;
    a.kind = GfxArg::Double;
    a.d = v;
    a.i = static_cast<int64_t>(v);
    return a;
}

// The characters are copied, so the entry outlives the caller's buffer. The isNull flag tells a
// null pointer from an empty string, which both leave text empty.
GfxArg textArg(const char* v)
{
    GfxArg a;
    a.kind = GfxArg::Text;
    a.isNull = v == nullptr;
    if (v)
        a.text = v;
    a.ptr = v;
    return a;
}

// Only the address is kept, never what it points to.
GfxArg pointerArg(const void* v)
{
    GfxArg a;
    a.kind = GfxArg::Pointer;
    a.isNull = v == nullptr;
    a.ptr = v;
    return a;
}

// The numbers are copied at the time of the call, so values must hold count elements. A negative
// count gives an empty list, printed "[]", while a null pointer prints "null".
GfxArg listArg(const int* values, int count)
{
    GfxArg a;
    a.kind = GfxArg::IntList;
    a.isNull = values == nullptr;
    a.ptr = values;
    if (values)
        a.list.assign(values, values + std::max(count, 0));
    return a;
}

// Products and sums of float factors agree within float precision.
bool close(double a, double b)
{
    // The tolerance is 1e-5 up to magnitude 1 and relative above it: 1000 and 1000.005 agree, 0.5
    // and 0.50002 do not.
    return std::fabs(a - b) <= 1e-5 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// The attribute lets the compiler check the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    // Longer results are cut at 255 characters; vsnprintf still terminates them.
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}
} // namespace

std::string GfxArg::toString() const
{
    switch (kind)
    {
    case Int:
        return std::to_string(i);
    case Colour:
        // Eight digits are always printed, so 255 shows as 0x000000FF.
        return format("0x%08X", static_cast<unsigned>(i));
    case Float:
    case Double:
        return format("%g", d);
    case Text:
        return isNull ? "null" : "\"" + text + "\"";
    case Pointer:
        // The address itself is left out because it changes from run to run, which would make
        // logged texts impossible to compare.
        return isNull ? "null" : "ptr";
    case IntList:
    {
        if (isNull)
            return "null";
        std::string out = "[";
        for (size_t n = 0; n < list.size(); ++n)
            out += (n ? "," : "") + std::to_string(list[n]);
        return out + "]";
    }
    }
    // Reached only if kind holds a value outside the cases above.
    return "?";
}

// Gives one readable line per group of fields that differs, with the current value first. An empty
// result means the states match.
std::vector<std::string> GfxState::differences(const GfxState& now, const GfxState& before)
{
    std::vector<std::string> out;
    if (now.originX != before.originX || now.originY != before.originY)
        out.push_back(
            format("origin (%d,%d) != (%d,%d)", now.originX, now.originY, before.originX, before.originY));
    const RECT& a = now.clip;
    const RECT& b = before.clip;
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom)
        out.push_back(format("clip (%d,%d,%d,%d) != (%d,%d,%d,%d)", a.left, a.top, a.right, a.bottom, b.left,
                             b.top, b.right, b.bottom));
    // Alpha, scale and rotation build up through repeated float arithmetic, so they are compared
    // with tolerance.
    if (!close(now.alpha, before.alpha))
        out.push_back(format("alpha %g != %g", now.alpha, before.alpha));
    // Depth is only assigned, never accumulated, so an exact comparison is enough.
    if (now.z != before.z)
        out.push_back(format("z %g != %g", now.z, before.z));
    if (!close(now.scaleX, before.scaleX) || !close(now.scaleY, before.scaleY))
        out.push_back(
            format("scale (%g,%g) != (%g,%g)", now.scaleX, now.scaleY, before.scaleX, before.scaleY));
    if (!close(now.rotation, before.rotation))
        out.push_back(format("rotation %g != %g", now.rotation, before.rotation));
    if (now.clearColor != before.clearColor)
        out.push_back(format("clear colour 0x%08X != 0x%08X", now.clearColor, before.clearColor));
    // A change in any of the eight font fields adds the line, though its text shows just the face,
    // width and height.
    if (now.fontFace != before.fontFace || now.fontWidth != before.fontWidth ||
        now.fontHeight != before.fontHeight || now.fontWeight != before.fontWeight ||
        now.fontItalic != before.fontItalic || now.fontUnderline != before.fontUnderline ||
        now.fontBorder != before.fontBorder || now.fontAntialias != before.fontAntialias)
        out.push_back(format("font \"%s\" %dx%d != \"%s\" %dx%d", now.fontFace.c_str(), now.fontWidth,
                             now.fontHeight, before.fontFace.c_str(), before.fontWidth, before.fontHeight));
    return out;
}

const std::string& GfxCall::s(size_t n) const
{
    // The function returns a reference, so the fallback for an index past the end must outlive the
    // call.
    static const std::string empty;
    return n < args.size() ? args[n].text : empty;
}

// Produces text such as setOrigin(3, 4), which tests can compare directly.
std::string GfxCall::text() const
{
    std::string out = op + "(";
    for (size_t n = 0; n < args.size(); ++n)
        out += (n ? ", " : "") + args[n].toString();
    return out + ")";
}

ixgraphicsrecord::ixgraphicsrecord() = default;

std::vector<std::string> ixgraphicsrecord::texts() const
{
    std::vector<std::string> out;
    out.reserve(m_calls.size());
    for (const GfxCall& c : m_calls)
        out.push_back(c.text());
    return out;
}

// The matches are copies, so later calls or clearLog do not disturb them.
std::vector<GfxCall> ixgraphicsrecord::callsOf(const std::string& op) const
{
    std::vector<GfxCall> out;
    for (const GfxCall& c : m_calls)
        if (c.op == op)
            out.push_back(c);
    return out;
}

std::vector<GfxCall> ixgraphicsrecord::frame(size_t index) const
{
    if (index >= m_frameEnds.size())
        return {};
    // Each mark is the index just past a frame's last call. With marks 5 and 9, frame 0 is calls 0
    // to 4 and frame 1 is calls 5 to 8. A frame not yet ended gives an empty list.
    const size_t begin = index ? m_frameEnds[index - 1] : 0;
    return std::vector<GfxCall>(m_calls.begin() + static_cast<std::ptrdiff_t>(begin),
                                m_calls.begin() + static_cast<std::ptrdiff_t>(m_frameEnds[index]));
}

// Collects what was logged after the last renderToScreen, or the whole log when no frame has
// ended.
std::vector<GfxCall> ixgraphicsrecord::openFrame() const
{
    const size_t begin = m_frameEnds.empty() ? 0 : m_frameEnds.back();
    return std::vector<GfxCall>(m_calls.begin() + static_cast<std::ptrdiff_t>(begin), m_calls.end());
}

// Both lists go together because the marks are indices into the calls. State, counters and image
// names remain, so ids handed out earlier still hold.
void ixgraphicsrecord::clearLog()
{
    m_calls.clear();
    m_frameEnds.clear();
}

std::vector<std::string> ixgraphicsrecord::changedSince(const GfxState& before) const
{
    return GfxState::differences(m_state, before);
}

// The answer is filed by name, not id, so it can be set before the image is first asked for.
// Setting the same name again replaces it.
void ixgraphicsrecord::setImageInfo(const char* name, int width, int height, int frameCount, int frameDelay,
                                    int status)
{
    if (!name)
        return;
    ImageInfo info{};
    info.width = width;
    info.height = height;
    info.frameCount = frameCount;
    info.frameDelay = frameDelay;
    // Only status 0 counts as having pixels, and this field is also what the info queries return.
    info.pixelData = status == 0 ? 1 : 0;
    // Just the low byte is kept: -1 is stored as 255.
    info.status = status & 0xFF;
    m_canned[name] = info;
}

// Callers log before they change anything, which is what makes the snapshot show the state before
// the call. The reference is for filling in args at once; a later log call may move the entries.
GfxCall& ixgraphicsrecord::log(const char* op)
{
    GfxCall call;
    call.op = op;
    call.state = m_state;
    m_calls.push_back(std::move(call));
    return m_calls.back();
}

// Shared by both info queries and does not log. An id out of range, or a name with no supplied
// answer, yields an all-zero ImageInfo and a result of 0.
int ixgraphicsrecord::imageInfo(int id, ImageInfo* out) const
{
    ImageInfo info{};
    if (id >= 1 && static_cast<size_t>(id) <= m_imageNames.size())
    {
        auto it = m_canned.find(m_imageNames[static_cast<size_t>(id) - 1]);
        if (it != m_canned.end())
            info = it->second;
    }
    if (out)
        *out = info;
    return info.pixelData;
}

// Ids are positions in m_imageNames plus one, and names are only ever appended, so an id stays
// fixed. Asking for "a", "b" and "a" again gives 1, 2 and 1. A null name gives 0, which is never a
// valid id.
int ixgraphicsrecord::getImageId(const char* name)
{
    log("getImageId").args = {textArg(name)};
    if (!name)
        return 0;
    auto it = std::find(m_imageNames.begin(), m_imageNames.end(), name);
    if (it != m_imageNames.end())
        return static_cast<int>(it - m_imageNames.begin()) + 1;
    m_imageNames.push_back(name);
    return static_cast<int>(m_imageNames.size());
}

const char* ixgraphicsrecord::getImageName(int id)
{
    log("getImageName").args = {intArg(id)};
    if (id < 1 || static_cast<size_t>(id) > m_imageNames.size())
        return nullptr;
    // The pointer refers to the recorder's own string; the caller must not free it.
    return m_imageNames[static_cast<size_t>(id) - 1].c_str();
}

int ixgraphicsrecord::getImageInfoByName(const char* name, int ignored, int mode, ImageInfo* out)
{
    log("getImageInfoByName").args = {textArg(name), intArg(ignored), intArg(mode), pointerArg(out)};
    int id = 0;
    // The lookup is repeated here rather than calling getImageId, which would add a second entry
    // to the log.
    if (name)
    {
        auto it = std::find(m_imageNames.begin(), m_imageNames.end(), name);
        if (it == m_imageNames.end())
        {
            m_imageNames.push_back(name);
            // Appending can invalidate iterators, so the position is taken afresh.
            it = m_imageNames.end() - 1;
        }
        id = static_cast<int>(it - m_imageNames.begin()) + 1;
    }
    return imageInfo(id, out);
}

int ixgraphicsrecord::getImageInfo(int id, int ignored, int mode, ImageInfo* out)
{
    log("getImageInfo").args = {intArg(id), intArg(ignored), intArg(mode), pointerArg(out)};
    return imageInfo(id, out);
}

void ixgraphicsrecord::resetState()
{
    // Logged first, so the entry still carries the state being thrown away.
    log("resetState");
    m_state = GfxState{};
    // The log, the frame marks and the image ids survive a reset.
    m_stats.images = 0;
    m_stats.chars = 0;
    m_stats.linesAndFills = 0;
}

// Replaces the origin and returns the new x, not the previous one.
int ixgraphicsrecord::setOrigin(int x, int y)
{
    log("setOrigin").args = {intArg(x), intArg(y)};
    m_state.originX = x;
    m_state.originY = y;
    return x;
}

// Adds to the origin, so moving by (5, 0) and then (-5, 0) restores it. The result is the new x.
int ixgraphicsrecord::moveOrigin(int dx, int dy)
{
    log("moveOrigin").args = {intArg(dx), intArg(dy)};
    m_state.originX += dx;
    m_state.originY += dy;
    return m_state.originX;
}

int ixgraphicsrecord::getOriginX()
{
    log("getOriginX");
    return m_state.originX;
}

int ixgraphicsrecord::getOriginY()
{
    log("getOriginY");
    return m_state.originY;
}

// The fixed point x, y goes only into the log; the state keeps the product of the factors. Scaling
// by 2 and then 0.5 returns to the starting scale.
void ixgraphicsrecord::scaleAt(int x, int y, float sx, float sy)
{
    log("scaleAt").args = {intArg(x), intArg(y), floatArg(sx), floatArg(sy)};
    m_state.scaleX *= sx;
    m_state.scaleY *= sy;
}

// Angles add up, and the centre is kept only in the log.
void ixgraphicsrecord::rotateAt(int x, int y, float angle)
{
    log("rotateAt").args = {intArg(x), intArg(y), floatArg(angle)};
    m_state.rotation += angle;
}

RECT* ixgraphicsrecord::intersectClip(RECT* out, int left, int top, int right, int bottom)
{
    log("intersectClip").args = {pointerArg(out), intArg(left), intArg(top), intArg(right), intArg(bottom)};
    // The caller receives the clip from before the cut, which it can pass to setClip later to undo
    // it.
    if (out)
        *out = m_state.clip;
    RECT& c = m_state.clip;
    // The arguments are relative to the origin while the stored clip is absolute: with originX 10,
    // a left of 5 becomes 15. The clip can only shrink, and rectangles that do not overlap leave
    // left beyond right or top beyond bottom.
    c.left = std::max(c.left, left + m_state.originX);
    c.top = std::max(c.top, top + m_state.originY);
    c.right = std::min(c.right, right + m_state.originX);
    c.bottom = std::min(c.bottom, bottom + m_state.originY);
    return out;
}

int ixgraphicsrecord::setClip(int left, int top, int right, int bottom)
{
    log("setClip").args = {intArg(left), intArg(top), intArg(right), intArg(bottom)};
    // No origin is added here, so a rectangle obtained from getClip or intersectClip goes back
    // unchanged.
    m_state.clip = RECT{left, top, right, bottom};
    return right;
}

RECT* ixgraphicsrecord::getClip(RECT* out)
{
    log("getClip").args = {pointerArg(out)};
    if (out)
        *out = m_state.clip;
    return out;
}

// Returns the old depth so that the caller can put it back.
double ixgraphicsrecord::setZ(double z)
{
    log("setZ").args = {doubleArg(z)};
    double previous = m_state.z;
    m_state.z = z;
    return previous;
}

double ixgraphicsrecord::getZ()
{
    log("getZ");
    return m_state.z;
}

// Multiplies into the current alpha without clamping: 0.5 applied twice gives 0.25.
void ixgraphicsrecord::scaleAlpha(float factor)
{
    log("scaleAlpha").args = {floatArg(factor)};
    m_state.alpha *= factor;
}

// Replaces the alpha outright and returns the old one, which undoes earlier scaleAlpha calls
// exactly when set again.
float ixgraphicsrecord::setAlpha(float alpha)
{
    log("setAlpha").args = {floatArg(alpha)};
    float previous = m_state.alpha;
    m_state.alpha = alpha;
    return previous;
}

float ixgraphicsrecord::getAlpha()
{
    log("getAlpha");
    return m_state.alpha;
}

// Coordinates are logged as passed; origin, clip and alpha are found in the entry's state. The
// image counts even if its id was never handed out.
void ixgraphicsrecord::drawImage(int id, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                                 const char* shader)
{
    log("drawImage").args = {intArg(id),   intArg(x),    intArg(y),    intArg(w),    intArg(h),
                             intArg(srcX), intArg(srcY), intArg(srcW), intArg(srcH), textArg(shader)};
    ++m_stats.images;
}

// The object is logged as an address and never dereferenced, so a test may pass any pointer.
void ixgraphicsrecord::drawImageObject(UITexture* object, int x, int y, int w, int h, int srcX, int srcY,
                                       int srcW, int srcH, const char* shader)
{
    log("drawImageObject").args = {pointerArg(object), intArg(x),      intArg(y),    intArg(w),
                                   intArg(h),          intArg(srcX),   intArg(srcY), intArg(srcW),
                                   intArg(srcH),       textArg(shader)};
    ++m_stats.images;
}

void ixgraphicsrecord::fillImage(int id, int x, int y, int areaW, int areaH, int offX, int offY, int srcX,
                                 int srcY, int tileW, int tileH, int ignored)
{
    log("fillImage").args = {intArg(id),    intArg(x),     intArg(y),     intArg(areaW),
                             intArg(areaH), intArg(offX),  intArg(offY),  intArg(srcX),
                             intArg(srcY),  intArg(tileW), intArg(tileH), intArg(ignored)};
    // A fill adds one to the counter, however many tiles the area would take.
    ++m_stats.images;
}

void ixgraphicsrecord::setFont(const char* face, int width, int height, int weight, unsigned char italic,
                               unsigned char underline, uint32_t border, int antialias)
{
    log("setFont").args = {textArg(face),  intArg(width),     intArg(height),    intArg(weight),
                           intArg(italic), intArg(underline), colourArg(border), intArg(antialias)};
    // A null face is stored as an empty string in the state, while the logged argument still shows
    // null.
    m_state.fontFace = face ? face : "";
    m_state.fontWidth = width;
    m_state.fontHeight = height;
    m_state.fontWeight = weight;
    m_state.fontItalic = italic;
    m_state.fontUnderline = underline;
    m_state.fontBorder = border;
    m_state.fontAntialias = antialias;
}

// Leaves a log entry only; the font fields in the state do not change.
void ixgraphicsrecord::setGrayFont(int a, int b, int c, int d, int e, int f, int g)
{
    log("setGrayFont").args = {intArg(a), intArg(b), intArg(c), intArg(d), intArg(e), intArg(f), intArg(g)};
}

int ixgraphicsrecord::drawChar(const char* text, int x, int y, uint32_t colour)
{
    log("drawChar").args = {textArg(text), intArg(x), intArg(y), colourArg(colour)};
    // Null or empty text is logged but not counted, and returns 0.
    if (!text || !*text)
        return 0;
    ++m_stats.chars;
    return 1;
}

// Logs the string whole, without going through drawChar, so the character counter stays the same.
int ixgraphicsrecord::drawString(const char* text, int x, int y, int letterSpacing, int lineSpacing,
                                 uint32_t colour)
{
    log("drawString").args = {textArg(text),         intArg(x),           intArg(y),
                              intArg(letterSpacing), intArg(lineSpacing), colourArg(colour)};
    return 0;
}

void ixgraphicsrecord::setClearColor(uint32_t colour)
{
    log("setClearColor").args = {colourArg(colour)};
    m_state.clearColor = colour;
}

uint32_t ixgraphicsrecord::getClearColor()
{
    log("getClearColor");
    return m_state.clearColor;
}

void ixgraphicsrecord::reservedA(int a, int b, int c, int d, int e, int f)
{
    log("reservedA").args = {intArg(a), intArg(b), intArg(c), intArg(d), intArg(e), intArg(f)};
}

void ixgraphicsrecord::drawLine(int x1, int y1, int x2, int y2, uint32_t colour)
{
    log("drawLine").args = {intArg(x1), intArg(y1), intArg(x2), intArg(y2), colourArg(colour)};
    ++m_stats.linesAndFills;
}

// Both arrays are copied into the log, so each must hold count values. No counter changes.
void ixgraphicsrecord::drawPolyline(const int* xs, const int* ys, int count, uint32_t colour)
{
    log("drawPolyline").args = {listArg(xs, count), listArg(ys, count), intArg(count), colourArg(colour)};
}

// Logged without counting, unlike fillRect.
void ixgraphicsrecord::drawRect(int x, int y, int w, int h, uint32_t colour)
{
    log("drawRect").args = {intArg(x), intArg(y), intArg(w), intArg(h), colourArg(colour)};
}

void ixgraphicsrecord::fillRect(int x, int y, int w, int h, uint32_t colour)
{
    log("fillRect").args = {intArg(x), intArg(y), intArg(w), intArg(h), colourArg(colour)};
    ++m_stats.linesAndFills;
}

int ixgraphicsrecord::regRenderorDriver(HWND window, UIRenderor* driver)
{
    log("regRenderorDriver").args = {pointerArg(window), pointerArg(driver)};
    m_window = window;
    m_driver = driver;
    // An answer fixed by the test wins; otherwise the result is 1 with a driver and 2 without one.
    if (m_registerAnswerSet)
        return m_registerAnswer;
    return driver ? 1 : 2;
}

int ixgraphicsrecord::renderToScreen(int xOffset)
{
    log("renderToScreen").args = {intArg(xOffset)};
    // Marked after logging, so the renderToScreen entry is the last call of the frame it closes.
    m_frameEnds.push_back(m_calls.size());
    return 1;
}

int64_t ixgraphicsrecord::reservedB(int a, int b, int c, int d, int e, int f)
{
    log("reservedB").args = {intArg(a), intArg(b), intArg(c), intArg(d), intArg(e), intArg(f)};
    return 0;
}

void ixgraphicsrecord::getStats(DrawStats* out)
{
    log("getStats").args = {pointerArg(out)};
    // Hands out a copy, so the caller's figures do not move with later drawing.
    if (out)
        *out = m_stats;
}

int ixgraphicsrecord::reservedC(int a, int b, int c, int d, int e)
{
    log("reservedC").args = {intArg(a), intArg(b), intArg(c), intArg(d), intArg(e)};
    return 1;
}
