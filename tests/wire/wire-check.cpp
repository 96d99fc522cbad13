// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-wire-check: two players on plain sockets against a running server, checking every
// byte the server sends them: the greeting, the names, the relay of chat split and garbled on
// the way (resynchronising on the next marker, dropping an overlong frame), the game host picked
// up from a console dump, what the operator sends, and a departure. The same checks run against
// the Linux build and against the installed Windows build (scripts/windows-test), so that both
// are held to the same bytes.
//
//   quellmark-wire-check --port N --dumps DIR [--operator COMMAND]
//
// DIR is the server's dump folder. COMMAND, when given, is run by the shell with the control
// client's arguments after it (as `COMMAND broadcast TEXT`): quellmark-ctl, or wine and the
// installed quellmark-ctl.exe. Exit code 0 when every check passed, 1 at the first that failed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr int WaitMs = 10000;
// The monitor ticks every 3 s: a dump is picked up within two ticks.
constexpr int DumpWaitMs = 8000;

const std::string Welcome = "Welcome to this Quellmark server !\r\n";
const std::string Settings = "BattleCom host:\r\nGameVoice IP:\r\nRogerWilco IP:\r\ne-Mail:\r\n";

std::string frame(char letter, const std::string &text)
{
    return std::string("\xff") + letter + text + '\0';
}

// The bytes in readable form, for a failure's message.
std::string shown(const std::string &bytes)
{
    std::string out;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "wire-check: FAILED: %s\n", what.c_str());
    std::exit(1);
}

void passed(const char *what)
{
    std::printf("wire-check: ok: %s\n", what);
    std::fflush(stdout);
}

class Player
{
public:
    Player(const char *who, int port)
        : who_(who)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(std::uint16_t(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0)
            fail(who_ + " cannot connect to port " + std::to_string(port) + ": " + std::strerror(errno));
    }
    ~Player()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void send(const std::string &bytes)
    {
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
            fail(who_ + " cannot send");
    }

    // The next bytes must be exactly expected; they are taken.
    void expect(const std::string &expected, const char *what, int waitMs = WaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (buffer_.size() < expected.size()
               && buffer_.compare(0, buffer_.size(), expected, 0, buffer_.size()) == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(int(left.count())))
                break;
        }
        if (buffer_.compare(0, expected.size(), expected) != 0)
            fail(who_ + ", " + what + ": expected \"" + shown(expected) + "\", got \"" + shown(buffer_) + "\"");
        buffer_.erase(0, expected.size());
    }

    // The server closes the connection with nothing more sent.
    void expectClosed(const char *what)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
        while (!closed_ && std::chrono::steady_clock::now() < deadline)
            readSome(100);
        if (!closed_ || !buffer_.empty())
            fail(who_ + ", " + what + ": not closed quietly (\"" + shown(buffer_) + "\")");
    }

    void close()
    {
        ::close(fd_);
        fd_ = -1;
    }

private:
    bool readSome(int waitMs)
    {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0)
            return false;
        char bytes[4096];
        const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(bytes, std::size_t(n));
        return true;
    }

    std::string who_;
    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

void runOperator(const std::string &command, const std::string &arguments)
{
    const std::string line = command + ' ' + arguments + " >/dev/null";
    if (std::system(line.c_str()) != 0)
        fail("the operator's command failed: " + line);
}

}  // namespace

int main(int argc, char **argv)
{
    int port = 0;
    std::string dumps;
    std::string operatorCommand;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--dumps")
            dumps = argv[i + 1];
        else if (option == "--operator")
            operatorCommand = argv[i + 1];
    }
    if (port <= 0 || dumps.empty()) {
        std::fprintf(stderr, "usage: quellmark-wire-check --port N --dumps DIR [--operator COMMAND]\n");
        return 2;
    }

    Player ann("Ann", port);
    ann.expect(frame('w', Welcome) + frame('u', "(unnamed) (127.0.0.1)\r\n") + frame('g', "1Looking for new game host")
                   + frame('s', Settings),
               "greeting");
    passed("greeting: welcome, player list, game status, settings");

    ann.send(frame('n', "Ann"));
    ann.expect(frame('u', "Ann (127.0.0.1)\r\n"), "list after the name");
    passed("a name goes out in the list");

    Player bo("Bo", port);
    bo.expect(frame('w', Welcome) + frame('u', "Ann (127.0.0.1)\r\n(unnamed) (127.0.0.1)\r\n")
                  + frame('g', "1Looking for new game host") + frame('s', Settings),
              "greeting of the second");
    // Nothing reaches the first for the second's arrival: the marker is the next thing it gets.
    ann.send(frame('m', "marker"));
    ann.expect(frame('m', "Ann:marker"), "its own line, nothing before it");
    bo.expect(frame('m', "Ann:marker"), "the first's line");
    passed("an arrival greets the newcomer alone");

    // Bytes before a marker are passed over; a frame split over sends is put back together.
    bo.send("noise before the marker");
    bo.send(frame('m', "hel").substr(0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bo.send(std::string("lo") + '\0');
    for (Player *player : {&ann, &bo})
        player->expect(frame('m', "(unnamed):hello"), "a line after noise, split in two");
    passed("resynchronises on the marker after noise; reassembles a split frame");

    // A frame without its zero within 1024 bytes is dropped through its zero; the next one
    // comes through.
    bo.send(frame('m', std::string(1100, 'x')) + frame('m', "after"));
    for (Player *player : {&ann, &bo})
        player->expect(frame('m', "(unnamed):after"), "the line after an overlong frame");
    passed("drops an overlong frame and resynchronises");

    // The game's console dump names the game host: announced to the named, then "Running".
    {
        std::ofstream dump(dumps + "/condump004.txt", std::ios::binary);
        dump << "] connect 10.0.0.1:27015\r\nConnecting to 10.0.0.1:27015...\r\n"
                "Connection accepted by 10.0.0.1:27015\r\n]status\r\n";
    }
    ann.expect(frame('c', "10.0.0.1:27015") + frame('g', "3Running") + frame('g', "3Running"), "the game host",
               DumpWaitMs);
    bo.expect(frame('g', "3Running") + frame('g', "3Running"), "the status for the unnamed", DumpWaitMs);
    if (std::ifstream(dumps + "/condump004.txt"))
        fail("the console dump was not deleted");
    passed("picks up the game host from a console dump and deletes it");

    if (!operatorCommand.empty()) {
        runOperator(operatorCommand, "broadcast 'from the operator'");
        for (Player *player : {&ann, &bo})
            player->expect(frame('m', "from the operator"), "the operator's broadcast");
        runOperator(operatorCommand, "host 203.0.113.9:27015");
        ann.expect(frame('c', "203.0.113.9:27015") + frame('g', "3Running"), "the operator's game host");
        bo.expect(frame('g', "3Running"), "the status after the operator's game host");
        passed("quellmark-ctl: broadcast and game host");
    }

    bo.close();
    ann.expect(frame('u', "Ann (127.0.0.1)\r\n"), "list after a departure");
    passed("a departure goes out in the list");
    std::printf("wire-check: every check passed\n");
    return 0;
}
