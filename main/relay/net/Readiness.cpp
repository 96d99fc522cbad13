// SPDX-License-Identifier: GPL-3.0-or-later
#include "Readiness.h"

#include "NotifierReadiness.h"
#ifdef QUELLMARK_HAVE_EPOLL
#include "EpollReadiness.h"
#endif

namespace quellmark {

Readiness::Kind Readiness::defaultKind()
{
    // QUELLMARK_READINESS overrides the build's choice, so that one build can run its tests on
    // both paths.
    const QByteArray asked = qgetenv("QUELLMARK_READINESS");
    if (asked == "notifier")
        return Kind::Notifier;
#ifdef QUELLMARK_HAVE_EPOLL
    if (asked == "epoll")
        return Kind::Epoll;
#endif
#if defined(QUELLMARK_HAVE_EPOLL) && !defined(QUELLMARK_PORTABLE_READINESS)
    return Kind::Epoll;
#else
    return Kind::Notifier;
#endif
}

std::unique_ptr<Readiness> Readiness::create(Kind kind, PassHandler onPass)
{
#ifdef QUELLMARK_HAVE_EPOLL
    if (kind == Kind::Epoll)
        return std::make_unique<EpollReadiness>(std::move(onPass), nullptr);
#else
    Q_UNUSED(kind);
#endif
    return std::make_unique<NotifierReadiness>(std::move(onPass), nullptr);
}

}  // namespace quellmark
