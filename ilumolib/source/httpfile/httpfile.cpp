// The HTTP client's sockets and the download loop.
//
// A connection serves one request at a time and the request asks the server
// to close afterwards, so each redirect and each range continuation is a new
// connection. The response head must arrive within the first 1,024 bytes;
// it may come in as many pieces as the network likes.
//
// A body counts as stored only when it arrived whole: a receive error or
// time-out, a close before Content-Length bytes, or broken chunk framing
// makes a 200 answer a failure, and a 206 answer is continued from the
// bytes that did arrive.
#include "httpfile.h"
#include "httpresolve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "ixprobe.h"
#include "qfxfile.h"
#include "qfxurl.h"

using qfx_singlebyte::XString;

namespace
{
constexpr int kDefaultTimeout = 30000;
constexpr int64_t kNoEnd = INT64_MAX;
// Redirects and the first answer together.
constexpr int kTries = 4;
// Bodies are copied to the file in blocks this large: one receive and one
// write each.
constexpr int kCopyBlock = 64 * 1024;

std::atomic<int> g_timeout{kDefaultTimeout};

ssize_t Receive(int socket, void* buffer, size_t length)
{
    ssize_t n;
    do
        n = ::recv(socket, buffer, length, 0);
    while (n < 0 && errno == EINTR);
    return n;
}

bool SendAll(int socket, const char* data, int length)
{
    int sent = 0;
    while (sent < length)
    {
        const ssize_t n = ::send(socket, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<int>(n);
    }
    return true;
}

// Builds the request for path into buffer; false, traced, when it does not fit.
bool BuildRequest(char* buffer, const char* path, const char* host, int64_t offset, int* length)
{
    *length = httphead::BuildRequest(buffer, httphead::kRequestBuffer, path, host, offset);
    if (*length >= 0)
        return true;
    ixprobe::getInstance()->trace("HttpConnect: the request for [%s] is longer than %d bytes\n", path,
                                  httphead::kRequestBuffer - 1);
    return false;
}

int64_t Min(int64_t a, int64_t b)
{
    return a < b ? a : b;
}
} // namespace

void HttpSetTimeout(int milliseconds)
{
    g_timeout = milliseconds > 0 ? milliseconds : kDefaultTimeout;
}

int HttpGetTimeout()
{
    return g_timeout;
}

InternetFile::~InternetFile() = default;

HttpFile::HttpFile(HttpConnect* connect, int socket, int count, int headLength)
    : m_connect(connect), m_socket(socket), m_count(count), m_pos(headLength), m_end(kNoEnd),
      m_headLength(headLength)
{
    const char* head = connect->m_buffer;
    m_chunked = httphead::IsChunked(head, headLength);
    m_raw = head;
    m_rawPos = headLength;
    m_rawLength = count;
    // A chunked body carries its own end; a length beside it is not used.
    const int64_t length = m_chunked ? -1 : httphead::ContentLength(head, headLength);
    if (length >= 0)
        m_end = length > kNoEnd - headLength ? kNoEnd : headLength + length;
}

HttpFile::~HttpFile()
{
    if (m_connect && m_connect->m_file == this)
        m_connect->m_file = nullptr;
}

int HttpFile::GetStatus() const
{
    return m_connect ? httphead::Status(m_connect->m_buffer, m_headLength) : -1;
}

bool HttpFile::GetHeader(const char* name, XString& value) const
{
    const char* text;
    int length;
    if (!m_connect || !httphead::HeaderValue(m_connect->m_buffer, m_headLength, name, &text, &length))
        return false;
    value = XString(text, length);
    return true;
}

int HttpFile::Read(void* buffer, int length)
{
    if (m_socket < 0 || !m_connect || !buffer || length <= 0 || m_broken)
        return 0;
    char* out = static_cast<char*>(buffer);
    if (m_chunked)
        return ReadChunked(out, length);

    int done = 0;
    if (m_pos < m_count)
    {
        const int64_t n = Min(Min(m_count - m_pos, m_end - m_pos), length);
        if (n > 0)
        {
            std::memcpy(out, m_connect->m_buffer + m_pos, static_cast<size_t>(n));
            done = static_cast<int>(n);
            m_pos += n;
        }
    }
    if (done < length && m_pos < m_end)
    {
        const int64_t want = Min(length - done, m_end - m_pos);
        const ssize_t n = Receive(m_socket, out + done, static_cast<size_t>(want));
        if (n > 0)
        {
            done += static_cast<int>(n);
            m_pos += n;
        }
        else if (n < 0 || m_end != kNoEnd)
            m_broken = true;
    }
    return done;
}

int HttpFile::ReadChunked(char* out, int length)
{
    int done = 0;
    while (done < length && !m_chunks.Done())
    {
        if (m_rawPos >= m_rawLength)
        {
            // Hand out what is decoded before waiting for the server again.
            if (done > 0)
                break;
            // Later blocks go to a buffer of the response's own, so the head
            // stays readable in the connection's.
            if (!m_refill)
                m_refill.reset(new char[kRefill]);
            const ssize_t n = Receive(m_socket, m_refill.get(), kRefill);
            if (n <= 0)
            {
                m_broken = true;
                break;
            }
            m_raw = m_refill.get();
            m_rawLength = static_cast<int>(n);
            m_rawPos = 0;
        }
        int used = 0;
        done += m_chunks.Decode(m_raw + m_rawPos, m_rawLength - m_rawPos, out + done, length - done, &used);
        m_rawPos += used;
        if (m_chunks.Bad())
        {
            m_broken = true;
            break;
        }
    }
    m_pos += done;
    return done;
}

int HttpFile::Write(const void* buffer, int length)
{
    if (m_read || m_socket < 0 || !buffer || length <= 0)
        return 0;
    int sent = 0;
    while (sent < length)
    {
        const ssize_t n = ::send(m_socket, static_cast<const char*>(buffer) + sent,
                                 static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            Close();
            break;
        }
        sent += static_cast<int>(n);
    }
    return sent;
}

int HttpFile::Close()
{
    if (m_connect)
    {
        m_connect->CloseSocket();
        if (m_connect->m_file == this)
            m_connect->m_file = nullptr;
    }
    m_socket = -1;
    return 1;
}

HttpConnect::HttpConnect()
{
    m_buffer[0] = '\0';
}

HttpConnect::~HttpConnect()
{
    if (m_file)
        m_file->m_connect = nullptr;
    CloseSocket();
}

void HttpConnect::CloseSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

bool HttpConnect::Connect()
{
    in_addr address{};
    if (inet_aton(m_host, &address) == 0)
    {
        std::string dotted;
        if (!HttpResolveHost(m_host, HttpGetTimeout(), dotted) || inet_aton(dotted.c_str(), &address) == 0)
            return false;
    }
    char dotted[INET_ADDRSTRLEN];
    m_address = inet_ntop(AF_INET, &address, dotted, sizeof dotted);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The send time-out also bounds a blocking connect, so a silent host
    // ends in the time-out with no extra calls per connection.
    const int timeout = HttpGetTimeout();
    timeval tv{timeout / 1000, static_cast<suseconds_t>((timeout % 1000) * 1000)};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(m_port));
    to.sin_addr = address;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
    {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    return true;
}

HttpFile* HttpConnect::OpenFile(const char* path, int64_t offset)
{
    if (m_file)
        return nullptr;
    CloseSocket();
    int requestLength;
    if (!path || !BuildRequest(m_buffer, path, m_host, offset, &requestLength))
        return nullptr;
    if (!Connect())
        return nullptr;
    if (!SendAll(m_socket, m_buffer, requestLength))
    {
        CloseSocket();
        return nullptr;
    }

    int count = 0;
    int headLength = -1;
    while (count < httphead::kHeadLimit && headLength < 0)
    {
        const ssize_t n =
            Receive(m_socket, m_buffer + count, static_cast<size_t>(httphead::kHeadLimit - count));
        if (n <= 0)
            break;
        count += static_cast<int>(n);
        headLength = httphead::FindHeadEnd(m_buffer, count);
    }
    m_buffer[count] = '\0';
    if (headLength < 0)
    {
        CloseSocket();
        return nullptr;
    }
    m_file = new HttpFile(this, m_socket, count, headLength);
    return m_file;
}

namespace
{
// Closes and frees a response.
void Finish(HttpFile*& response)
{
    if (response)
    {
        response->Close();
        delete response;
        response = nullptr;
    }
}

XString RequestPath(const XString& folder, const XString& file)
{
    return "/" + folder + "/" + file;
}

// The whole address of a request, as a redirect check sees it.
XString RequestAddress(const HttpConnect& connect, const XString& path)
{
    XString address = "http://" + connect.m_host;
    if (connect.m_port != 80)
        address += (":" + std::to_string(connect.m_port)).c_str();
    return address + path;
}
} // namespace

bool HttpDownloadToFile(const char* url, const char* localPath, int mode)
{
    return HttpDownloadToFile(url, localPath, mode, HttpRedirectCheck());
}

bool HttpDownloadToFile(const char* url, const char* localPath, int mode,
                        const HttpRedirectCheck& allowRedirect)
{
    if (!url || !localPath)
        return false;
    HttpConnect connect;
    XString folder, file;
    if (!SplitUrl(url, connect.m_host, connect.m_port, connect.m_user, connect.m_password, folder, file))
    {
        ixprobe::getInstance()->trace("HttpDownloadToFile: cannot use the address [%s]\n",
                                      httphead::UrlForTrace(url).c_str());
        return false;
    }
    XString path = RequestPath(folder, file);
    // A path the request cannot hold is refused before the file is touched.
    {
        char request[httphead::kRequestBuffer];
        int length;
        if (!BuildRequest(request, path, connect.m_host, 0, &length))
            return false;
    }

    VFile out;
    if (!out.Open(localPath, mode != 0 ? VFile::modeWrite : VFile::modeCreate | VFile::modeWrite))
        return false;

    int64_t offset = 0;
    int status = -1;
    bool stored = true;
    HttpFile* response = nullptr;
    for (int tries = 0; tries < kTries; ++tries)
    {
        response = connect.OpenFile(path, offset);
        if (!response)
        {
            status = -1;
            break;
        }
        status = response->GetStatus();
        if (status != 302)
            break;
        XString location;
        if (!response->GetHeader("Location", location) || location.IsEmpty())
        {
            status = -1;
            break;
        }
        Finish(response);
        // Another server ("scheme://..." or "//host/..."), a path of this one,
        // or a name beside the current file.
        XString next(location);
        if (std::strncmp(next, "//", 2) == 0)
            next = "http:" + next;
        if (qfx::url::SchemeLength(static_cast<const char*>(next)) != 0)
        {
            // Plain HTTP only: an https address is not fetched over port 80.
            // A new server's port is 80 unless the address names one.
            connect.m_port = 80;
            if (qfx::url::SchemeLength(static_cast<const char*>(next)) != 4 ||
                next.Left(4).CompareNoCase("http") != 0 ||
                !SplitUrl(next, connect.m_host, connect.m_port, connect.m_user, connect.m_password, folder,
                          file))
            {
                ixprobe::getInstance()->trace("HttpDownloadToFile: cannot follow the redirect to [%s]\n",
                                              httphead::UrlForTrace(next).c_str());
                status = -1;
                break;
            }
            path = RequestPath(folder, file);
        }
        else if (next[0] == '/' || next[0] == '\\')
            path = next;
        else
            path = RequestPath(folder, next);
        if (allowRedirect && !allowRedirect(RequestAddress(connect, path)))
        {
            status = -1;
            break;
        }
    }

    std::unique_ptr<char[]> block;
    if (response && (status == 200 || status == 206))
        block.reset(new char[kCopyBlock]);
    while (response && (status == 200 || status == 206))
    {
        int64_t added = 0;
        for (;;)
        {
            const int n = response->Read(block.get(), kCopyBlock);
            if (n <= 0)
                break;
            if (out.Write(block.get(), static_cast<uint32_t>(n)) != static_cast<uint32_t>(n))
            {
                stored = false;
                break;
            }
            offset += n;
            added += n;
        }
        const bool whole = !response->IsBroken();
        Finish(response);
        if (!stored || status == 200)
        {
            stored = stored && whole;
            break;
        }
        // A 206 answer that adds nothing would be asked for again for ever.
        if (added == 0)
            break;
        response = connect.OpenFile(path, offset);
        if (!response)
        {
            status = -1;
            break;
        }
        status = response->GetStatus();
    }
    Finish(response);

    // Writing over an existing file: its old tail goes.
    if (mode != 0 && offset <= static_cast<int64_t>(UINT32_MAX))
        out.SetLength(static_cast<uint32_t>(offset));
    out.Close();
    return status == 200 && stored;
}
