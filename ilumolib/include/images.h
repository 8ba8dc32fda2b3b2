#pragma once
// Images: the picture item of pages and scripts ("img", "img3d", "imgm",
// "Images"). It fetches its file through the download service, hands it to
// the 2D engine, sizes itself to the picture, draws it with the item's
// transparency and rotation, and plays frame animations: the frames of a
// multi-frame file, or a sheet cut into a grid or listed frame by frame.
// ImgAni is its frame table.
#include <cstdint>
#include <string>

#include "item.h"
#include "ixgraphics.h"

// The frames of an animation: rectangles into the image.
class LUMO2_API ImgAni
{
public:
    struct Frame
    {
        int x, y, width, height;
    };
    // The most frames one table holds; addframe refuses indices beyond.
    static constexpr int kMaxFrames = 4096;

    ImgAni() = default;
    ~ImgAni() { delete[] m_frames; }
    ImgAni(const ImgAni&) = delete;
    ImgAni& operator=(const ImgAni&) = delete;

    // Lays count frames of one cell each out row by row, left to right,
    // from (0, 0), columns to a row. Acts only on a table without frames.
    void makeAnimator(int cellWidth, int cellHeight, int columns, int count);
    // Stores the rectangle at index, growing the array and keeping the
    // frames set so far; false (nothing stored) for a negative index or one
    // at or past kMaxFrames.
    bool addframe(int index, int x, int y, int width, int height);
    // Frees the frames; the count becomes -1.
    void reset();

    // -1 after construction or reset.
    int count() const { return m_count; }
    // The frame at index; null outside the table.
    const Frame* frame(int index) const;
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    int columns() const { return m_columns; }
    int capacity() const { return m_capacity; }

private:
    int m_count = -1;
    Frame* m_frames = nullptr;
    int m_frameWidth = -1;
    int m_frameHeight = -1;
    int m_columns = -1;
    int m_capacity = 0;
};

class LUMO2_API Images : public Item
{
    LUMO_SCRIPT_CLASS(Images, "Images", Item, Item)
    SCRIVO_MEMBER_TABLE(Images, Item)

public:
    Images();
    ~Images() override;

    // Forgets the frames and the image information and fetches the file
    // (its full name) under the kind "images"; null or empty does nothing.
    void setSrc(const char* text) override;
    const char* getSrc() override { return m_src.c_str(); }
    void OnCreated() override;
    // A finished "images" fetch: the engine's handle and information, the
    // size, the frames of a multi-frame file, "OnLoaded" and the pending
    // clip request. Other reports go to LmlScript's handler.
    void OnDownload(void* webFile, const char* address, const char* file, int size, int status,
                    const char* function) override;
    // The item's update, then the animation step.
    void update() override;
    // The picture (or the current frame) at the item's place.
    void paint(Graphics* g) override;
    // Cuts the image into columns x rows frames of at most w x h (w, h
    // below 0: the divided size). Before the image has arrived it alerts
    // and is applied after the next load.
    void clipani(int w, int h, int columns, int rows) override;
    using Item2D::clipani;
    // A frame at index; the item grows to hold it when auto size is on.
    void addaniframe(int index, int x, int y, int width, int height) override;
    int getFramesCount() override;

    // Operation Images adds: the loop count was reached.
    virtual void OnAniLoopsEnd() {}

    // Frames per second; the interval is 1000 / fps truncated, so 0, a
    // negative speed or more than 1000 stops the animation.
    void setAnispeed(float fps);
    void startAni();
    void setAniIndex(int index);
    void setAniloops(int loops);
    void resetSize(bool on) { m_autoSize = on; }
    void setSrcByThread(const char* text);
    void setLoadByThread(bool on) { m_loadByThread = on; }
    void setPlayByGifDefine() { m_playByGifDefine = true; }
    void CopyFromHDC(void* dc, const RECT* rect) { (void)dc, (void)rect; }
    // Fetches src again without forgetting frames or information.
    void __startload();

    // Script "src" with a number: the engine image object of that handle;
    // an unknown handle leaves none.
    void setImageObject(int handle);

    // Draws only the sector of the picture from start round to end
    // (degrees, clockwise from the right, as the screen's y runs down)
    // about its centre, as a cool-down's sweep shows it. A sweep of 360
    // degrees or more draws the whole picture, none draws nothing.
    void setSector(float start, float end);
    float getSectorStart() const { return m_sectorStart; }
    float getSectorSweep() const { return m_sectorSweep; }

    int getAniIndex() const { return m_frame; }
    int getAniInterval() const { return m_interval; }
    int getAniloops() const { return m_loops; }
    bool isAutoSize() const { return m_autoSize; }
    bool isLoadFailed() const { return m_loadFailed; }
    int getImageHandle() const { return m_image; }
    const ImageInfo& getImageInfo() const { return m_info; }
    const ImgAni* getAni() const { return m_ani; }
    const char* getShader() const { return m_shader.c_str(); }
    void setShader(const char* name) { m_shader = name ? name : ""; }
    void setFilesz(int size) { m_filesz = size; }

private:
    // Size to (w, h) when auto size is on.
    void autoSizeTo(int w, int h);
    void fetch();

    std::string m_src;
    std::string m_shader;
    int m_image = 0;
    int m_frame = 0;
    int m_interval = -1;
    int m_loops = 0;
    int m_loopsDone = 0;
    int64_t m_aniStart = 0;
    int m_filesz = -1;
    ImgAni* m_ani = nullptr;
    ImageInfo m_info{};
    // The engine image object's handle, looked up at every draw so that an
    // object its owner has withdrawn is never drawn.
    int m_objectHandle = 0;
    bool m_autoSize = true;
    bool m_loadFailed = false;
    bool m_loadByThread = false;
    bool m_playByGifDefine = false;
    int m_clip[4] = {0, 0, 0, 0};
    float m_sectorStart = 0.0f;
    float m_sectorSweep = 360.0f;
};

