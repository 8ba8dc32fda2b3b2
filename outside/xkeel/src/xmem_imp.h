#pragma once
// The growable memory object that ixmalloc::createMem hands out.
#include <atomic>
#include <cstdint>

#include "ixmalloc.h"
#include "ixmem.h"

namespace xkeel
{
class xmemImp : public ixmem
{
public:
    // The storage is a block of alloc tagged with the creator's position.
    xmemImp(ixmalloc& alloc, const char* file, int line, const char* func, size_t initialSize, uint16_t growStep);
    ~xmemImp() override;

    void setReleaseFlag() override;
    int getReleaseFlag() override;
    int AddRef() override;
    int getref() override;
    int release(const char* file, int line, const char* func) override;

    bool setSize(size_t size) override;
    size_t getSize() override;
    char* getBuf(size_t offset, size_t len) override;
    char* append(const void* data, size_t len) override;

private:
    bool reserve(size_t needed);

    ixmalloc& m_alloc;
    const char* m_file;
    int m_line;
    const char* m_func;
    size_t m_step;
    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    std::atomic<int> m_count{0};
    std::atomic<int> m_releaseFlag{0};
};

// The box an over-released object shows; Retry ends the process.
void reportOverRelease(const char* file, int line, const char* func);
} // namespace xkeel
