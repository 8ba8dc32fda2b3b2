#pragma once
// The renderer's own JPEG decoder: baseline (SOF0) Huffman-coded frames with
// one component, or three at 4:4:4 or 4:2:0, with or without restart
// intervals, decoded into a top-down bitmap of 16-bit pixels. Everything else
// is refused.
#include <cstddef>
#include <cstdint>

class CJPEGImg
{
public:
    CJPEGImg() = default;
    virtual ~CJPEGImg();

    CJPEGImg(const CJPEGImg&) = delete;
    CJPEGImg& operator=(const CJPEGImg&) = delete;

    // Decodes a whole JPEG file held in data; 1 on success, 0 on failure.
    // The entropy-coded data is compacted in place, so data is rewritten; it
    // stays the caller's. A failure leaves every field as it was; a success
    // replaces an earlier bitmap.
    int LoadJPEG(unsigned char* data, size_t size);

    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0; // bytes from one pixel row to the next
    uint16_t* m_pixels = nullptr;
    // 0 selects RGB565, anything else RGB555.
    int m_format = 0;
    // Non-zero selects the SIMD inverse DCT and 4:2:0 converter. Both
    // selectors count only for the first decode of the process, which sets
    // the decoder up once for everyone.
    int m_simd = 1;
    // The bitmap block (see jpegimg_internal.h), null until a decode succeeds.
    void* m_bitmap = nullptr;
};
