#include "monitor/DumpReader.h"

#include <cstdio>
#include <memory>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "monitor/DumpLineScanner.h"
#include "relay/Frame.h"

namespace quellmark {

namespace {

// The game client logs this when it has joined a game host; the host's address follows.
constexpr std::string_view AcceptPrefix = "Connection accepted by ";

bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// The folder's search saw a plain file, but another one may stand under the name by now: a
// link is not followed, and a fifo is not waited on, which would hold the server for good.
std::FILE *openPlainFile(const std::filesystem::path &file)
{
#if defined(__unix__) || defined(__APPLE__)
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    std::FILE *stream = nullptr;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        stream = ::fdopen(fd, "rb");
    if (!stream)
        ::close(fd);
    return stream;
#else
    return std::fopen(file.string().c_str(), "rb");
#endif
}

}  // namespace

std::optional<std::string> hostFromLine(std::string_view line)
{
    const std::size_t at = line.find(AcceptPrefix);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view host = line.substr(at + AcceptPrefix.size());
    while (!host.empty() && isBlank(host.front()))
        host.remove_prefix(1);
    while (!host.empty() && isBlank(host.back()))
        host.remove_suffix(1);
    // The host travels to the players in a short text frame; a cut must not leave a blank at
    // its end either.
    host = cutText(host, MaxShortText);
    while (!host.empty() && isBlank(host.back()))
        host.remove_suffix(1);
    return std::string(host);
}

void scanDumpBytes(std::string_view content, HostSearch &result)
{
    DumpLineScanner scanner(result);
    scanner.feed(content);
    scanner.finish();
}

void scanDumpFile(const std::filesystem::path &file, HostSearch &result)
{
    scanDumpFile(file, result, DumpReadChunk);
}

void scanDumpFile(const std::filesystem::path &file, HostSearch &result, std::size_t chunkBytes)
{
    const std::unique_ptr<std::FILE, FileCloser> stream(openPlainFile(file));
    if (!stream)
        return;
    if (chunkBytes == 0)
        chunkBytes = 1;
    // The stream's own buffer would only add a copy: every read asks for a whole chunk.
    std::setvbuf(stream.get(), nullptr, _IONBF, 0);
    const std::unique_ptr<char[]> buffer(new char[chunkBytes]);
    DumpLineScanner scanner(result);
    for (;;) {
        const std::size_t got = std::fread(buffer.get(), 1, chunkBytes, stream.get());
        if (got > 0 && !scanner.feed(std::string_view(buffer.get(), got)))
            return;
        if (got < chunkBytes)
            break;  // end of file, or a read error: what was read so far is the file
    }
    scanner.finish();
}

}  // namespace quellmark
