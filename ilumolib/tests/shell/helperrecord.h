// The record the argument-vector helper writes to its FIFO: each entry as
// "<length>:<bytes>". The reader is opened (non-blocking) before the helper
// starts; this reads until the helper closes its end, at most 30 s, closes
// the reader and answers the entries (none when no record came in time).
#pragma once

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace helperrecord
{
inline std::vector<std::string> read(int reader)
{
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Until a writer has opened the FIFO, poll waits: no hang-up yet.
        pollfd p{reader, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, static_cast<size_t>(n));
        else if (n == 0 && (p.revents & POLLHUP))
            break;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    close(reader);
    std::vector<std::string> entries;
    size_t at = 0;
    while (at < bytes.size())
    {
        const size_t colon = bytes.find(':', at);
        if (colon == std::string::npos)
            break;
        const size_t length = std::stoul(bytes.substr(at, colon - at));
        entries.push_back(bytes.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    return entries;
}
} // namespace helperrecord
