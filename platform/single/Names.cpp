#include "platform/single/Names.h"

#include "platform/single/Protocol.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::single {

namespace {

std::atomic<bool> s_ownersUnknown = false;

// A stream socket bound to a name in the abstract namespace, as the kernel's socket
// diagnostics tell any user of the machine without a connection to it.
struct NameHolder {
    QByteArray name;
    uid_t owner = 0;
    bool listening = false;
    bool connected = false; // bound, then connected elsewhere, or a connection accepted at the name
};

// The name's address; false when it is empty or too long.
bool abstractAddress(const QByteArray &name, sockaddr_un *address, socklen_t *length)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) + 1 > sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path + 1, name.constData(), size_t(name.size()));
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return true;
}

bool isNameOrSecond(const QByteArray &bound, const QByteArray &name)
{
    return bound.startsWith(name) && (bound.size() == name.size() || bound.at(name.size()) == '.');
}

// One socket's record in a dump: its name, when it is abstract and name's or a second name.
void readRecord(const nlmsghdr *message, const QByteArray &name, std::vector<NameHolder> *holders, bool *ownersKnown)
{
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return;
    const auto *record = static_cast<const unix_diag_msg *>(NLMSG_DATA(message));
    if (record->udiag_type != SOCK_STREAM)
        return; // names are per type: only a stream socket's is ours to meet at
    if (record->udiag_ino == 0)
        return; // a connection in a listener's queue: no owner of its own until accepted
    NameHolder holder;
    bool named = false;
    bool owned = false;
    int left = int(message->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
    for (auto *attribute = reinterpret_cast<const rtattr *>(record + 1); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        const auto *data = static_cast<const char *>(RTA_DATA(attribute));
        const int length = int(RTA_PAYLOAD(attribute));
        if (attribute->rta_type == UNIX_DIAG_NAME && length > 1 && data[0] == '\0') {
            holder.name = QByteArray(data + 1, length - 1);
            named = isNameOrSecond(holder.name, name);
        } else if (attribute->rta_type == UNIX_DIAG_UID && length >= int(sizeof(uint32_t))) {
            uint32_t uid = 0;
            std::memcpy(&uid, data, sizeof uid);
            holder.owner = uid_t(uid);
            owned = true;
        }
    }
    if (!named)
        return;
    // A kernel before the owners were told (5.3) leaves them out.
    if (!owned)
        *ownersKnown = false;
    holder.listening = record->udiag_state == TCP_LISTEN;
    holder.connected = record->udiag_state == TCP_ESTABLISHED;
    holders->push_back(holder);
}

// The holders of name and of its second names (name, '.', anything); nothing when the
// kernel does not tell their owners.
std::optional<std::vector<NameHolder>> holdersOf(const QByteArray &name)
{
    if (s_ownersUnknown)
        return std::nullopt;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask = {};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.header.nlmsg_seq = 1;
    ask.request.sdiag_family = AF_UNIX;
    // Listening, bound alone, or connected: bound and then connected elsewhere, or accepted.
    ask.request.udiag_states = (1u << TCP_LISTEN) | (1u << TCP_CLOSE) | (1u << TCP_ESTABLISHED);
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
    ask.request.udiag_cookie[0] = ask.request.udiag_cookie[1] = ~0u;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) != sizeof ask) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<NameHolder> holders;
    bool ownersKnown = true;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        int left = int(n);
        for (auto *message = reinterpret_cast<const nlmsghdr *>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_ERROR) {
                ::close(fd);
                return std::nullopt; // no socket diagnostics for local sockets here
            }
            if (message->nlmsg_type == NLMSG_DONE) {
                ::close(fd);
                if (!ownersKnown)
                    return std::nullopt;
                return holders;
            }
            readRecord(message, name, &holders, &ownersKnown);
        }
    }
}

} // namespace

void setOwnersUnknownForTesting(bool unknown)
{
    s_ownersUnknown = unknown;
}

int listenAtName(const QByteArray &name)
{
    sockaddr_un address;
    socklen_t length = 0;
    if (!abstractAddress(name, &address, &length)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(fd, 64) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

namespace {

// A connection to the name's holder; answers as atAbstractName.
AtName connectToName(const QByteArray &name, bool ownerKnown, int *fd)
{
    sockaddr_un address;
    socklen_t length = 0;
    if (!abstractAddress(name, &address, &length))
        return AtName::Unusable;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return errno == EMFILE || errno == ENFILE ? AtName::Busy : AtName::Unusable;
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        const int error = errno;
        ::close(socket);
        if (error == EAGAIN || error == ECONNREFUSED)
            return !ownerKnown ? AtName::Unsure : error == EAGAIN ? AtName::Busy : AtName::Refused;
        return AtName::Unusable;
    }
    // Another user's process may have taken the name since its owner was learned.
    const std::optional<uid_t> peer = peerUserId(socket);
    if (!peer || *peer != ownUid()) {
        ::close(socket);
        return AtName::Foreign;
    }
    *fd = socket;
    return AtName::Reached;
}

} // namespace

AtName atAbstractName(const QByteArray &name, int *fd)
{
    const int bound = listenAtName(name);
    if (bound >= 0) {
        *fd = bound;
        return AtName::Bound;
    }
    if (errno == EMFILE || errno == ENFILE)
        return AtName::Busy;
    if (errno != EADDRINUSE)
        return AtName::Unusable;
    const std::optional<std::vector<NameHolder>> holders = holdersOf(name);
    if (!holders)
        return connectToName(name, false, fd);
    // A listening or bound-alone socket at the name decides; only without one does a connected
    // one, by its owner (bound there and connected elsewhere, or accepted there).
    for (const bool connected : {false, true})
        for (const NameHolder &holder : *holders)
            if (holder.name == name && holder.connected == connected)
                return holder.owner != ownUid() ? AtName::Foreign : connectToName(name, true, fd);
    return AtName::Unsure; // let go meanwhile: it may be had now
}

int listenAtSecondName(const QByteArray &name)
{
    for (int tries = 0; tries < 4; ++tries) {
        const quint64 random = QRandomGenerator::system()->generate64();
        const int fd = listenAtName(name + '.' + QByteArray::number(random, 16).rightJustified(16, '0'));
        if (fd >= 0 || errno != EADDRINUSE)
            return fd;
    }
    return -1;
}

namespace {

// The second names of name bound now, from the kernel's list of local sockets, which tells no
// owner: whom each reaches is learned from the connection, before anything is sent.
std::vector<NameHolder> secondNamesListed(const QByteArray &name)
{
    std::vector<NameHolder> listed;
    QFile file(QStringLiteral("/proc/net/unix"));
    if (!file.open(QIODevice::ReadOnly))
        return listed;
    const QByteArray prefix = '@' + name + '.';
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype at = line.indexOf(prefix);
        if (at < 0)
            continue;
        const QByteArray bound = line.mid(at + 1).trimmed();
        // Names are unique, but a connection accepted at a name is listed under it too.
        if (std::none_of(listed.begin(), listed.end(), [&](const NameHolder &h) { return h.name == bound; }))
            listed.push_back({bound, ownUid(), true});
    }
    return listed;
}

} // namespace

AtName atSecondName(const QByteArray &name, int *fd)
{
    std::optional<std::vector<NameHolder>> holders = holdersOf(name);
    const bool ownersKnown = holders.has_value();
    if (!holders)
        holders = secondNamesListed(name);
    AtName found = AtName::Unusable;
    for (const NameHolder &holder : *holders) {
        if (holder.name == name || !holder.listening || holder.owner != ownUid())
            continue;
        const AtName at = connectToName(holder.name, ownersKnown, fd);
        if (at == AtName::Reached)
            return at;
        if (at == AtName::Busy)
            found = at;
    }
    return found;
}

} // namespace platform::single
