#pragma once
// GIF fixtures made at test time: a bit writer and a block writer for
// hand-made streams (every field under the test's control), and giflib's
// encoder and DGifSlurp for the comparison.
#include <cstdint>
#include <string>
#include <vector>

namespace giffix
{
using Bytes = std::vector<uint8_t>;

// Codes packed least significant bit first, as GIF data carries them.
class Bits
{
public:
    void put(int code, int width);
    Bytes bytes() const;

private:
    Bytes m_out;
    uint32_t m_acc = 0;
    int m_have = 0;
};

// data cut into sub-blocks of at most blockSize bytes, then the terminator.
Bytes subBlocks(const Bytes& data, size_t blockSize = 255);

// The indices coded one literal a code, with the decoder's width schedule
// and a clear code whenever the table is full; ends with the end code.
Bytes literalCodes(const Bytes& indices, int minSize);

// A file written block by block.
class File
{
public:
    // Header and logical screen; paletteBits 0 for no global palette, else
    // 1 ... 8 (entries = 1 << paletteBits), filled from palette (zeros after).
    File(const char* version, int width, int height, int paletteBits, const Bytes& palette = {});
    // A graphic control extension.
    File& control(int disposal, bool transparent, int transparentIndex, int delay);
    File& extension(uint8_t label, const Bytes& body);
    // An image descriptor, local palette (paletteBits 0 for none), minimum
    // code size and data already cut into sub-blocks.
    File& image(int width, int height, int minSize, const Bytes& blocks, bool interlace = false,
                int paletteBits = 0, const Bytes& palette = {}, int left = 0, int top = 0);
    // A whole image coded with literalCodes.
    File& literalImage(int width, int height, const Bytes& indices, int minSize = 8, bool interlace = false,
                       int paletteBits = 0, const Bytes& palette = {});
    File& raw(const Bytes& bytes);
    File& trailer();
    const Bytes& bytes() const { return m_out; }

private:
    Bytes m_out;
};

// ---- giflib ----------------------------------------------------------------

struct Frame
{
    int width = 0;
    int height = 0;
    Bytes indices;      // image row order
    Bytes localPalette; // RGB, empty for none (size a power of two times 3)
    bool interlace = false;
    bool control = false;
    int disposal = 0;
    int delay = 0;
    int transparent = -1;
    int left = 0;
    int top = 0;
};

// Encodes with giflib (89a); globalPalette empty for none.
Bytes giflibEncode(int screenW, int screenH, const Bytes& globalPalette, const std::vector<Frame>& frames);

struct Decoded
{
    bool ok = false;
    int screenW = 0;
    int screenH = 0;
    std::vector<Frame> frames; // indices in image row order
};
Decoded giflibDecode(const Bytes& file);

// The rows of an interlaced image in the order the data carries them.
Bytes toInterlaceOrder(const Bytes& imageOrder, int width, int height);
} // namespace giffix
