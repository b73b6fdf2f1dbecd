// The operator console: prompts on standard output, answers from standard input.
#include "os/console.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/kp_helpers.h"
#include "os/standard_streams.h"

namespace {

constexpr int kConsoleChannel = 1;
constexpr int kBell = 7;
constexpr int kBackspace = 8;
constexpr int kDelete = 127;

// Whether the last read of the console met the end of its input, or found no standard input
// to read from.
bool gConsoleInputEnded = false;

// One character of standard input, or EOF, which is remembered.
int console_char() {
    const int c = std::getchar();
    if (c == EOF) gConsoleInputEnded = true;
    return c;
}

const char* header_of(int type) {
    switch (type) {
        case 1:
            return "Operator response required:";
        case 2:
            return "Note:";
        case 3:
            return "Warning:";
        case 4:
            return "Error:";
        default:
            return nullptr;
    }
}

// Reads the rest of the current input line, so that what did not fit is not taken as the
// answer to the next question.
void drop_rest_of_line() {
    int c;
    do {
        c = console_char();
    } while (c != EOF && c != '\n');
}

// One echoed line into `answer` (`size` bytes, at least 1), without its line end.
void read_echoed(char* answer, int size) {
    std::vector<char> line(static_cast<std::size_t>(size), '\0');
    if (std::fgets(line.data(), size, stdin) == nullptr) {
        gConsoleInputEnded = true;
        return;
    }
    const std::size_t length = std::strlen(line.data());
    if (length > 0 && line[length - 1] == '\n') {
        line[length - 1] = '\0';
    } else if (!std::feof(stdin)) {
        drop_rest_of_line();
    }
    std::memcpy(answer, line.data(), std::strlen(line.data()) + 1);
}

// Echo off for the life of the object when standard input is a terminal; ECHONL still
// shows the line end, so the next output starts on a line of its own.
class EchoOff {
  public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios silent = saved_;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
    }
    ~EchoOff() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios saved_{};
    bool active_ = false;
};

// Hidden input, character by character, into `answer` (`size` bytes, at least 1). End of
// input ends the answer like a line end.
void read_hidden(char* answer, int size) {
    int length = 0;
    {
        EchoOff echoOff;
        while (true) {
            const int c = console_char();
            if (c == EOF || c == '\r' || c == '\n') break;
            if (c == kBackspace || c == kDelete) {
                if (length > 0)
                    --length;
                else
                    sys_beep();
            } else if (c >= 32 && c <= 126 && length < size - 1) {
                answer[length++] = static_cast<char>(c);
            } else {
                sys_beep();
            }
        }
    }
    answer[length] = '\0';
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
}

}  // namespace

int sys_opereq(int type, char* answer, int size, const char* prompt, int /*unused*/,
               unsigned flags) {
    if (answer != nullptr && size > 0) answer[0] = '\0';
    if (const char* header = header_of(type)) {
        std::puts("\n* ");
        std::puts(header);
        std::puts("\n");
    }
    if (answer == nullptr) {
        std::puts(prompt != nullptr ? prompt : "");
        std::puts("\n");
        std::puts("<Press any key to continue>\n");
        std::fflush(stdout);
        // The whole line the key came in is taken (at a terminal the key comes with its line
        // end): what is left of it would otherwise answer the question asked next.
        if (sys_has_standard_input())
            drop_rest_of_line();
        else
            gConsoleInputEnded = true;
        return 1;
    }
    return sys_pread(answer, size, kConsoleChannel, prompt, (flags & 2) != 0 ? "p" : "") > 0 ? 1
                                                                                             : 0;
}

int sys_pread(char* answer, int size, int channel, const char* prompt, const char* mode) {
    if (answer == nullptr || size < 1) return -1;
    answer[0] = '\0';
    if (channel == 0) return -1;
    bool hidden = false;
    bool upper = false;
    for (const char* m = mode != nullptr ? mode : ""; *m != '\0'; ++m) {
        switch (std::toupper(static_cast<unsigned char>(*m))) {
            case 'P':
            case 'N':
                hidden = true;
                break;
            case 'U':
                upper = true;
                break;
            default:
                return -1;
        }
    }
    std::fputs("\r", stdout);
    std::fputs(prompt != nullptr ? prompt : "", stdout);
    std::fflush(stdout);
    gConsoleInputEnded = false;
    const bool given = sys_has_standard_input();
    if (!given)
        gConsoleInputEnded = true;  // what took descriptor 0 the program opened: no answer
    else if (hidden)
        read_hidden(answer, size);  // which ends its line itself
    else
        read_echoed(answer, size);
    if (gConsoleInputEnded && (!given || !hidden)) {
        // No line end came to end the prompt's line: what is shown next starts a line.
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    if (upper) kp_2upper(answer, answer);
    return static_cast<int>(std::strlen(answer));
}

bool sys_console_input_ended() {
    return gConsoleInputEnded;
}

int sys_getconsolechan() {
    return kConsoleChannel;
}

bool sys_freeconsolechan(int channel) {
    return channel == kConsoleChannel;
}

int sys_beep() {
    std::putchar(kBell);
    std::fflush(stdout);
    return 1;
}
