#pragma once
// The runtime's own HTTP/1.1 client: one URL fetched into a local file with
// a blocking GET, following 302 redirects and continuing 206 partial answers
// with range requests. Plain HTTP over IPv4 only: no TLS, no authentication
// (user and password of a URL are parsed and never sent).
//
// Each download has its own objects and blocks the thread that calls it;
// every name lookup, connect, send and receive gives up after the time-out.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "httphead.h"
#include "lumo2_api.h"
#include "qfxstring.h"

class HttpConnect;

// A response or request stream of a connection.
class LUMO2_API InternetFile
{
public:
    virtual ~InternetFile();
    // Bytes read into buffer, 0 at the end or on failure.
    virtual int Read(void* buffer, int length) = 0;
    // Bytes written from buffer.
    virtual int Write(const void* buffer, int length) = 0;
    virtual int Close() = 0;
};

// One response of an HttpConnect, from the first body byte on. Deleting it
// frees the connection for the next request.
class LUMO2_API HttpFile : public InternetFile
{
public:
    ~HttpFile() override;
    HttpFile(const HttpFile&) = delete;
    HttpFile& operator=(const HttpFile&) = delete;

    // Body bytes: what is left of the first received block, then at most one
    // receive from the socket, never beyond Content-Length. A chunked body
    // comes without its framing.
    int Read(void* buffer, int length) override;
    // 0 for a response, which is open for reading.
    int Write(const void* buffer, int length) override;
    // Closes the connection's socket; 1.
    int Close() override;

    // The status of the response head, -1 when it has none.
    int GetStatus() const;
    // A header's value (the name matched in either case); false when absent.
    bool GetHeader(const char* name, qfx_singlebyte::XString& value) const;
    // The body could not be read whole: the socket failed or timed out, the
    // server closed before Content-Length bytes, or the chunked framing was
    // bad or cut short.
    bool IsBroken() const { return m_broken; }

private:
    friend class HttpConnect;
    HttpFile(HttpConnect* connect, int socket, int count, int headLength);
    int ReadChunked(char* out, int length);

    HttpConnect* m_connect;
    int m_socket;
    int m_read = 1; // every response is opened for reading
    int m_count;    // bytes in the connection's buffer
    int64_t m_pos;  // counted over the whole response, head included
    int64_t m_end;  // head + Content-Length, or no limit
    int m_headLength;
    bool m_broken = false;
    bool m_chunked = false;
    // Chunked: the undecoded bytes, first in the connection's buffer, then
    // in the response's own.
    static constexpr int kRefill = 16 * 1024;
    const char* m_raw = nullptr;
    int m_rawPos = 0;
    int m_rawLength = 0;
    std::unique_ptr<char[]> m_refill;
    httphead::ChunkDecoder m_chunks;
};

class LUMO2_API HttpConnect
{
public:
    HttpConnect();
    ~HttpConnect();
    HttpConnect(const HttpConnect&) = delete;
    HttpConnect& operator=(const HttpConnect&) = delete;

    // Sends GET path (a range request when offset is above 0) to host:port
    // and reads the response head. Null while a response is open, when the
    // request does not fit its buffer (traced, before any connection), and
    // when connecting, sending or the head fails.
    HttpFile* OpenFile(const char* path, int64_t offset);
    void CloseSocket();

    qfx_singlebyte::XString m_host;
    qfx_singlebyte::XString m_user;
    qfx_singlebyte::XString m_password;
    qfx_singlebyte::XString m_address; // the resolved address, dotted
    int m_port = 80;

private:
    friend class HttpFile;
    bool Connect();

    int m_socket = -1;
    HttpFile* m_file = nullptr;
    // The request, then the first received block of the response.
    char m_buffer[httphead::kRequestBuffer];
};

// Downloads url into localPath: mode 0 creates the file anew, any other
// value writes an existing file from its start (a missing file fails) and
// cuts it where the download ends. True when the last answer was 200 and its
// whole body was stored. On failure what was written stays in the file.
LUMO2_API bool HttpDownloadToFile(const char* url, const char* localPath, int mode);
// Whether the download may follow a redirect to address (the whole address
// of the next request, "http://host[:port]/path").
using HttpRedirectCheck = std::function<bool(const char* address)>;
// The same, asking allowRedirect before each redirect is followed; a refused
// one ends the download as a failure.
LUMO2_API bool HttpDownloadToFile(const char* url, const char* localPath, int mode,
                                  const HttpRedirectCheck& allowRedirect);

// Splits "scheme://[user:password@]host[:port]/folder/file", the server
// part read as the trust check reads it (qfxurl.h). The port is left as it
// is when the address names none. False, with the outputs left as they are,
// when the address parser refuses it, when no slash follows the server part
// (a '?' or '#' there), for a user without ':' and for an IPv6 literal.
LUMO2_API bool SplitUrl(const char* url, qfx_singlebyte::XString& host, int& port,
                        qfx_singlebyte::XString& user, qfx_singlebyte::XString& password,
                        qfx_singlebyte::XString& folder, qfx_singlebyte::XString& file);

// The name lookup of a host that is no dotted IPv4 address: true with the
// address in dotted form. It runs on a thread of its own; a lookup that
// outlives the time-out fails the request, and its thread is joined later.
using HttpResolver = std::function<bool(const char* host, std::string& dotted)>;
// Replaces the system's lookup (tests); an empty one restores it.
LUMO2_API void HttpSetResolver(HttpResolver resolver);

// The name lookup, connect, send and receive time-out of every download, in
// milliseconds; 30000 at start. A value of 0 or less restores 30000.
LUMO2_API void HttpSetTimeout(int milliseconds);
LUMO2_API int HttpGetTimeout();
