// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemWords.h"

#include <windows.h>

namespace quellmark {

// Fetches the system's message as wide text, converts it to UTF-8 and trims its end; systemText
// falls back to the number when nothing is left.
std::string systemWords(unsigned long error)
{
    wchar_t *buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::string words;
    if (length > 0 && buffer) {
        // Given the length, the conversion counts no terminating zero, so words gets exactly the
        // bytes of the message.
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, buffer, int(length), nullptr, 0, nullptr, nullptr);
        words.resize(std::size_t(bytes > 0 ? bytes : 0));
        if (bytes > 0)
            ::WideCharToMultiByte(CP_UTF8, 0, buffer, int(length), words.data(), bytes, nullptr, nullptr);
    }
    ::LocalFree(buffer);
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!words.empty()
           && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words;
}

std::string systemText(unsigned long error)
{
    std::string words = systemWords(error);
    return words.empty() ? "error " + std::to_string(error) : words;
}

}  // namespace quellmark
