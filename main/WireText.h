#pragma once

#include <QString>

#include <string>
#include <string_view>

class QPlainTextEdit;

// The window shows text; the wire carries bytes in the system's 8-bit encoding. These are the
// only places where one becomes the other.
namespace quellmark {

std::string toWire(const QString &text);

// A memo's whole text as the players get it: lines separated by CR LF.
std::string memoToWire(const QPlainTextEdit *memo);

QString fromWire(std::string_view bytes);

}  // namespace quellmark
