// A scripted SMTP peer for the client's tests: it listens on 127.0.0.1 with a port the
// kernel picks, takes one connection and plays its script (replies to send, lines to read,
// silence, a close), keeping every byte the client sent. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qk::test {

class ScriptedSmtpServer {
  public:
    struct Step {
        enum Kind { Send, ReadLine, ReadUntil, Pause, Close } kind;
        std::string text;  // Send: the bytes; ReadUntil: the end to wait for
        int ms = 0;        // Pause: milliseconds
    };
    static Step send(std::string bytes) { return {Step::Send, std::move(bytes)}; }
    static Step line() { return {Step::ReadLine, {}}; }
    static Step until(std::string end) { return {Step::ReadUntil, std::move(end)}; }
    static Step pause(int ms) { return {Step::Pause, {}, ms}; }
    static Step close() { return {Step::Close, {}}; }

    // Replies to a full send of one message: greeting, EHLO, MAIL, one RCPT, DATA, the data
    // and QUIT.
    static std::vector<Step> plain_exchange(const std::string& ehloReply = "250 ok\r\n") {
        return {send("220 test ESMTP\r\n"), line(), send(ehloReply), line(), send("250 ok\r\n"),
                line(), send("250 ok\r\n"), line(), send("354 go\r\n"), until("\r\n.\r\n"),
                send("250 queued\r\n"), line()};
    }

    explicit ScriptedSmtpServer(std::vector<Step> script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedSmtpServer() {
        finish();
        ::close(listener_);
    }
    ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
    ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

    int port() const { return port_; }
    // Waits for the script to end (bounded by its own waits) and returns what the client sent.
    const std::string& received() {
        finish();
        return received_;
    }
    // The lines the client sent, without their CR LF.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        const std::string& all = received();
        for (std::size_t pos = 0; pos < all.size();) {
            std::size_t end = all.find("\r\n", pos);
            if (end == std::string::npos) end = all.size();
            out.push_back(all.substr(pos, end - pos));
            pos = end + 2;
        }
        return out;
    }
    // False when a read step ran out of time or the client closed early.
    bool completed() {
        finish();
        return completed_;
    }

  private:
    static constexpr int kWaitMs = 10000;

    void finish() {
        if (thread_.joinable()) thread_.join();
    }

    bool read_more(int fd) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) != 1) return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    void run() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) != 1) return;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        bool ok = true;
        std::size_t consumed = 0;  // bytes of received_ that read steps have taken
        for (const Step& step : script_) {
            if (!ok) break;
            switch (step.kind) {
                case Step::Send:
                    ok = ::send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(step.text.size());
                    break;
                case Step::ReadLine:
                case Step::ReadUntil: {
                    const std::string end = step.kind == Step::ReadLine ? "\n" : step.text;
                    std::size_t at;
                    while ((at = received_.find(end, consumed)) == std::string::npos && ok)
                        ok = read_more(fd);
                    if (ok) consumed = at + end.size();
                    break;
                }
                case Step::Pause:
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                    break;
                case Step::Close:
                    ::close(fd);
                    completed_ = true;
                    return;
            }
        }
        completed_ = ok;
        // Whatever else the client sends before it closes (QUIT after the script).
        while (ok && read_more(fd)) {
        }
        ::close(fd);
    }

    std::vector<Step> script_;
    int listener_ = -1;
    int port_ = 0;
    std::string received_;
    bool completed_ = false;
    std::thread thread_;
};

}  // namespace qk::test
