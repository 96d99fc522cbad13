// SPDX-License-Identifier: GPL-3.0-or-later
// Where the players' socket comes from: the one systemd hands over (socket activation), taken
// only when it is this process's and is a listening TCP socket; and one the server opens on an
// address the machine does not have yet.
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "SystemSocket.h"

using namespace quellmark;

namespace {

// What lies at descriptor 3 when the variables are set.
enum class AtThree { ListeningTcp, ConnectedTcp, Udp, Pipe, Nothing };

int listeningTcp()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int made(AtThree what)
{
    switch (what) {
    case AtThree::ListeningTcp:
        return listeningTcp();
    case AtThree::ConnectedTcp:
        return ::socket(AF_INET, SOCK_STREAM, 0);
    case AtThree::Udp:
        return ::socket(AF_INET, SOCK_DGRAM, 0);
    case AtThree::Pipe: {
        int ends[2];
        if (::pipe(ends) != 0)
            return -1;
        ::close(ends[1]);
        return ends[0];
    }
    case AtThree::Nothing:
        break;
    }
    return -1;
}

}  // namespace

class TestListeningSocket : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void handedOver_data();
    void handedOver();
    void addressNotYetUp_data();
    void addressNotYetUp();

private:
    int saved_ = -1;  // what the test process had at descriptor 3
};

void TestListeningSocket::init()
{
    saved_ = ::fcntl(3, F_DUPFD_CLOEXEC, 10);
}

void TestListeningSocket::cleanup()
{
    if (saved_ >= 0) {
        ::dup2(saved_, 3);
        ::close(saved_);
    } else {
        ::close(3);
    }
    saved_ = -1;
    for (const char *name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"})
        ::unsetenv(name);
}

void TestListeningSocket::handedOver_data()
{
    QTest::addColumn<int>("atThree");
    QTest::addColumn<QByteArray>("pid");  // "self": this process's
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("error");  // empty: none

    QTest::newRow("a listening TCP socket, ours")
        << int(AtThree::ListeningTcp) << QByteArray("self") << QByteArray("1") << true << QString();
    QTest::newRow("nothing handed over") << int(AtThree::ListeningTcp) << QByteArray() << QByteArray() << false
                                         << QString();
    QTest::newRow("handed to another process")
        << int(AtThree::ListeningTcp) << QByteArray("1") << QByteArray("1") << false << QString();
    QTest::newRow("a pid that is no number")
        << int(AtThree::ListeningTcp) << QByteArray("12x") << QByteArray("1") << false << QString();
    QTest::newRow("no descriptor counted")
        << int(AtThree::ListeningTcp) << QByteArray("self") << QByteArray("0") << false << QString();
    QTest::newRow("two sockets") << int(AtThree::ListeningTcp) << QByteArray("self") << QByteArray("2") << false
                                 << "systemd handed over 2 sockets; the server listens on one";
    QTest::newRow("a TCP socket that does not listen")
        << int(AtThree::ConnectedTcp) << QByteArray("self") << QByteArray("1") << false << "not a listening TCP socket";
    QTest::newRow("a UDP socket") << int(AtThree::Udp) << QByteArray("self") << QByteArray("1") << false
                                  << "not a listening TCP socket";
    QTest::newRow("a pipe") << int(AtThree::Pipe) << QByteArray("self") << QByteArray("1") << false
                            << "not a listening TCP socket";
    QTest::newRow("nothing open there") << int(AtThree::Nothing) << QByteArray("self") << QByteArray("1") << false
                                        << "the socket 3 that systemd handed over is not open";
}

void TestListeningSocket::handedOver()
{
    QFETCH(int, atThree);
    QFETCH(QByteArray, pid);
    QFETCH(QByteArray, count);
    QFETCH(bool, taken);
    QFETCH(QString, error);
    const int fd = made(AtThree(atThree));
    if (fd >= 0) {
        QVERIFY(::dup2(fd, 3) == 3);
        ::close(fd);
    } else {
        ::close(3);
    }
    // A second descriptor for "two sockets" must be open too, else the count is wrong first; one
    // of the test's own there is left as it is.
    const bool madeFour = count == "2" && ::fcntl(4, F_GETFD) < 0;
    if (madeFour)
        QVERIFY(::dup2(3, 4) == 4);
    if (!pid.isEmpty())
        qputenv("LISTEN_PID", pid == "self" ? QByteArray::number(qint64(::getpid())) : pid);
    if (!count.isEmpty())
        qputenv("LISTEN_FDS", count);
    qputenv("LISTEN_FDNAMES", "quellmark-server.socket");

    const ListenResult result = takeInheritedListeningSocket();
    if (madeFour)
        ::close(4);
    QCOMPARE(result.descriptor != NoSocket, taken);
    QVERIFY2(error.isEmpty() ? result.error.isEmpty() : result.error.contains(error), qPrintable(result.error));
    if (taken) {
        QCOMPARE(result.descriptor, 3);
        QVERIFY(::fcntl(3, F_GETFL) & O_NONBLOCK);
        QVERIFY(::fcntl(3, F_GETFD) & FD_CLOEXEC);
        QVERIFY(localPortOf(3) != 0);
    }
    // Whatever came of it, nothing started later takes the variables as its own.
    for (const char *name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"})
        QVERIFY2(!qEnvironmentVariableIsSet(name), name);
}

void TestListeningSocket::addressNotYetUp_data()
{
    QTest::addColumn<QString>("address");
    // Documentation addresses, on no interface of this machine: nothing is ever sent there.
    QTest::newRow("IPv4") << "192.0.2.77";
    QTest::newRow("IPv6") << "2001:db8::77";
}

void TestListeningSocket::addressNotYetUp()
{
    QFETCH(QString, address);
    if (address.contains(QLatin1Char(':'))) {
        const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
        if (probe < 0)
            QSKIP("this machine has no IPv6");
        ::close(probe);
    }
    const ListenResult result = openListeningSocket(0, address.toStdString());
    QVERIFY2(result.descriptor != NoSocket, qPrintable(result.error));
    QVERIFY(localPortOf(result.descriptor) != 0);
    closeDescriptor(result.descriptor);
}

QTEST_GUILESS_MAIN(TestListeningSocket)
#include "tst_listeningsocket.moc"
