// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <string>

namespace quellmark {

// What reading the options asks of the system, one implementation per system
// (SystemChecksUnix.cpp, SystemChecksWindows.cpp).

// The program's command line as main() gets it, as text: on Unix argv in the locale's encoding;
// on Windows the command line the system keeps, which holds every character (argv holds only
// those of the ANSI code page).
QStringList programArguments(int argc, char **argv);

// Why the monitor could not work in the directory, or an empty text: "not a directory", or "not
// accessible: hidden or read-only for the service". It lists the directory and deletes the dumps,
// so it needs to read, search and write it.
QString dumpDirectoryProblem(const QString &path);

// A path as the plain readers below Qt take it (readTextFile): on Unix the file name's bytes,
// on Windows UTF-8 (which the wide names of the system hold every character of); and a reason
// they give back, as text.
std::string plainPath(const QString &path);
QString plainText(const std::string &text);

// Whether text is an IPv4 or IPv6 address as the socket layer takes it.
bool isIpAddress(const QByteArray &text);

}  // namespace quellmark
