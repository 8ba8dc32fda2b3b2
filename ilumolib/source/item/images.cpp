// The picture item: fetching, sizing, drawing and frame animation.
#include "images.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics.h"
#include "ixgraphics.h"
#include "ixprobe.h"
#include "loadfile.h"
#include "lumofile.h"
#include "screen.h"
#include "system.h"
#include "uiimageobjects.h"
#include "uirenderor.h"
#include "window.h"
#include "xassert.h"

// ---- ImgAni ----

void ImgAni::makeAnimator(int cellWidth, int cellHeight, int columns, int count)
{
    // An existing table makes the call do nothing, so reset() has to come first to cut anew, as
    // clipani does. A columns value of zero would divide by zero in the loop below.
    if (m_frames || count <= 0 || columns <= 0 || count > kMaxFrames)
        return;
    m_frames = new Frame[static_cast<size_t>(count)]();
    m_capacity = count;
    // Frames run left to right, then down. With 4 columns and cells of 32 x 48, index 6 is column
    // 2 of row 1 and starts at (64, 48).
    for (int i = 0; i < count; ++i)
        m_frames[i] = Frame{(i % columns) * cellWidth, (i / columns) * cellHeight, cellWidth, cellHeight};
    m_frameWidth = cellWidth;
    m_frameHeight = cellHeight;
    m_columns = columns;
    m_count = count;
}

// Stores one frame by hand, in any order of indexes. Storing an index twice replaces the
// rectangle, and the largest width and height seen so far are kept beside the table.
bool ImgAni::addframe(int index, int x, int y, int width, int height)
{
    if (index < 0 || index >= kMaxFrames)
        return false;
    if (!m_frames)
    {
        // The trailing () of the new expression zeroes the table, so an index skipped over is an
        // empty rectangle. Starting with index 3 makes room for 5 frames and a count of 4, with
        // frames 0 to 2 empty.
        m_capacity = index + 2;
        m_frames = new Frame[static_cast<size_t>(m_capacity)]();
    }
    else if (index >= m_capacity)
    {
        // Storing index 5 in that table of 5 grows it to 9. The old frames are copied before the
        // old table is deleted, and the added ones start zeroed.
        const int grown = index + 4;
        Frame* frames = new Frame[static_cast<size_t>(grown)]();
        std::copy(m_frames, m_frames + m_capacity, frames);
        delete[] m_frames;
        m_frames = frames;
        m_capacity = grown;
    }
    m_frames[index] = Frame{x, y, width, height};
    m_frameWidth = std::max(m_frameWidth, width);
    m_frameHeight = std::max(m_frameHeight, height);
    // The count follows the highest index stored, not the number of calls, and filling a gap later
    // does not change it.
    if (m_count < index + 1)
        m_count = index + 1;
    return true;
}

// Empties the table but keeps the object. A count of -1 makes frame() answer null for every index,
// and a new makeAnimator is accepted because m_frames is null again.
void ImgAni::reset()
{
    delete[] m_frames;
    m_frames = nullptr;
    m_capacity = 0;
    m_count = -1;
}

// The pointer leads into the table itself, so it is good only until the next reset() or growing
// addframe().
const ImgAni::Frame* ImgAni::frame(int index) const
{
    if (index < 0 || index >= m_count || index >= m_capacity)
        return nullptr;
    return &m_frames[index];
}

// ---- Images ----

namespace
{
// The engine of the screen's drawing context, which loads every image.
ixgraphics* screenEngine()
{
    // Both steps may give null, and callers must expect it: OnDownload then stops before it has
    // touched the image.
    Graphics* g = Screen::screen ? Screen::screen->getGraph() : nullptr;
    return g ? g->getEng() : nullptr;
}
} // namespace

Images::Images() = default;

// The animator is the one thing deleted here. An image object is known by its handle alone and
// stays with its owner.
Images::~Images()
{
    delete m_ani;
}

void Images::autoSizeTo(int w, int h)
{
    if (m_autoSize)
        setSize(w, h);
}

// The tag "images" is what OnDownload compares its function argument with. Changing it in one
// place only would send finished pictures to LmlScript::OnDownload instead.
void Images::fetch()
{
    download(m_src.c_str(), "images", m_filesz, 0, 0);
}

void Images::setSrc(const char* text)
{
    // Null or empty text leaves the present picture, its frames and its object as they are.
    if (!text || !*text)
        return;
    // The frames were cut for the old picture and would select wrong parts of the new one. m_clip
    // is left alone, so a cut asked for by script can be made again once the new file is read.
    delete m_ani;
    m_ani = nullptr;
    m_info = ImageInfo{};
    // A file replaces an engine image object shown so far.
    m_objectHandle = 0;
    // The name is expanded before it is stored, because fetch() reads m_src and takes no argument.
    qfx_singlebyte::XString full(text);
    File::getFullFileName(full);
    m_src = static_cast<const char*>(full);
    fetch();
}

void Images::setSrcByThread(const char* text)
{
    // m_src must be written before the thread starts, since the loading reads it from there. Null
    // becomes empty text.
    m_src = text ? text : "";
    startThread(1, "Images::setSrcByThread");
}

void Images::__startload()
{
    fetch();
}

void Images::OnCreated()
{
    if (m_src.size() > 1)
        m_loadFailed = false;
}

// Turns a finished download into a shown picture: image id, size, item size, frames, then the
// script's OnLoaded. The order matters, because clipani needs m_info and may shrink the item from
// the whole picture to one cell.
void Images::OnDownload(void* webFile, const char* address, const char* file, int size, int status,
                        const char* function)
{
    if (status < 100 || !function || std::strcmp(function, "images") != 0)
    {
        LmlScript::OnDownload(webFile, address, file, size, status, function);
        return;
    }
    // From here on m_src is the name the download delivered, which need not be the one asked for.
    m_src = file ? file : "";
    ixgraphics* eng = screenEngine();
    if (!eng)
        return;
    m_image = eng->getImageId(m_src.c_str());
    // A shader name of three or more characters asks for mode 3, and a shorter or empty one for
    // mode 1. The choice is made at load time.
    const int mode = m_shader.size() > 2 ? 3 : 1;
    const int64_t started = xcurrentTimeMillis();
    eng->getImageInfo(m_image, 32, mode, &m_info);
    if (const int64_t took = xcurrentTimeMillis() - started; took > 0)
        ixprobe::getInstance()->trace("B#load img[%s] delay:%d\r\n", m_src.c_str(), static_cast<int>(took));
    // The non-zero status stays in m_info, where paint() and update() test it, so a failed file is
    // neither drawn nor animated.
    if (m_info.status != 0)
    {
        ixprobe::getInstance()->trace("load img err %s err=%d\n", m_src.c_str(), m_info.status);
        m_loadFailed = true;
        return;
    }
    m_loadFailed = false;
    autoSizeTo(m_info.width, m_info.height);
    if (m_info.frameCount > 1)
    {
        // The delay is used as milliseconds a frame, the same unit setAnispeed computes.
        m_interval = m_info.frameDelay;
        // Updates are switched on only when they are off, so another setting already chosen for
        // the item is not overwritten by 2.
        if (m_interval > 0 && getEnableUpdate() == 0)
            enableUpdate(2);
        // The frames are taken as stacked in one column, and -1 leaves the cell size uncapped. A
        // picture of 64 x 480 with 8 frames gives cells of 64 x 60 at y 0, 60, 120 and so on.
        clipani(-1, -1, 1, m_info.frameCount);
    }
    repaint(true);
    // The script may drop the last reference to this item, and m_clip is still read after it
    // returns.
    script::VREFT<Item> keep(this);
    scriptprc("OnLoaded");
    // Makes the cut a script asked for before the size was known. It runs after OnLoaded, so a cut
    // requested in that handler is in m_clip as well.
    if (m_clip[0] > 0 || m_clip[1] > 0 || m_clip[2] > 0 || m_clip[3] > 0)
        clipani(m_clip[0], m_clip[1], m_clip[2], m_clip[3]);
}

// Cuts the picture into columns x rows cells, counted from the top left. For w and h a positive
// value caps the cell, 0 makes that side 0 and a negative value leaves it as divided.
void Images::clipani(int w, int h, int columns, int rows)
{
    // The request is stored before any check, so one made too early is refused here but still
    // carried out by OnDownload when the picture arrives.
    m_clip[0] = w;
    m_clip[1] = h;
    m_clip[2] = columns;
    m_clip[3] = rows;
    if (m_ani)
        m_ani->reset();
    // Counted wide: a script's columns times rows must not overflow.
    const int64_t frames = static_cast<int64_t>(columns) * rows;
    // Without a size there is nothing to divide. The message box tells an empty source from a file
    // that may not exist.
    if (m_info.width == 0 || m_info.height == 0)
    {
        alert("Images::clipani(w=%d,h=%d,ws=%d,allfms=%d),错误:图片宽度为0！\r\n文件名[%s]\r\n%s", w, h,
              columns, static_cast<int>(frames), m_src.c_str(),
              m_src.empty() ? "没有指定src" : "可能文件不存在");
        return;
    }
    if (!m_ani)
        m_ani = new ImgAni();
    // The columns are tested on their own because two negatives give a positive product: -2
    // columns and -3 rows would pass as 6 frames.
    if (!(frames > 0 && columns > 0))
    {
        xassert(false, "allfrmaes>0 && ws>0", __FILE__, __LINE__);
        return;
    }
    // The table was emptied above, so after a refusal frame() gives null and paint() draws the
    // whole picture.
    if (frames > ImgAni::kMaxFrames)
    {
        ixprobe::getInstance()->trace("Images::clipani refused: %d x %d frames (at most %d)\n", columns, rows,
                                      ImgAni::kMaxFrames);
        return;
    }
    unsigned cellW = static_cast<unsigned>(m_info.width);
    unsigned cellH = static_cast<unsigned>(m_info.height);
    // A picture of 256 x 128 in 4 columns and 2 rows gives cells of 64 x 64. A single frame, or w
    // and h equal to the picture's own size, is not divided and goes back to frame 0.
    if (frames != 1 && !(m_info.width == w && m_info.height == h))
    {
        cellW /= static_cast<unsigned>(columns);
        cellH /= static_cast<unsigned>(rows);
    }
    else
        m_frame = 0;
    // The capped width is also the step between frames. A picture 250 wide in 4 columns divides to
    // 62; with w = 60 the frames start at 0, 60, 120 and 180.
    if (w > 0)
        cellW = std::min(cellW, static_cast<unsigned>(w));
    else if (w == 0)
        cellW = 0;
    if (h > 0)
        cellH = std::min(cellH, static_cast<unsigned>(h));
    else if (h == 0)
        cellH = 0;
    m_ani->makeAnimator(static_cast<int>(cellW), static_cast<int>(cellH), columns, static_cast<int>(frames));
    autoSizeTo(static_cast<int>(cellW), static_cast<int>(cellH));
}

void Images::addaniframe(int index, int x, int y, int width, int height)
{
    // ImgAni::addframe has the same limits, but testing here leaves a trace for the script's
    // author and keeps a refused frame from resizing the item.
    if (index < 0 || index >= ImgAni::kMaxFrames)
    {
        ixprobe::getInstance()->trace("Images::addaniframe refused: index %d (0 to %d)\n", index,
                                      ImgAni::kMaxFrames - 1);
        return;
    }
    if (!m_ani)
        m_ani = new ImgAni();
    // The item grows to hold its largest frame and never shrinks here. An item of 32 x 40 given a
    // frame of 48 x 20 becomes 48 x 40.
    if (m_autoSize && (getWidth() < width || getHeight() < height))
        setSize(std::max(getWidth(), width), std::max(getHeight(), height));
    m_ani->addframe(index, x, y, width, height);
}

// The count is -1 after the animator was reset, so callers test for 0 or below rather than for 0.
int Images::getFramesCount()
{
    return m_ani ? m_ani->count() : 0;
}

void Images::setAnispeed(float fps)
{
    // Frames are worked out from the time since m_aniStart, so a new speed starts counting again
    // from frame 0 instead of jumping to wherever the old time would fall.
    m_aniStart = currentTimeMillis();
    // 1000 / fps truncated; a speed of 0 or below (or not a number) gives an
    // interval below 1, which stops the animation.
    const double interval = fps > 0.0f ? 1000.0 / static_cast<double>(fps) : -1.0;
    // 30 frames a second give 33 ms, and 2000 give 0.5, which becomes 0. A very small speed gives
    // more than an int holds, and converting that unchecked would be undefined, hence the cap.
    m_interval = interval >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(std::trunc(interval));
    if (getEnableUpdate() == 0)
        enableUpdate(2);
}

void Images::startAni()
{
    // With the clock set to now, the elapsed time in update() starts at 0 again.
    m_aniStart = currentTimeMillis();
    m_loopsDone = 0;
    if (getEnableUpdate() == 0)
        enableUpdate(2);
}

// The index is not checked against the table. One outside it makes paint() show the whole picture.
// A running animation replaces the index at its next frame.
void Images::setAniIndex(int index)
{
    if (index == m_frame)
        return;
    m_frame = index;
    repaint(true);
    if (getEnableUpdate() == 0)
        enableUpdate(2);
}

// Zero or less means endless, because update() counts loops only while m_loops is positive.
void Images::setAniloops(int loops)
{
    m_loops = loops;
    m_loopsDone = 0;
    repaint(true);
}

void Images::setImageObject(int handle)
{
    // An unknown handle leaves the present picture in place. Only the handle is stored, not the
    // pointer, so paint() can notice that the object has gone.
    UITexture* object = UIImageObjects::instance().find(handle);
    if (!object)
    {
        ixprobe::getInstance()->trace("Images: no image object %d\n", handle);
        return;
    }
    m_objectHandle = handle;
    // The object's size is the image size, so frames can be cut from it.
    m_info.width = object->GetWidth();
    m_info.height = object->GetHeight();
    autoSizeTo(m_info.width, m_info.height);
}

// Picks the frame from the clock instead of stepping by one, so late updates skip frames and keep
// the speed. At 100 ms a frame and 5 frames, 730 ms gives 7 % 5 = frame 2.
void Images::update()
{
    Item::update();
    // Item::update runs hooks and scripts, which may have deleted this item.
    if (isDestroyed())
        return;
    const int count = getFramesCount();
    // These tests also protect the division and the remainder below from zero.
    if (m_interval < 1 || m_info.status != 0 || count <= 0)
        return;
    // The difference is cut to 32 bits and turns negative after about 24.8 days. For -250 ms at
    // 100 ms and 8 frames, -2 % 8 stays -2, and adding 8 gives frame 6.
    const int32_t elapsed = static_cast<int32_t>(currentTimeMillis() - m_aniStart);
    int frame = (elapsed / m_interval) % count;
    if (frame < 0)
        frame += count;
    if (m_loops > 0)
    {
        // A frame number lower than the one shown means the animation has wrapped, which ends one
        // loop.
        if (frame < m_frame)
        {
            ++m_loopsDone;
            // Equality rather than >= makes the event fire once, when the count reaches the limit.
            if (m_loopsDone == m_loops)
            {
                script::VREFT<Item> keep(this);
                OnAniLoopsEnd();
                scriptprc("OnAniLoopsEnd");
            }
        }
        // The return leaves the last frame of the final loop on show. The fields are read again
        // after the script, so one that sets a new positive loop count goes on playing.
        if (m_loopsDone >= m_loops)
            return;
    }
    setAniIndex(frame);
}

void Images::setSector(float start, float end)
{
    if (!std::isfinite(start) || !std::isfinite(end))
        return;
    // The start is wrapped to one turn while the sweep keeps the plain difference. From -90 to 180
    // gives start 270 and sweep 270; from 350 to 370 gives a sweep of 20. An end before the start
    // draws nothing.
    m_sectorStart = std::fmod(start, 360.0f);
    if (m_sectorStart < 0.0f)
        m_sectorStart += 360.0f;
    m_sectorSweep = end - start;
    repaint(true);
}

// Every early return stands before the first change to the engine, because the opacity and
// rotation set below are undone only at the end.
void Images::paint(Graphics* g)
{
    ixgraphics* eng = g ? g->getEng() : nullptr;
    // getAlpha() counts transparency: 0 is opaque and 100 invisible. Turning 100 away here also
    // keeps the final 100 / (100 - transparency) from dividing by zero.
    if (!eng || !isVisible() || getDownloadingCount() >= 1 || getAlpha() >= 100)
        return;
    UITexture* object = nullptr;
    int imageW = m_info.width, imageH = m_info.height;
    if (m_objectHandle)
    {
        // The owner may have withdrawn the object since.
        object = UIImageObjects::instance().find(m_objectHandle);
        if (!object)
            return;
        imageW = object->GetWidth();
        imageH = object->GetHeight();
    }
    else if (m_info.status != 0)
        return;
    if (imageW == 0 || imageH == 0)
        return;

    const int transparency = getAlpha();
    // A transparency of 75 scales the engine's opacity by 0.25, and the call at the end multiplies
    // it by 4 to restore it.
    eng->scaleAlpha(static_cast<float>(100 - transparency) / 100.0f);
    const float angle = static_cast<float>(getRotate()) * 3.1415925f / 180.0f;
    // The picture turns about the item's centre, given in the engine's coordinates, so the origin
    // is added.
    const int cx = eng->getOriginX() + getLeft() + getWidth() / 2;
    const int cy = eng->getOriginY() + getTop() + getHeight() / 2;
    eng->rotateAt(cx, cy, angle);

    // The source is the whole picture unless the animator knows the current frame.
    int srcX = 0, srcY = 0, srcW = imageW, srcH = imageH;
    if (m_ani)
        if (const ImgAni::Frame* f = m_ani->frame(m_frame))
        {
            srcX = f->x;
            srcY = f->y;
            srcW = f->width;
            srcH = f->height;
        }
    // Both kinds of picture share this one call. The shader name goes only with a file's image.
    auto draw = [&](int x, int y, int w, int h, int sx, int sy, int sw, int sh)
    {
        if (object)
            eng->drawImageObject(object, x, y, w, h, sx, sy, sw, sh, nullptr);
        else
            eng->drawImage(m_image, x, y, w, h, sx, sy, sw, sh, m_shader.c_str());
    };
    const int width = getWidth(), height = getHeight();
    if (m_sectorSweep >= 360.0f)
        draw(getLeft(), getTop(), width, height, srcX, srcY, srcW, srcH);
    else if (m_sectorSweep > 0.0f && width > 0 && height > 0)
    {
        // The sector column by column: each run of pixels whose centre lies
        // in it is drawn from the matching part of the picture.
        const double cx0 = width / 2.0, cy0 = height / 2.0;
        for (int x = 0; x < width; ++x)
        {
            // The product is made in 64 bits before the division. With 32 source pixels from x 64
            // drawn 100 wide, column 10 reads 64 + 3 = 67; column 11 also gives 3, so the width
            // would be 0 and is raised to 1.
            const int sx = srcX + static_cast<int>(static_cast<int64_t>(x) * srcW / width);
            const int sw =
                std::max(1, static_cast<int>(static_cast<int64_t>(x + 1) * srcW / width) + srcX - sx);
            int runStart = -1;
            // The loop takes one step past the last row, where inside stays false, to close a run
            // that reaches the bottom edge.
            for (int y = 0; y <= height; ++y)
            {
                bool inside = false;
                if (y < height)
                {
                    // With y growing downwards, 0 degrees points right and 90 down, so angles run
                    // clockwise. The 0.5 moves the test to the pixel's centre.
                    double degrees = std::atan2(y + 0.5 - cy0, x + 0.5 - cx0) * 180.0 / 3.14159265358979;
                    // Adding 720 keeps the value positive for fmod. A pixel straight above the
                    // centre is at -90; with a start of 270 the sum is 360, which wraps to 0, the
                    // start of the sector.
                    degrees = std::fmod(degrees - m_sectorStart + 720.0, 360.0);
                    inside = degrees < m_sectorSweep;
                }
                if (inside && runStart < 0)
                    runStart = y;
                else if (!inside && runStart >= 0)
                {
                    const int sy = srcY + static_cast<int>(static_cast<int64_t>(runStart) * srcH / height);
                    const int sh =
                        std::max(1, srcY + static_cast<int>(static_cast<int64_t>(y) * srcH / height) - sy);
                    draw(getLeft() + x, getTop() + runStart, 1, y - runStart, sx, sy, sw, sh);
                    runStart = -1;
                }
            }
        }
    }

    // Opacity and rotation are restored before the cursor is painted, so it is neither faded nor
    // turned.
    eng->scaleAlpha(100.0f / static_cast<float>(100 - transparency));
    eng->rotateAt(cx, cy, -angle);
    Window* window = getWindow();
    if (window && window->getConnectCursorItem() == this)
        paintMyCursor(this, g);
}

// ---- script members ----

namespace
{
using M = script::Members<Images>;

// "size" and its kin: auto size off, then Item's member of that name.
script::MemberEntry sizeMethod(std::string_view name)
{
    return M::method(name,
                     [](Images& s, script::MemberArgs&)
                     {
                         // The switch goes off before Item's member sets the size, so a picture
                         // loaded later does not replace it.
                         s.resetSize(false);
                         return script::Ret::norun();
                     });
}
script::MemberEntry sizeSetter(std::string_view name)
{
    return M::setter(name,
                     [](Images& s, script::MemberArgs&)
                     {
                         s.resetSize(false);
                         return false;
                     });
}
// An assignment that calls the method of the same name with the value as
// one text; handled whatever the method answered.
template <int Id> bool callWithText(Images& s, script::MemberArgs& a)
{
    // A named string keeps the text alive for the whole call.
    const std::string text(a.text(0));
    s.script_callfunc(Id, script::ARGS(text.c_str()), nullptr);
    return true;
}
#define IMAGES_TEXT_SETTER(name) M::setter(name, &callWithText<script::idOf(name)>)

script::Ret anispeed(Images& s, script::MemberArgs& a)
{
    if (a.count() != 1)
        return script::Ret::err();
    s.setAnispeed(static_cast<float>(a.toDouble(0)));
    return script::Ret::ok();
}
script::Ret aniindex(Images& s, script::MemberArgs& a)
{
    if (a.count() != 1)
        return script::Ret::err();
    s.setAniIndex(static_cast<int>(a.toLong(0)));
    return script::Ret::ok();
}
// Answering true ends the assignment here, where sizeSetter's false lets it go on to Item.
bool anispeedSetter(Images& s, script::MemberArgs& a)
{
    s.setAnispeed(static_cast<float>(a.toDouble(0)));
    return true;
}
bool aniindexSetter(Images& s, script::MemberArgs& a)
{
    s.setAniIndex(static_cast<int>(a.toLong(0)));
    return true;
}

// A text without a '.' after its first character names an engine image
// object by its handle; any other text is a file.
script::Ret src(Images& s, script::MemberArgs& a)
{
    if (a.count() < 1)
        return script::Ret::err();
    const std::string text(a.text(0));
    // The search starts at the second character, so ".5" is no file name. "images/logo.png" is
    // loaded as a file and "12" shows object 12.
    if (text.size() > 1 && std::strchr(text.c_str() + 1, '.'))
    {
        s.setSrc(text.c_str());
        return script::Ret::ok();
    }
    const long handle = std::strtol(text.c_str(), nullptr, 10);
    // Text that is not a number reads as 0 and changes nothing, though the call still answers ok.
    if (handle > 0 && handle <= INT_MAX)
        s.setImageObject(static_cast<int>(handle));
    return script::Ret::ok();
}
} // namespace

const script::MemberTable& Images::scriptMemberTable()
{
    // Built at the first call and shared by all pictures. Names not found here are looked up in
    // Item's table.
    static const script::MemberTable t = script::MemberTable::make<Images, Item>({
        M::event("OnLoaded", "() the picture was read and is shown"),
        M::event("OnAniLoopsEnd", "() an animation played its loops to the end"),
        sizeMethod("size").doc("(width, height) as an item's size, and the picture no longer sizes the item"),
        sizeMethod("setsize").doc("(width, height) the same as size"),
        sizeMethod("resizeTo").doc("(width, height) the same as size"),
        sizeMethod("sizeex").doc("() as an item's sizeex, and the picture no longer sizes the item"),
        sizeMethod("setsizeex").doc("() the same as sizeex"),
        M::method("setShader",
                  [](Images& s, script::MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return script::Ret::err();
                      s.setShader(std::string(a.text(0)).c_str());
                      return script::Ret::ok();
                  }).doc("(name) draws the picture through the named shader"),
        M::method("setanispeed", &anispeed).doc("(fps) the same as anispeed"),
        M::method("anispeed", &anispeed).doc("(fps) frames a second of the animation (0 or over 1000 stops it)"),
        M::method("setaniindex", &aniindex).doc("(frame) the same as aniindex"),
        M::method("aniindex", &aniindex).doc("(frame) shows that frame of the picture's frames (a GIF's, or those clipani cut)"),
        M::method("startani",
                  [](Images& s, script::MemberArgs&)
                  {
                      s.startAni();
                      return script::Ret::ok();
                  }).doc("() starts the animation from its first frame"),
        M::method("setSrcByThread",
                  [](Images& s, script::MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      // The temporary text ends with this statement; setSrcByThread has copied it
                      // into m_src before it starts the thread.
                      s.setSrcByThread(std::string(a.text(0)).c_str());
                      return script::Ret::ok();
                  }).doc("(file) reads the picture in the background, then shows it"),
        M::method("src", &src).doc("(file) the picture: a TGA, JPEG, PNG, BMP or GIF file of the game"),
        M::method("filesz",
                  [](Images& s, script::MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      // The size is read when a download starts, so it has to be given before src
                      // to count for that file.
                      s.setFilesz(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  }).doc("(bytes) the size of the picture's file when known, handed to its download"),
        M::method("aniloops",
                  [](Images& s, script::MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      s.setAniloops(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  }).doc("(loops) how many times the animation plays, then OnAniLoopsEnd"),
        M::method("alt", [](Images&, script::MemberArgs&) { return script::Ret::ok(); }).doc("(text) does nothing"),
        M::method("resetsize",
                  [](Images& s, script::MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      s.resetSize(a.flag(0));
                      return script::Ret::ok();
                  }).doc("(on) the item takes the picture's size when it is loaded (1) or keeps its own (0)"),

        sizeSetter("size").doc("\"width,height\" as size"),
        sizeSetter("setsize").doc("\"width,height\" as size"),
        sizeSetter("resizeTo").doc("\"width,height\" as size"),
        sizeSetter("sizeex").doc("as sizeex()"),
        sizeSetter("setsizeex").doc("as sizeex()"),
        M::setter("setanispeed", &anispeedSetter).doc("as anispeed(fps)"),
        M::setter("anispeed", &anispeedSetter).doc("as anispeed(fps)"),
        M::setter("setaniindex", &aniindexSetter).doc("as aniindex(frame)"),
        M::setter("aniindex", &aniindexSetter).doc("as aniindex(frame)"),
        IMAGES_TEXT_SETTER("startani").doc("as startani()"),
        IMAGES_TEXT_SETTER("rblueborder").doc("(value) calls rblueborder with the value: pictures do not answer it"),
        IMAGES_TEXT_SETTER("gblueborder").doc("(value) calls gblueborder with the value: pictures do not answer it"),
        IMAGES_TEXT_SETTER("setSrcByThread").doc("as setSrcByThread(file)"),
        IMAGES_TEXT_SETTER("filesz").doc("as filesz(bytes)"),
        IMAGES_TEXT_SETTER("aniloops").doc("as aniloops(loops)"),
        IMAGES_TEXT_SETTER("alt").doc("as alt(text)"),
        IMAGES_TEXT_SETTER("resetsize").doc("as resetsize(on)"),
        IMAGES_TEXT_SETTER("src").doc("as src(file): src=\"images/logo.png\" in a page"),
    });
    return t;
}
