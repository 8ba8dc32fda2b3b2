/*
 * Times nested spans by keeping a stack of open spans for each thread and a table of sums shared
 * by the threads, both under one lock. A begin pushes onto the calling thread's stack; an end pops
 * the top and adds its duration to the sum of the opening text. Spans still open are not in the
 * totals or the report.
 */
#include "spanrecorder.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

spanrecorder::spanrecorder(Clock clock) : m_clock(clock ? clock : &spanrecorder::steadyMicros) {}

// <chrono> cannot be compiled with the GBK execution character set (its
// "\u00b5s" suffix has no GBK form), so the clock is read directly.
uint64_t spanrecorder::steadyMicros()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void spanrecorder::begin(const char* file, int line, const char* text)
{
    uint64_t now = m_clock();
    std::lock_guard<std::mutex> hold(m_lock);
    Stack& stack = m_stacks[std::this_thread::get_id()];
    if (stack.open.size() >= kMaxDepth)
    {
        ++stack.refused;
        ++m_refused;
        return;
    }
    stack.open.push_back(Open{text ? text : "", file ? file : "", line, now});
}

std::optional<spanrecorder::Closed> spanrecorder::end(const char* text)
{
    // Read before the lock is taken, so that waiting for another thread does not lengthen the
    // span.
    uint64_t now = m_clock();
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_stacks.find(std::this_thread::get_id());
    if (it == m_stacks.end() || it->second.open.empty())
    {
        ++m_unmatched;
        return std::nullopt;
    }
    Stack& stack = it->second;
    // Refused begins are the innermost, so their ends come first. After 1026 nested begins, 1024
    // are open and 2 refused: the next two ends only lower the counter, and the third closes the
    // span at depth 1024.
    if (stack.refused > 0)
    {
        --stack.refused;
        return std::nullopt;
    }
    // Moved out before the pop, and before the erase below destroys the stack it came from.
    Open open = std::move(stack.open.back());
    stack.open.pop_back();
    if (stack.open.empty())
        m_stacks.erase(it); // threads come and go; keep no empty stacks

    Closed closed;
    // The subtraction is unsigned, so a clock that steps back counts as 0 instead of wrapping to a
    // huge time.
    closed.micros = now >= open.start ? now - open.start : 0;
    Stat& stat = m_stats[open.text];
    ++stat.count;
    stat.total += closed.micros;
    if (closed.micros > stat.longest)
        stat.longest = closed.micros;
    closed.text = std::move(open.text);
    closed.endText = text ? text : "";
    closed.file = std::move(open.file);
    closed.line = open.line;
    return closed;
}

uint64_t spanrecorder::total(const char* text)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_stats.find(text ? text : "");
    return it == m_stats.end() ? 0 : it->second.total;
}

std::vector<std::string> spanrecorder::report()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> lines;
    char buf[160];
    for (const auto& [text, stat] : m_stats)
    {
        std::snprintf(buf, sizeof buf, "] count=%" PRIu64 " total=%" PRIu64 "us longest=%" PRIu64 "us",
                      stat.count, stat.total, stat.longest);
        lines.push_back("span [" + text + buf);
    }
    if (m_unmatched || m_refused)
    {
        std::snprintf(buf, sizeof buf,
                      "span ends without a begin=%" PRIu64 " begins refused past depth %zu=%" PRIu64,
                      m_unmatched, kMaxDepth, m_refused);
        lines.push_back(buf);
    }
    return lines;
}
