// SPDX-License-Identifier: GPL-3.0-or-later
#include "NotifierReadiness.h"

#include <QSocketNotifier>

namespace quellmark {

// What a watch holds for this back-end.
struct NotifierReadiness::Notifiers
{
    QSocketNotifier *read = nullptr;
    // Stays null until setWriting() first switches writing on.
    QSocketNotifier *write = nullptr;
};

// Notifiers are made per socket in add() and setWriting(), so only the handler needs storing here.
NotifierReadiness::NotifierReadiness(PassHandler onPass, QObject *parent)
    : Readiness(parent)
    , onPass_(std::move(onPass))
{ }

// Notifiers still watched are children of this object and go with it.
NotifierReadiness::~NotifierReadiness() = default;

void NotifierReadiness::add(SocketWatch &watch)
{
    auto *notifiers = new Notifiers;
    // A notifier made with a descriptor starts enabled, which matches reading = true below.
    notifiers->read = new QSocketNotifier(watch.descriptor, QSocketNotifier::Read, this);
    // The lambda holds the watch by reference, so the watch must stay at its address until
    // remove() has disabled the notifier.
    connect(notifiers->read, &QSocketNotifier::activated, this, [this, &watch] { ready(watch, true); });
    watch.backEnd = notifiers;
    watch.reading = true;
    watch.writing = false;
}

void NotifierReadiness::remove(SocketWatch &watch)
{
    auto *notifiers = static_cast<Notifiers *>(watch.backEnd);
    // A watch that was never added, or was removed already, is left alone.
    if (!notifiers)
        return;
    // The notifier may be the sender of the signal being handled right now.
    for (QSocketNotifier *notifier : {notifiers->read, notifiers->write}) {
        if (notifier) {
            // deleteLater() takes effect only once control is back in the event loop; disabling
            // first stops further activations until then.
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    delete notifiers;
    watch.backEnd = nullptr;
    watch.reading = false;
    watch.writing = false;
}

void NotifierReadiness::setReading(SocketWatch &watch, bool on)
{
    auto *notifiers = static_cast<Notifiers *>(watch.backEnd);
    // The null check makes this harmless after remove(); the comparison skips a switch that
    // changes nothing.
    if (!notifiers || watch.reading == on)
        return;
    watch.reading = on;
    notifiers->read->setEnabled(on);
}

void NotifierReadiness::setWriting(SocketWatch &watch, bool on)
{
    auto *notifiers = static_cast<Notifiers *>(watch.backEnd);
    if (!notifiers || watch.writing == on)
        return;
    watch.writing = on;
    // Made on first use, so a socket whose output never has to wait costs one notifier; later
    // calls only switch it on and off.
    if (!notifiers->write) {
        notifiers->write = new QSocketNotifier(watch.descriptor, QSocketNotifier::Write, this);
        connect(notifiers->write, &QSocketNotifier::activated, this, [this, &watch] { ready(watch, false); });
    }
    notifiers->write->setEnabled(on);
}

void NotifierReadiness::ready(SocketWatch &watch, bool readable)
{
    // The event lives on this stack frame, so the handler must not keep the pointer. Exactly one
    // of readable and writable is set, as each notifier reports one direction.
    const Event event{&watch, readable, !readable};
    onPass_(&event, 1);
}

}  // namespace quellmark
