// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlListener.h"
#include "ControlSocketFile.h"

class QSocketNotifier;

namespace quellmark {

// Unix: the control socket, a Unix domain socket at a path (ControlSocketFile), its clients told
// apart by the credentials the system gives for each connection.
class SocketControlListener : public ControlListener
{
    Q_OBJECT
public:
    SocketControlListener();
    ~SocketControlListener() override;

    ControlPlace placeFor(const ServerOptions &options, bool headless) const override;
    bool open(const ControlPlace &place) override;
    QString configurationProblem(const ControlPlace &place) const override
    {
        return ControlSocketFile::configurationProblem(place);
    }
    bool failedByConfiguration() const override { return file_.failedByConfiguration(); }
    void close() override;
    bool isOpen() const override { return file_.isOpen(); }
    QString path() const override { return file_.path(); }
    QString error() const override { return file_.error(); }
    QString access() const override;
    Client accept() override;
    std::string whoMayOperate() const override;
    QString refusalReason() const override;

private:
    ControlSocketFile file_;
    QSocketNotifier *acceptNotifier_ = nullptr;
};

}  // namespace quellmark
