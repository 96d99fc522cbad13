/*
 * Finds the window program relative to this executable's folder and replaces the process image
 * with it, handing on the caller's arguments. Control reaches the error path only when execv
 * fails.
 */
#include "WindowProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace quellmark {

int execWindowProgram(char *const argv[])
{
    // QUELLMARK_WINDOW_PROGRAM is the program's place relative to this one's folder; the build
    // puts both where the installation does.
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                         + QStringLiteral(QUELLMARK_WINDOW_PROGRAM));
    const QByteArray file = QFile::encodeName(path);
    // The resolved path takes the place of the caller's argv[0]. The vector only borrows its
    // pointers, so file must live until execv.
    std::vector<char *> arguments{const_cast<char *>(file.constData())};
    for (char *const *argument = argv + 1; *argument; ++argument)
        arguments.push_back(*argument);
    arguments.push_back(nullptr);
    // A successful execv discards unwritten stdio buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(file.constData(), arguments.data());
    std::fprintf(stderr, "quellmark-server: cannot start the window program %s: %s (--headless runs without it)\n",
                 file.constData(), std::strerror(errno));
    return 1;
}

}  // namespace quellmark
