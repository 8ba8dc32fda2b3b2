#pragma once
// The GIF decoder: reads a GIF87a or GIF89a file held in memory and decodes
// every image in it into palette indices. Colour, transparency, disposal and
// interlaced row order are the loader's business (loadgif.cpp).
#include <cstddef>
#include <cstdint>

// A bounded read cursor over bytes somebody else owns.
struct GifStream
{
    const uint8_t* data;
    size_t size;
    size_t pos;

    // Copies min(n, what is left) bytes and answers that count.
    size_t read(void* dest, size_t n);
    // Moves by offset, kept within 0 ... size.
    void skip(ptrdiff_t offset);
    bool atEnd() const { return pos >= size; }
};

struct GifFrame
{
    uint16_t left;
    uint16_t top;
    uint16_t width;
    uint16_t height;
    int32_t localPaletteFlag;
    int32_t interlaceFlag;
    int32_t sortFlag;
    int32_t localPaletteEntries; // 2 ... 256, also without a local palette
    uint8_t* localPalette;       // 3 bytes an entry, R G B; null when none
    uint8_t* indices;            // width * height, in the order the data gives them
    int32_t controlPresent;
    int32_t disposal;
    int32_t userInput;
    int32_t transparencyFlag;
    uint16_t delay; // hundredths of a second
    int32_t transparentIndex;
};

class CGif89a
{
public:
    CGif89a() = default;
    ~CGif89a() { close(); }
    CGif89a(const CGif89a&) = delete;
    CGif89a& operator=(const CGif89a&) = delete;

    // 1 with every frame decoded, 0 with nothing kept.
    int open(GifStream* stream);
    // The current frame, then the next; after the last the first again.
    GifFrame* getNextFrame();
    void close();

    // Refuses a file whose frame count x screen width x screen height x 4
    // passes this many bytes (or whose screen is empty) before any frame is
    // decoded; 0 leaves the screen unchecked. The loader sets it to the
    // size of the canvas it would have to allocate.
    uint64_t canvasLimit = 0;

    GifStream* stream = nullptr;
    char version[4] = {};
    int32_t opened = 0;
    uint8_t globalPalette[768] = {};
    size_t dataStart = 0;
    GifFrame* frames = nullptr;
    int32_t currentFrame = 0;
    int32_t frameCount = 0;
    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;
    int32_t globalPaletteFlag = 0;
    int32_t colourResolution = 0;
    int32_t sortFlag = 0;
    int32_t globalPaletteEntries = 0;
    int32_t backgroundIndex = 0;
    int32_t aspectRatio = 0;
    const uint8_t* globalPalettePtr = nullptr;

private:
    struct PendingControl
    {
        int32_t present;
        int32_t disposal;
        int32_t userInput;
        int32_t transparencyFlag;
        uint16_t delay;
        int32_t transparentIndex;
    };

    int countFrames();
    int getAllFrames();
    int extractData(GifFrame* frame);
    void freeFrameData();

    PendingControl m_pending = {};
};

namespace gifimg
{
// The source name the decoder's allocations are tagged with.
inline constexpr char kSource[] = "Gif";
} // namespace gifimg
