// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateFile.h"

#include "StateFileWriter.h"
#include "SystemChecks.h"

namespace quellmark {

// Hands writes and removals to a StateFileWriter and brings each outcome back to this object's
// thread. The writer calls back on its own thread, so the call is queued and reported() touches
// failing_ and emits signals only on the owner's side.
StateFile::StateFile(const QString &path, QObject *parent)
    : QObject(parent)
    , path_(path)
{
    writer_ = std::make_unique<StateFileWriter>(plainPath(path_), [this](bool done, const std::string &error) {
        const QString why = plainText(error);
        QMetaObject::invokeMethod(
            this, [this, done, why] { reported(done, why); }, Qt::QueuedConnection);
    });
}

StateFile::~StateFile() = default;

void StateFile::write(std::string bytes)
{
    writer_->write(std::move(bytes));
}

void StateFile::remove()
{
    writer_->remove();
}

void StateFile::reported(bool done, const QString &error)
{
    // Fail, fail, done, done gives failed() once and then writtenAgain() once; a removal counts
    // like a write.
    if (!done && !failing_)
        emit failed(error);
    else if (done && failing_)
        emit writtenAgain();
    failing_ = !done;
}

}  // namespace quellmark
