#pragma once
// A small HTTP server on 127.0.0.1 for download tests and benchmarks: one
// thread serves connections one after another with answers a handler
// makes, and records each request's head. It can hold an answer's end
// until released (a transfer that stalls). Every wait is bounded by the
// stop flag; Stop (or the destructor) ends it. A refusing port stands for
// a server that is not there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httpserve
{
struct Answer
{
    std::string head; // status line and headers, with the blank line
    std::shared_ptr<const std::string> body;
    bool hold = false; // after sending, keep the connection until released
};

inline Answer Reply(int status, const std::string& body, bool withLength = true)
{
    Answer a;
    a.head = "HTTP/1.0 " + std::to_string(status) + " X\r\n";
    if (withLength)
        a.head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    a.head += "\r\n";
    a.body = std::make_shared<const std::string>(body);
    return a;
}

class Server
{
public:
    using Handler = std::function<Answer(const std::string& head)>;
    explicit Server(Handler handler) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listen, 16) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Server() { Stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
    }
    // Lets held answers end.
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_released = true;
        }
        m_wake.notify_all();
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

private:
    bool stopping()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_stop;
    }
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }
    void sendAll(int fd, const char* data, size_t size)
    {
        while (size > 0 && !stopping())
        {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
    void run()
    {
        while (!stopping())
        {
            if (!readable(m_listen))
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            serve(fd);
            ::close(fd);
        }
    }
    void serve(int fd)
    {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536)
        {
            if (stopping())
                return;
            if (!readable(fd))
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            head.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back(head);
        }
        const Answer a = m_handler(head);
        sendAll(fd, a.head.data(), a.head.size());
        if (a.body)
            sendAll(fd, a.body->data(), a.body->size());
        if (a.hold)
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait(guard, [this] { return m_stop || m_released; });
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_released = false;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// A loopback port nobody answers on: bound, never listening, so that a
// connection to it is refused. It stays held while the object lives: a port
// closed after use goes back to the system, and a server of another test
// running at the same time may be given it and answer. No SO_REUSEADDR here,
// so that no other socket can bind the port beside this one.
class RefusingPort
{
public:
    RefusingPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~RefusingPort()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when no port could be bound.
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};
} // namespace httpserve
