#pragma once

// Another user of the machine at the name where a user's launches meet (a name in the
// abstract namespace has no permissions: anyone may bind it first, or connect to it).
#include "tests/support/QuietFork.h"
#include "tests/support/UnprivilegedChild.h"
#include "platform/single/Protocol.h"

#include <QByteArray>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lovotest {

// The name's address in the abstract namespace.
inline socklen_t abstractAddress(const QByteArray &name, sockaddr_un *address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path + 1, name.constData(), size_t(name.size()));
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
}

// What another user does with the name.
enum class TheyDo {
    Bind, // bound, not listening
    Listen, // listening, never accepting
    FillBacklog, // listening with a backlog of 0 and one connection of its own in it
    Forge, // accepting, and telling every connection "taken" and an answer of its making
    Flood, // connecting to it again and again, sending a request of its making
    BindAndConnect, // bound, and connected to a listener of its own elsewhere: listed as neither
};

// Holds the name (or floods it) as does says, in a socket of this process; counts the
// connections of others that reached it once it lets the name go.
struct NameHeld {
    int fd = -1;
    int filler = -1;
    int elsewhere = -1;
    int error = 0;
    NameHeld(const QByteArray &name, TheyDo does)
    {
        sockaddr_un address;
        const socklen_t length = abstractAddress(name, &address);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0
            || (does != TheyDo::Bind && does != TheyDo::BindAndConnect && ::listen(fd, does == TheyDo::FillBacklog ? 0 : 8) != 0)) {
            error = errno;
            return;
        }
        if (does == TheyDo::BindAndConnect) {
            sockaddr_un other;
            const socklen_t otherLength = abstractAddress(name + "-elsewhere", &other);
            elsewhere = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::bind(elsewhere, reinterpret_cast<const sockaddr *>(&other), otherLength) != 0
                || ::listen(elsewhere, 8) != 0
                || ::connect(fd, reinterpret_cast<const sockaddr *>(&other), otherLength) != 0)
                error = errno;
        }
        if (does == TheyDo::FillBacklog) {
            filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(filler, reinterpret_cast<const sockaddr *>(&address), length) != 0)
                error = errno;
        }
    }
    // Connections of others still queued.
    int queued()
    {
        int count = 0;
        for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0; ++count)
            ::close(c);
        return count - (filler >= 0 ? 1 : 0);
    }
    ~NameHeld()
    {
        ::close(filler);
        ::close(fd);
        ::close(elsewhere);
    }
};

// A process of another user (nobody), forked alone, which does with the name what it is
// told until it is told to let it go; it then says how many connections of others reached it.
class AnotherUser {
public:
    AnotherUser(const QByteArray &name, TheyDo does)
    {
        // Made before the fork: the child allocates nothing.
        namespace single = platform::single;
        const QByteArray forged = single::encodeTaken() + single::encodeAnswer(single::Outcome::Opened, "xcb :66");
        const QByteArray request = single::encodeRequest({"/forged"});
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        m_pid = lovotest::forkAlone();
        if (m_pid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            if (!becomeNobody())
                ::_exit(2);
            int reached = 0;
            auto told = [&] {
                pollfd stop = {toChild[0], POLLIN, 0};
                return ::poll(&stop, 1, 0) != 0;
            };
            if (does == TheyDo::Flood) {
                sockaddr_un address;
                const socklen_t length = abstractAddress(name, &address);
                [[maybe_unused]] ssize_t w = ::write(fromChild[1], "r", 1);
                while (!told()) {
                    const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                    if (::connect(c, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
                        ++reached;
                        [[maybe_unused]] ssize_t s = ::send(c, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
                    }
                    ::close(c);
                }
            } else {
                NameHeld held(name, does);
                if (held.error != 0)
                    ::_exit(3);
                [[maybe_unused]] ssize_t w = ::write(fromChild[1], "r", 1);
                while (!told()) {
                    // Only a forger takes connections (poll leaves a negative descriptor alone).
                    pollfd ready = {does == TheyDo::Forge ? held.fd : -1, POLLIN, 0};
                    if (::poll(&ready, 1, 10) <= 0)
                        continue;
                    const int c = ::accept4(held.fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c < 0)
                        continue;
                    ++reached;
                    [[maybe_unused]] ssize_t s = ::send(c, forged.constData(), size_t(forged.size()), MSG_NOSIGNAL);
                    ::close(c);
                }
                if (does != TheyDo::Bind && does != TheyDo::Forge && does != TheyDo::BindAndConnect)
                    reached += held.queued();
            }
            [[maybe_unused]] ssize_t w = ::write(fromChild[1], &reached, sizeof reached);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_toChild = toChild[1];
        m_fromChild = fromChild[0];
        char ready = 0;
        m_holds = m_pid > 0 && ::read(m_fromChild, &ready, 1) == 1;
    }
    bool holds() const { return m_holds; }
    // Lets the name go (stops flooding): the connections of others that reached it.
    int letGo()
    {
        if (m_toChild < 0)
            return m_reached;
        ::close(m_toChild);
        m_toChild = -1;
        if (::read(m_fromChild, &m_reached, sizeof m_reached) != sizeof m_reached)
            m_reached = -1;
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return m_reached;
    }
    ~AnotherUser()
    {
        if (m_pid > 0)
            letGo();
        ::close(m_fromChild);
    }
    AnotherUser(const AnotherUser &) = delete;
    AnotherUser &operator=(const AnotherUser &) = delete;

private:
    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    int m_reached = 0;
    bool m_holds = false;
};

} // namespace lovotest
