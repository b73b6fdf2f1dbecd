// The aiosmtpd launcher of the SMTP client's tests (see aiosmtpd_server.h).
#include "tests/support/aiosmtpd_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/tied_child.h"

namespace qk::test {

namespace {

// Runs a Python SMTP server as a child process and hands what it accepted back to C++ tests. The
// constructor writes the embedded script into a temporary folder, starts it with a pipe as its
// standard output, and waits for the line that tells the port. From then on the two sides share
// only the mail folder: the script writes a numbered set of files for each message, and messages()
// reads them back. Failures to start end up as text in failure_, so a test looks at failure()
// before it uses port().
constexpr char kPython[] = "/usr/bin/python3";

// argv: output folder, user, password, mechanisms (comma-separated, may be empty), "stock"
// for aiosmtpd's own LOGIN prompts or "common" for the usual ones.
constexpr char kScript[] = R"PY(
import asyncio, base64, email, email.utils, hashlib, hmac, os, sys, time, warnings
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING
warnings.simplefilter("ignore", DeprecationWarning)

out, user, password, offered = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode(), sys.argv[4]
offered = [m for m in offered.split(",") if m]
stock_prompts = sys.argv[5] == "stock"
count = [0]

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == user and auth_data.password == password
    if ok:
        session.qk_auth = mechanism + " " + auth_data.login.decode()
    return AuthResult(success=ok, handled=False)

# The LOGIN prompts most servers send; aiosmtpd's own ("User Name", "Password" with a NUL)
# are not the ones the client expects, and are kept only when asked for.
class Server(SMTP):
    if not stock_prompts:
        AuthLoginUsernameChallenge = "Username:"
        AuthLoginPasswordChallenge = "Password:"

class Handler:
    async def auth_CRAM__MD5(self, server, args):
        challenge = ("<%d.%d@qoltik.test>" % (os.getpid(), time.time_ns())).encode()
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        login, _, digest = answer.partition(b" ")
        expected = hmac.new(password, challenge, hashlib.md5).hexdigest().encode()
        ok = login == user and hmac.compare_digest(digest, expected)
        if ok:
            server.session.qk_auth = "CRAM-MD5 " + login.decode()
        return AuthResult(success=ok, handled=False)

    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        base = os.path.join(out, "msg%d" % count[0])
        raw = envelope.original_content
        msg = email.message_from_bytes(raw)
        try:
            email.utils.parsedate_to_datetime(msg["Date"])
            date = "ok"
        except Exception:
            date = "bad"
        with open(base + ".from", "w") as f: f.write(envelope.mail_from)
        with open(base + ".rcpt", "w") as f: f.write("\n".join(envelope.rcpt_tos))
        with open(base + ".data", "wb") as f: f.write(raw)
        with open(base + ".headers", "w") as f:
            for k, v in msg.items(): f.write("%s\t%s\n" % (k, v))
        with open(base + ".date", "w") as f: f.write(date)
        with open(base + ".auth", "w") as f: f.write(getattr(session, "qk_auth", ""))
        with open(base + ".done", "w") as f: f.write("1")
        return "250 OK queued"

async def main():
    excluded = [m for m in ("PLAIN", "LOGIN", "CRAM-MD5") if m not in offered]
    handler = Handler()
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: Server(handler, hostname="qoltik.test", auth_require_tls=False,
                     authenticator=authenticator, auth_exclude_mechanism=excluded),
        "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()

asyncio.run(main())
)PY";

// A file that is missing or empty gives an empty string, with no error raised.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

AiosmtpdServer::AiosmtpdServer(const Options& options) {
    // Checked before anything is started, so that a missing interpreter gets its own message.
    // Here, as on the other early returns, server_ stays null and port_ stays 0.
    if (::access(kPython, X_OK) != 0) {
        failure_ = std::string(kPython) + " is missing";
        return;
    }
    const std::string script = dir_.write("smtp_server.py", kScript);
    // The script opens its files in this folder without creating it, so it must exist before the
    // first message comes in.
    std::filesystem::create_directory(dir_.path() / "mail");
    std::string mechanisms;
    // Joins with commas, so PLAIN and LOGIN give "PLAIN,LOGIN". An empty list gives an empty
    // argument, from which the script drops the empty piece and then excludes all three
    // mechanisms.
    for (const std::string& m : options.mechanisms) mechanisms += (mechanisms.empty() ? "" : ",") + m;
    int out[2];
    // Close-on-exec keeps both pipe ends out of the Python program; the copy that dup2 makes as
    // descriptor 1 does not inherit the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        failure_ = "pipe failed";
        return;
    }
    // Kept in a named string because the argument list below points into it until exec.
    const std::string folder = (dir_.path() / "mail").string();
    try {
        server_ = std::make_unique<TiedChild>(
            [&] {
                ::dup2(out[1], 1);
                // The order must match the script's sys.argv: Python takes the script path as
                // sys.argv[0], so the folder is sys.argv[1] and the prompt choice sys.argv[5].
                const char* argv[] = {kPython,          script.c_str(),
                                      folder.c_str(),   options.user.c_str(),
                                      options.password.c_str(), mechanisms.c_str(),
                                      options.stockLoginPrompts ? "stock" : "common", nullptr};
                ::execv(kPython, const_cast<char* const*>(argv));
                ::_exit(127);
            },
            SIGTERM);
    } catch (const std::exception& e) {
        failure_ = std::string("aiosmtpd could not be started: ") + e.what();
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    ::close(out[1]);
    // The port line, within 30 seconds (a cold Python start on a busy machine).
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The line may arrive in pieces, so reading goes on until a newline is there.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // A timeout or an interrupted poll only leads to another look at the deadline, at most 200
        // ms later.
        if (::poll(&p, 1, 200) != 1) continue;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // With the parent's write end closed above, a child that exits early shows up as end of
        // file here, and the wait ends at once instead of running to the deadline.
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.rfind("PORT ", 0) == 0) {
        // The script prints this line only once its socket listens, so a client can connect as
        // soon as the constructor returns. stoi stops at the newline: "PORT 40123" gives 40123.
        port_ = std::stoi(line.substr(5));
    } else {
        // Reached on a timeout as well as on an early exit; a child still running stays in server_
        // and is ended by the destructor.
        failure_ = "aiosmtpd did not start (is python3-aiosmtpd installed?)";
    }
}

AiosmtpdServer::~AiosmtpdServer() {
    // Null when the constructor gave up before the child was started.
    if (server_) server_->end(SIGTERM);
}

std::vector<AiosmtpdServer::Received> AiosmtpdServer::messages() const {
    std::vector<Received> all;
    const std::filesystem::path folder = dir_.path() / "mail";
    // The script raises its counter before it names the files, so numbering starts at 1.
    for (int n = 1;; ++n) {
        const std::filesystem::path base = folder / ("msg" + std::to_string(n));
        // The script writes ".done" last, before it answers 250, so a message whose reply the
        // client has seen is complete here, and a half-written one ends the list.
        if (!std::filesystem::exists(base.string() + ".done")) break;
        Received r;
        r.mailFrom = read_file(base.string() + ".from");
        std::istringstream rcpt(read_file(base.string() + ".rcpt"));
        // Recipients are joined by newlines with none at the end; getline still yields the last
        // one.
        for (std::string to; std::getline(rcpt, to);) r.rcptTo.push_back(to);
        r.data = read_file(base.string() + ".data");
        std::istringstream headers(read_file(base.string() + ".headers"));
        for (std::string h; std::getline(headers, h);) {
            const std::size_t tab = h.find('\t');
            // Split at the first tab only, so later tabs stay in the value. A line without a tab
            // becomes a name with an empty value.
            r.headers.emplace_back(h.substr(0, tab), tab == std::string::npos ? "" : h.substr(tab + 1));
        }
        r.dateParsed = read_file(base.string() + ".date") == "ok";
        r.auth = read_file(base.string() + ".auth");
        all.push_back(std::move(r));
    }
    return all;
}

}  // namespace qk::test
