// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace quellmark {

// Without a display the window could not open. A platform named in QT_QPA_PLATFORM (offscreen,
// say) asks for the window all the same.
bool displayAvailable()
{
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    return false;
}

int execWindowProgram(char *const argv[])
{
    // QUELLMARK_WINDOW_PROGRAM is the program's place relative to this one's folder; the build
    // puts both where the installation does.
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                         + QStringLiteral(QUELLMARK_WINDOW_PROGRAM));
    const QByteArray file = QFile::encodeName(path);
    // Where the window program hands over when it cannot open its display (WindowMain.cpp).
    qputenv("QUELLMARK_SERVER_PROGRAM", QFile::encodeName(QCoreApplication::applicationFilePath()));
    std::fflush(stdout);
    std::fflush(stderr);
    // argv[0] as the user gave it: the window system names the window's class after it, and
    // ps shows the command that was typed.
    ::execv(file.constData(), argv);
    std::fprintf(stderr, "quellmark-server: cannot start the window program %s: %s (--headless runs without it)\n",
                 file.constData(), std::strerror(errno));
    return 1;
}

}  // namespace quellmark
