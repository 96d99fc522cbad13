// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Readiness.h"

namespace quellmark {

// Portable: a read and a write notifier per socket, kept with the socket's watch, each
// activation a pass of its own. Qt's dispatcher then polls every socket on every turn, which
// costs at a thousand players but works on every system Qt runs on.
class NotifierReadiness : public Readiness
{
    Q_OBJECT
public:
    NotifierReadiness(PassHandler onPass, QObject *parent);
    ~NotifierReadiness() override;

    void add(SocketWatch &watch) override;
    void remove(SocketWatch &watch) override;
    void setReading(SocketWatch &watch, bool on) override;
    void setWriting(SocketWatch &watch, bool on) override;

private:
    struct Notifiers;
    void ready(SocketWatch &watch, bool readable);

    PassHandler onPass_;
};

}  // namespace quellmark
