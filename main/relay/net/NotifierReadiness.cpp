// SPDX-License-Identifier: GPL-3.0-or-later
#include "NotifierReadiness.h"

#include <QSocketNotifier>

namespace quellmark {

NotifierReadiness::NotifierReadiness(PassHandler onPass, QObject *parent)
    : Readiness(parent)
    , onPass_(std::move(onPass))
{ }

NotifierReadiness::~NotifierReadiness()
{
    for (auto &entry : watches_) {
        delete entry.second.read;
        delete entry.second.write;
    }
}

void NotifierReadiness::add(int descriptor, void *token)
{
    Watch &watch = watches_[descriptor];
    watch.token = token;
    watch.read = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(watch.read, &QSocketNotifier::activated, this, [this, descriptor] { ready(descriptor, true); });
}

void NotifierReadiness::remove(int descriptor)
{
    const auto it = watches_.find(descriptor);
    if (it == watches_.end())
        return;
    // The notifier may be the sender of the signal being handled right now.
    for (QSocketNotifier *notifier : {it->second.read, it->second.write}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    watches_.erase(it);
}

void NotifierReadiness::setReading(int descriptor, bool on)
{
    const auto it = watches_.find(descriptor);
    if (it != watches_.end())
        it->second.read->setEnabled(on);
}

void NotifierReadiness::setWriting(int descriptor, bool on)
{
    const auto it = watches_.find(descriptor);
    if (it == watches_.end())
        return;
    Watch &watch = it->second;
    if (!watch.write) {
        if (!on)
            return;
        watch.write = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
        connect(watch.write, &QSocketNotifier::activated, this, [this, descriptor] { ready(descriptor, false); });
    }
    watch.write->setEnabled(on);
}

void NotifierReadiness::ready(int descriptor, bool readable)
{
    const auto it = watches_.find(descriptor);
    if (it == watches_.end())
        return;
    const Event event{it->second.token, readable, !readable};
    onPass_(&event, 1);
}

}  // namespace quellmark
