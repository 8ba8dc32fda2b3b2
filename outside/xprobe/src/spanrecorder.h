#pragma once
// Time spans opened by markBegin and closed by markEnd. Spans nest per
// thread; the time of each closed span is summed under its opening text.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class spanrecorder
{
public:
    // Microseconds on a monotonic clock; tests put a clock of their own here.
    using Clock = uint64_t (*)();
    // Deeper nesting than this on one thread is refused (a caller that never
    // ends its spans must not grow the stack without bound).
    static constexpr size_t kMaxDepth = 1024;

    struct Closed
    {
        std::string text;    // the opening text
        std::string endText; // the closing text
        std::string file;    // where the span was opened
        int line = 0;
        uint64_t micros = 0;
    };

    explicit spanrecorder(Clock clock = nullptr);

    void begin(const char* file, int line, const char* text);
    // Closes the innermost open span of the calling thread; nothing when the
    // thread has none open.
    std::optional<Closed> end(const char* text);

    uint64_t total(const char* text);
    // One line per opening text, in text order, then the unmatched ends.
    std::vector<std::string> report();

    static uint64_t steadyMicros();

private:
    struct Open
    {
        std::string text;
        std::string file;
        int line;
        uint64_t start;
    };
    struct Stack
    {
        std::vector<Open> open;
        size_t refused = 0; // begins past kMaxDepth still waiting for their end
    };
    struct Stat
    {
        uint64_t count = 0;
        uint64_t total = 0;
        uint64_t longest = 0;
    };

    Clock m_clock;
    std::mutex m_lock;
    std::unordered_map<std::thread::id, Stack> m_stacks;
    std::map<std::string, Stat> m_stats;
    uint64_t m_unmatched = 0;
    uint64_t m_refused = 0;
};
