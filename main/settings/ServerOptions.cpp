// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include "SystemChecks.h"
#include "TextFile.h"

namespace quellmark {

namespace {

// Turns the command line into a ServerOptionsResult: options to run with, a text to show, or an
// error line. QCommandLineParser splits the arguments by the declarations in Options;
// parseServerOptions then checks the values in a fixed order and returns at the first that fails.
// The code page is settled before the other values, since ServerOptions is built from it and the
// game host is encoded with it. The outcome is returned to the caller, which has to print it and
// use the exit code.
const QString Program = QStringLiteral("quellmark-server");

// The declarations are kept in one object so that registering an option and asking for it later
// use the same names. A declaration that ends with a value name, such as N or PATH, takes a value;
// one without is a plain switch.
struct Options
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and end.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the version and end.")};
    QCommandLineOption headless{QStringLiteral("headless"),
                                QStringLiteral("Run without a window; errors go to standard error.")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("TCP port for the players, 0 to 65535; 0 lets the system pick one. "
                                           "Default: 27030."),
                            QStringLiteral("N")};
    QCommandLineOption listen{QStringLiteral("listen"),
                              QStringLiteral("The address to listen on for the players: an IPv4 or IPv6 address; "
                                             "\"::\" takes every IPv6 and IPv4 address. Default: every IPv4 "
                                             "address."),
                              QStringLiteral("ADDRESS")};
    QCommandLineOption dir{QStringLiteral("dir"),
                           QStringLiteral("Directory in which the console dumps are looked for. Default: the "
                                          "working directory."),
                           QStringLiteral("PATH")};
    // The default is filled in when the object is built, so the help names the page this system
    // really uses.
    QCommandLineOption codePage{
        QStringLiteral("codepage"),
        QStringLiteral("The players' code page. Default: %1.").arg(PlayersCodePage::defaultName()),
        QStringLiteral("NAME")};
    QCommandLineOption welcome{
        QStringLiteral("welcome"),
        QStringLiteral("Welcome text: the file's bytes, in the players' code page. Default: the built-in text."),
        QStringLiteral("FILE")};
    QCommandLineOption settings{QStringLiteral("settings"),
                                QStringLiteral("Additional settings text: the file's bytes, in the players' code "
                                               "page. Default: the built-in text."),
                                QStringLiteral("FILE")};
    QCommandLineOption status{QStringLiteral("status"),
                              QStringLiteral("Game status at start: looking, waiting or running. Default: looking."),
                              QStringLiteral("looking|waiting|running")};
    QCommandLineOption host{QStringLiteral("host"), QStringLiteral("Game host address at start. Default: none."),
                            QStringLiteral("TEXT")};
    QCommandLineOption control{QStringLiteral("control"),
                               QStringLiteral("Control socket (a Unix domain socket) for quellmark-ctl; an empty "
                                              "PATH opens none. Default: without the window, "
                                              "$XDG_RUNTIME_DIR/quellmark-server/control if XDG_RUNTIME_DIR is set; "
                                              "with the window, none."),
                               QStringLiteral("PATH")};
    QCommandLineOption controlGroup{QStringLiteral("control-group"),
                                    QStringLiteral("Group the control socket is given: its members may operate "
                                                   "the server. Default: the server's own group."),
                                    QStringLiteral("GROUP")};
    QCommandLineOption stateDir{QStringLiteral("state-dir"),
                                QStringLiteral("Directory in which the game status, the game host and the welcome and "
                                               "settings texts set while the server runs, and the bans, are kept, "
                                               "and taken up again at the next start. Default: none, nothing is "
                                               "kept."),
                                QStringLiteral("DIR")};
    QCommandLineOption maxPerAddress{QStringLiteral("max-per-address"),
                                     QStringLiteral("Players one address may have at once; one more is turned away. "
                                                    "Default: any number (a team behind one router shares one)."),
                                     QStringLiteral("N")};
    QCommandLineOption noInputLimit{QStringLiteral("no-input-limit"),
                                    QStringLiteral("Lift the players' input budget (for benchmarks): a player who "
                                                   "floods is then read as fast as it sends.")};
};

// A value as it appears in an error line: quoted, and kept on one line.
QString quoted(QString value)
{
    // value is the function's own copy, so the caller's string keeps its control characters. A tab
    // or line break in the value shows as '?', one for one.
    for (QChar &c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// Sets the error line alone; action and exit code stay as a new ServerOptionsResult has them.
ServerOptionsResult failure(const QString &message)
{
    ServerOptionsResult result;
    result.error = Program + QStringLiteral(": ") + message;
    return result;
}

// For a text the user asked for: it goes into output rather than error, and the exit code is 0.
ServerOptionsResult shown(ServerOptionsResult::Action action, const QString &text)
{
    ServerOptionsResult result;
    result.action = action;
    result.exitCode = 0;
    result.output = text;
    return result;
}

QString helpText(const QCommandLineParser &parser)
{
    // Qt's usage line names the program by the path it was started with; ours is fixed.
    QString text = parser.helpText();
    // Everything before the first line break is replaced and the break itself stays, so the
    // description and the option list follow unchanged.
    const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
    text.replace(0, firstLineEnd, QStringLiteral("Usage: ") + Program + QStringLiteral(" [options]"));
    return text;
}

// Nullopt for anything that is not a port. The pattern allows at most five digits, so toUInt()
// cannot overflow; 65536 to 99999 pass the pattern and are turned away by the range check below.
// Leading zeros are accepted: "00080" gives 80. 0 is valid and means that the system picks the
// port.
std::optional<std::uint16_t> portNumber(const QString &value)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(value).hasMatch())
        return std::nullopt;
    const uint number = value.toUInt();
    if (number > 65535)
        return std::nullopt;
    return std::uint16_t(number);
}

}  // namespace

// The overload for a QString path: it converts the path and the reason around the call to the one
// that works on bytes. problem must not be null and is written on failure only. A read that
// succeeds without any bytes still gives a value, an empty string, so callers have to test the
// optional and not the text.
std::optional<std::string> readTextFile(const QString &path, QString *problem)
{
    std::string bytes;
    std::string reason;
    if (!readTextFile(plainPath(path), bytes, reason)) {
        *problem = plainText(reason);
        return std::nullopt;
    }
    return bytes;
}

// arguments begins with the program's name, as QCoreApplication::arguments() gives it; the parser
// skips that entry.
ServerOptionsResult parseServerOptions(const QStringList &arguments)
{
    const Options o;
    QCommandLineParser parser;
    // With this mode "-port 80" means the same as "--port 80"; Qt's default would read it as the
    // short options p, o, r and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Team server for a networked game: the players' relay and the operator's window."));
    parser.addOptions({o.help, o.version, o.headless, o.port, o.listen, o.dir, o.codePage, o.welcome, o.settings,
                       o.status, o.host, o.control, o.controlGroup, o.stateDir, o.maxPerAddress, o.noInputLimit});
    // parse() reports a mistake by returning false, where process() would print it and end the
    // program itself. Unknown options and missing values are caught here.
    if (!parser.parse(arguments))
        return failure(parser.errorText() + QStringLiteral(" (see --help)"));
    // No option takes a bare argument, so "quellmark-server 27030" is an error rather than a port
    // silently ignored.
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("unexpected argument ") + quoted(parser.positionalArguments().constFirst())
                       + QStringLiteral(" (see --help)"));
    // Asked before the values are checked: "--help --port x" still shows the help, while an
    // unknown option beside --help has already failed above. With both --help and --version, the
    // help wins.
    if (parser.isSet(o.help))
        return shown(ServerOptionsResult::Action::ShowHelp, helpText(parser));
    // QUELLMARK_VERSION has to be a string literal, since it is joined with its neighbours at
    // compile time.
    if (parser.isSet(o.version))
        return shown(ServerOptionsResult::Action::ShowVersion, Program + QStringLiteral(" " QUELLMARK_VERSION "\n"));

    // The default goes through the same lookup as a given name, so what follows has one path for
    // both.
    const QString pageName = parser.isSet(o.codePage) ? parser.value(o.codePage) : PlayersCodePage::defaultName();
    std::optional<PlayersCodePage> page = PlayersCodePage::named(pageName);
    if (!page)
        return failure(QStringLiteral("--codepage ") + quoted(pageName) + QStringLiteral(": unknown code page"));
    ServerOptions options(*page);
    options.headless = parser.isSet(o.headless);
    // The switch lifts the limit, hence the negation: the limit is on unless --no-input-limit is
    // given.
    options.inputLimit = !parser.isSet(o.noInputLimit);

    // For an option given more than once, value() returns the last one: "--port 1 --port 2" means
    // 2. This holds for the other options too.
    if (parser.isSet(o.port)) {
        const std::optional<std::uint16_t> port = portNumber(parser.value(o.port));
        if (!port)
            return failure(QStringLiteral("--port ") + quoted(parser.value(o.port))
                           + QStringLiteral(": not a port number from 0 to 65535"));
        options.port = *port;
    }
    if (parser.isSet(o.listen)) {
        const QByteArray address = parser.value(o.listen).toLatin1();
        if (!isIpAddress(address))
            return failure(QStringLiteral("--listen ") + quoted(parser.value(o.listen))
                           + QStringLiteral(": not an IPv4 or IPv6 address"));
        options.listenAddress = address.toStdString();
    }
    if (parser.isSet(o.dir)) {
        options.dumpDirectory = parser.value(o.dir);
        // An empty text means no problem. The path is stored before it is checked, which does no
        // harm: on failure options is dropped with the function.
        if (const QString problem = dumpDirectoryProblem(options.dumpDirectory); !problem.isEmpty())
            return failure(QStringLiteral("--dir ") + quoted(options.dumpDirectory) + QStringLiteral(": ") + problem);
    }
    if (parser.isSet(o.stateDir)) {
        options.stateDirectory = parser.value(o.stateDir);
        // The same check as for --dir, so a change to dumpDirectoryProblem() affects both options.
        if (const QString problem = dumpDirectoryProblem(options.stateDirectory); !problem.isEmpty())
            return failure(QStringLiteral("--state-dir ") + quoted(options.stateDirectory) + QStringLiteral(": ")
                           + problem);
    }
    if (parser.isSet(o.status)) {
        const std::optional<GameStatus> status = gameStatusNamed(parser.value(o.status).toStdString());
        if (!status)
            return failure(QStringLiteral("--status ") + quoted(parser.value(o.status))
                           + QStringLiteral(": not one of looking, waiting, running"));
        options.status = *status;
    }
    // Ties each file option to the two members it fills, so that both go through the same steps.
    // The pointers lead into o and options, which must stay in place until the loop is done.
    const struct
    {
        const QCommandLineOption *option;
        std::optional<std::string> *text;
        QString *file;
    } textFiles[] = {{&o.welcome, &options.welcome, &options.welcomeFile},
                     {&o.settings, &options.settings, &options.settingsFile}};
    // The binding copies the row, but its members are pointers, so the assignments below reach
    // options itself. An option that is not given leaves its text and file name as they were.
    for (auto [option, text, file] : textFiles) {
        if (!parser.isSet(*option))
            continue;
        QString problem;
        *file = parser.value(*option);
        *text = readTextFile(*file, &problem);
        // Tests whether there is a text at all, not whether it is empty: an empty text that was
        // read replaces the built-in one.
        if (!*text)
            return failure(QStringLiteral("--") + option->names().constFirst() + QLatin1Char(' ')
                           + quoted(parser.value(*option)) + QStringLiteral(": ") + problem);
    }
    // Without --host the value is empty, and so is the host. The text is kept as the bytes the
    // players get, so a character the page cannot hold is already substituted here.
    options.host = options.codePage.encode(parser.value(o.host));
    if (parser.isSet(o.control))
        options.controlPath = parser.value(o.control);
    // Must come after --control, whose path it looks at. An unset path stands for the default and
    // an empty one for no socket; both are refused here, so a group always goes with a path named
    // on the command line.
    if (parser.isSet(o.controlGroup)) {
        if (!options.controlPath || options.controlPath->isEmpty())
            return failure(QStringLiteral("--control-group needs --control PATH"));
        options.controlGroup = parser.value(o.controlGroup);
        // An empty name, as a script with an unset variable would pass, is an error rather than a
        // silent return to the server's own group.
        if (options.controlGroup.isEmpty())
            return failure(QStringLiteral("--control-group: a group name is needed"));
    }

    if (parser.isSet(o.maxPerAddress)) {
        // The pattern sets the range by itself: a first digit from 1 to 9 and at most five more,
        // so 1 to 999999. "0" and "007" are refused, and toULong() cannot overflow.
        static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,5}$"));
        if (!digits.match(parser.value(o.maxPerAddress)).hasMatch())
            return failure(QStringLiteral("--max-per-address ") + quoted(parser.value(o.maxPerAddress))
                           + QStringLiteral(": not a number from 1 to 999999"));
        options.maxPerAddress = parser.value(o.maxPerAddress).toULong();
    }

    // Reached when no check has failed; this is the one result here that carries options.
    ServerOptionsResult result;
    result.action = ServerOptionsResult::Action::Run;
    result.exitCode = 0;
    // options is moved from here on, and the pointers in textFiles lead into it, so neither may be
    // used below this line.
    result.options = std::move(options);
    return result;
}

// For a caller without a command line: the default code page, with the other members as the
// constructor leaves them. The optional is dereferenced without a test, so named() has to accept
// whatever defaultName() returns; keep that true when changing either.
ServerOptions ServerOptions::defaults()
{
    return ServerOptions(*PlayersCodePage::named(PlayersCodePage::defaultName()));
}

}  // namespace quellmark
