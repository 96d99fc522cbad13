// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace quellmark {

class StateFileWriter;

// One file of the state directory as the server keeps it: each write or removal is handed to a
// thread of its own (StateFileWriter), so that the disk never holds the players, and each write
// is atomic (AtomicFile.h). How the writes go is told on the owner's thread, once at each turn:
// failed() when a write fails after one that worked, writtenAgain() when one works after a
// failure.
class StateFile : public QObject
{
    Q_OBJECT
public:
    explicit StateFile(const QString &path, QObject *parent = nullptr);
    // Writes what still waits.
    ~StateFile() override;

    QString path() const { return path_; }
    void write(std::string bytes);
    void remove();

signals:
    void failed(const QString &error);
    void writtenAgain();

private:
    void reported(bool done, const QString &error);

    QString path_;
    bool failing_ = false;  // the last write failed, and failed() told so
    std::unique_ptr<StateFileWriter> writer_;
};

}  // namespace quellmark
