// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlPlace.h"

#include <QDir>

#include "ControlProtocol.h"

namespace quellmark {

ControlPlace controlPlace(const ServerOptions &options, bool headless, const QString &runtimeDirectory)
{
    ControlPlace place;
    if (options.controlPath) {
        place.path = *options.controlPath;
        place.group = options.controlGroup;
        place.required = !place.path.isEmpty();
        return place;
    }
    // A relative XDG_RUNTIME_DIR is invalid by the XDG rules; the socket would land wherever the
    // server happens to run.
    if (headless && !runtimeDirectory.isEmpty() && QDir::isAbsolutePath(runtimeDirectory)) {
        place.path = QDir(runtimeDirectory)
                         .filePath(QString::fromLatin1(control::RuntimeSubPath.data(),
                                                       qsizetype(control::RuntimeSubPath.size())));
        place.personal = true;
    }
    return place;
}

}  // namespace quellmark
