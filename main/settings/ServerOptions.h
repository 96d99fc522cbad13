// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GameStatus.h"
#include "PlayersCodePage.h"
#include "TextFile.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quellmark {

// What the command line sets; everything left out keeps the value the window is designed with.
struct ServerOptions
{
    explicit ServerOptions(PlayersCodePage page)
        : codePage(std::move(page))
    { }
    // Every value as designed, in the default code page.
    static ServerOptions defaults();

    bool headless = false;
    std::uint16_t port = DefaultPort;  // 0: the system picks one
    std::string listenAddress;  // IPv4 or IPv6 address to listen on; empty: every IPv4 address
    QString dumpDirectory = QStringLiteral(".");  // where console dumps are looked for
    PlayersCodePage codePage;  // the players' code page, windows-1252 by default
    std::optional<std::string> welcome;  // the file's bytes as they are; nullopt: the designed text
    std::optional<std::string> settings;  // likewise for the additional settings
    QString welcomeFile;  // the file the welcome text came from, empty for the designed text
    QString settingsFile;  // likewise for the settings text
    GameStatus status = GameStatus::Looking;
    std::string host;  // the game host in the players' code page; empty by default
    bool inputLimit = true;  // each player's input budget applies
    // --control: where the control socket listens. nullopt: not given, so the face decides (a
    // run without the window takes its default place); an empty path: no control socket.
    std::optional<QString> controlPath;
    QString controlGroup;  // --control-group: the group the socket file is given; empty: the process's
    // --state-dir: the directory where the server keeps what must outlive a run (what the
    // operator set, and the bans); one directory for everything kept. Empty: nothing is kept.
    QString stateDirectory;
    std::size_t maxPerAddress = 0;  // --max-per-address: players one address may have at once; 0: any
};

// The outcome of reading the command line. Nothing is printed and nothing ends here: the caller
// prints `output` to stdout or `error` to stderr and ends with `exitCode` unless `action` is Run.
struct ServerOptionsResult
{
    enum class Action { Run, ShowHelp, ShowVersion, Fail };

    Action action = Action::Fail;
    int exitCode = 2;  // 0 for Run, ShowHelp and ShowVersion; 2 for Fail
    QString output;  // ShowHelp, ShowVersion: the text for stdout, ending in a newline
    QString error;  // Fail: one line "quellmark-server: ...", without a newline
    std::optional<ServerOptions> options;  // set exactly when action is Run
};

// Reads the arguments as main() gets them (the first is the program and is not read).
ServerOptionsResult parseServerOptions(const QStringList &arguments);

// A --welcome or --settings file's bytes, or nullopt with the reason in problem (see the rule of
// TextFile.h). Used at start and again when the texts are reloaded.
std::optional<std::string> readTextFile(const QString &path, QString *problem);

}  // namespace quellmark
