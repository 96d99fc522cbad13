// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The control socket speaks lines. A request is one line: a command word, and, after one blank,
// its argument, which is the rest of the line (blanks included) with a few escapes for the bytes
// a line cannot hold. A reply is any number of data lines, each starting with "| ", then one
// status line, "OK" or "ERROR", each optionally followed by a blank and a text. docs/control.md
// describes it for people who drive it by hand.
namespace quellmark::control {

// The longest request line, its line feed not counted. Longer is an error, and the server closes
// the connection: what follows cannot be told apart from the rest of the long line.
constexpr std::size_t MaxRequestLine = 64 * 1024;

// The start of a data line of a reply, and the two status words.
inline constexpr std::string_view DataPrefix = "| ";
inline constexpr std::string_view OkWord = "OK";
inline constexpr std::string_view ErrorWord = "ERROR";

// What the text of an ERROR starts with when the server turns a connection away before it takes
// any request: the caller may not operate the server, or every place is taken. No request's
// ERROR starts so, which tells a client a refused connection from a refused request.
inline constexpr std::string_view RefusedPermission = "permission denied";
inline constexpr std::string_view RefusedNoPlace = "too many control clients";
bool refusesConnection(std::string_view errorText);

// Where the server listens when it is given no place, and where quellmark-ctl looks for it. On
// Windows a named pipe: every pipe's name starts with PipePrefix. Elsewhere a server started from
// a shell has its socket at RuntimeSubPath under $XDG_RUNTIME_DIR, the service under /run.
inline constexpr std::string_view PipePrefix = R"(\\.\pipe\)";
inline constexpr std::string_view DefaultPipeName = "quellmark-server-control";
inline constexpr std::string_view RuntimeSubPath = "quellmark-server/control";
// The pipe that --control NAME (or --socket NAME) names: NAME if it starts with PipePrefix, in
// any case, else PipePrefix and NAME.
std::string pipePath(std::string_view name);

// A request line cut into its command word and argument. A line without a blank has no argument.
struct Request
{
    std::string_view command;
    std::string_view argument;
    bool hasArgument = false;
};
Request splitRequest(std::string_view line);

// A text as a request carries it: a backslash becomes "\\", line feed, carriage return and tab
// "\n", "\r" and "\t", every other byte below 0x20 and 0x7F "\xNN"; all other bytes stay as they
// are (a text's UTF-8 or code page bytes go through untouched), unless asciiOnly: then every byte
// from 0x80 is "\xNN" too. The state directory's files use the same escapes.
std::string escapeText(std::string_view bytes, bool asciiOnly = false);

// The bytes of an escaped text, or nullopt with the reason in error (a backslash that starts no
// known escape, a "\x" without two hex digits).
std::optional<std::string> unescapeText(std::string_view text, std::string *error);

// What a line of a reply is.
enum class ReplyLineKind { Data, Ok, Error, Other };
ReplyLineKind replyLineKind(std::string_view line);
// The text after the prefix or status word and its blank ("" when there is none).
std::string_view replyLineText(std::string_view line);

}  // namespace quellmark::control
