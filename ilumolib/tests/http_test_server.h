#pragma once
// A small HTTP server for tests and benchmarks: one thread, a listening
// socket on 127.0.0.1 at a port the system picks, and a bounded accept loop.
// Each connection's request head is read and kept; a handler then writes the
// answer, and the connection is closed. The loop ends after the given number
// of connections, after a quiet spell with no client, or when Finish wakes it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httptest
{
class Connection
{
public:
    Connection(int socket, int index, std::string request, int wakeFd, int waitMs)
        : m_socket(socket), m_index(index), m_request(std::move(request)), m_wakeFd(wakeFd), m_waitMs(waitMs)
    {
    }
    int index() const { return m_index; }
    const std::string& request() const { return m_request; }

    // Sends all of data; false when the client has gone.
    bool Send(std::string_view data)
    {
        while (!data.empty())
        {
            const ssize_t n = ::send(m_socket, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Says nothing until the client closes (or the server is stopped, or
    // the wait runs out).
    void WaitForClose()
    {
        char sink[256];
        for (;;)
        {
            pollfd p[2] = {{m_socket, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            if (::poll(p, 2, m_waitMs) <= 0 || (p[1].revents & POLLIN))
                return;
            if (::recv(m_socket, sink, sizeof sink, 0) <= 0)
                return;
        }
    }

private:
    int m_socket;
    int m_index;
    std::string m_request;
    int m_wakeFd;
    int m_waitMs;
};

class Server
{
public:
    using Handler = std::function<void(Connection&)>;

    // Serves at most `connections` clients; waitMs bounds every wait.
    Server(Handler handler, int connections, int waitMs = 10000)
        : m_handler(std::move(handler)), m_connections(connections), m_waitMs(waitMs)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(m_listen, 64) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &size) != 0 ||
            ::pipe2(m_wake, O_CLOEXEC) != 0)
            throw std::runtime_error("test server: no loopback socket");
        m_port = ntohs(at.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~Server()
    {
        Finish();
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Stops the loop and answers the request heads received, in order.
    const std::vector<std::string>& Finish()
    {
        if (m_thread.joinable())
        {
            const char c = 1;
            (void)!::write(m_wake[1], &c, 1);
            m_thread.join();
        }
        return m_requests;
    }

private:
    static bool HeadEnded(const std::string& s)
    {
        return s.find("\r\n\r\n") != std::string::npos || s.find("\n\n") != std::string::npos;
    }

    void Run()
    {
        for (int index = 0; index < m_connections; ++index)
        {
            pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 2, m_waitMs) <= 0 || (p[1].revents & POLLIN))
                return;
            const int s = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0)
                return;
            const int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string request;
            char buffer[4096];
            while (!HeadEnded(request))
            {
                pollfd q{s, POLLIN, 0};
                if (::poll(&q, 1, m_waitMs) <= 0)
                    break;
                const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            m_requests.push_back(request);
            Connection c(s, index, request, m_wake[0], m_waitMs);
            m_handler(c);
            ::shutdown(s, SHUT_WR);
            ::close(s);
        }
    }

    Handler m_handler;
    int m_connections;
    int m_waitMs;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
} // namespace httptest
