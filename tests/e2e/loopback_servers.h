#pragma once
// Small servers of the tests' own on 127.0.0.1, for what a real server does
// only now and then: say nothing, trickle, redirect, offer no TLS, or stand
// between the program and a real server and slow it down. Each connection
// is served on a thread of its own; the port is the system's choice.
#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace e2e {

// One connection, as the server sees it. Every wait ends when the server
// stops.
class Connection {
  public:
    Connection(int fd, int stopFd) : m_fd(fd), m_stop(stopFd) {}
    // A line without its "\r\n" or "\n"; std::nullopt once the peer is gone.
    std::optional<QByteArray> readLine();
    std::optional<QByteArray> read(qsizetype n);
    // What came, at most `most` bytes; empty once the peer is gone.
    QByteArray readSome(qsizetype most);
    bool send(const QByteArray& bytes);
    // False when the server stops first.
    bool pause(std::chrono::milliseconds wait);
    // Until the peer hangs up, reading nothing.
    void holdOpen();
    int fd() const { return m_fd; }
    int stopFd() const { return m_stop; }

  private:
    bool waitReadable(int fd);
    int m_fd;
    int m_stop;
    QByteArray m_buffer;
};

class LoopbackServer {
  public:
    using Serve = std::function<void(Connection&)>;
    explicit LoopbackServer(Serve serve);
    // Ends every connection and waits for its thread.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    int port() const { return m_port; }

  private:
    void acceptLoop();
    Serve m_serve;
    int m_listen{-1};
    int m_stop[2]{-1, -1};
    int m_port{0};
    std::mutex m_mutex;
    std::list<std::thread> m_connections;
    std::thread m_acceptor;
};

// One HTTP/1.1 request; a "100 Continue" is answered where it is asked for.
struct HttpRequest {
    QByteArray method;
    QByteArray target;                    // the path and query, as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};
std::optional<HttpRequest> readHttpRequest(Connection& c);
QByteArray httpAnswer(int status, const QByteArrayList& headers = {}, const QByteArray& body = {});

// What the servers below were asked, line by line, for the test to read.
class Heard {
  public:
    void add(const QByteArray& line);
    QByteArrayList lines() const;

  private:
    mutable std::mutex m_mutex;
    QByteArrayList m_lines;
};

// Takes every request and answers none, the connection kept open.
LoopbackServer::Serve silentHttp(Heard& heard);
// Answers every request with a long body, a few bytes at a time for ever:
// faster than a stall, never done.
LoopbackServer::Serve tricklingHttp(Heard& heard);
// Answers every request with `status` and a Location elsewhere on itself.
LoopbackServer::Serve redirectingHttp(int status, Heard& heard);
// An FTP server that offers no TLS: AUTH answered with `authAnswer`, a
// login refused.
LoopbackServer::Serve ftpWithoutTls(const QByteArray& authAnswer, Heard& heard);
// WebDAV over the folder `root` as RFC 4918 has it (Apache's mod_dav
// answers so): a file or folder put into a folder that is not there is
// 409 Conflict, and nothing is made on the way.
LoopbackServer::Serve strictDav(const QString& root);

// Between the program and a server on `backendPort`: what the server says
// passes at once, a few bytes at a time, or not at all, as `mode` says now.
enum class Relay { Pass, Trickle, Silent };
LoopbackServer::Serve relayTo(int backendPort, const std::atomic<Relay>& mode);

} // namespace e2e
