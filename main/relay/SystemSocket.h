#pragma once

#include <QString>

// The few calls that go to the operating system directly rather than through Qt.
namespace quellmark {

struct ListenResult
{
    int descriptor = -1;  // the listening socket, or -1
    QString error;        // why it failed, in the words the operator is shown
};

// Opens a TCP socket listening on every local IPv4 address at port, with the system's largest
// backlog. On failure the message names the call that failed and the system's error.
ListenResult openListeningSocket(quint16 port);

// Closes a descriptor that openListeningSocket returned and nobody took over.
void closeDescriptor(int descriptor);

// Raises the soft limit on open descriptors to the hard limit, as servers do, so that a large
// team does not run the process out of descriptors.
void raiseDescriptorLimit();

}  // namespace quellmark
