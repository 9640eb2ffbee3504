/*
 * Builds and reads the messages that pass between a later launch and the running program over a
 * local socket. Every message is a ten-byte header followed by a body: a request carries absolute
 * paths, and a reply is either an empty "taken" (version 2 on) or an answer with an outcome and a
 * display name. Parsing works on whatever bytes have arrived so far. firstMessage does the header
 * checks that parseRequest (through bodyOf) and parseReply share, so a bad prefix is refused
 * before the rest arrives. The file also reads peer credentials through SO_PEERCRED, a process's
 * state from /proc and the display name, and it keeps the test override of ownUid.
 */
#include "platform/single/Protocol.h"

#include <QFile>
#include <QGuiApplication>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <sys/socket.h>

namespace platform::single {

namespace {

constexpr char Magic[4] = {'L', 'O', 'V', 'O'};

constexpr char RequestKind = 'O';

constexpr char AnswerKind = 'A';

constexpr char TakenKind = 'T';

// Empty unless setOwnUidForTesting filled it; while empty, ownUid falls back to the effective user
// id.
std::optional<uid_t> s_ownUidForTesting;

} // namespace

uid_t ownUid()
{
    return s_ownUidForTesting.value_or(::geteuid());
}

namespace {

void appendUint32(QByteArray &out, quint32 value)
{
    char bytes[4];
    // Most significant byte first: a length of 10 is written as 00 00 00 0A.
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 uint32At(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

QByteArray message(char kind, quint8 version, const QByteArray &body)
{
    QByteArray out;
    out.reserve(HeaderBytes + body.size());
    out.append(Magic, 4);
    out.append(char(version));
    out.append(kind);
    appendUint32(out, quint32(body.size()));
    out.append(body);
    return out;
}

// The first message of bytes: its kind and version, and its body once it has all come.
// A header that is not one (another magic, a version this program does not speak) is
// refused as soon as its first bytes differ, a body over maxBody as soon as its length
// has come. Bytes after the message are left to the caller (*length: the message's size).
Parse firstMessage(const QByteArray &bytes, quint32 maxBody, char *kind, quint8 *version, QByteArray *body,
                   qsizetype *length)
{
    // Compares only as many magic bytes as have arrived: "LO" stays Incomplete, while "LX" is
    // Malformed at once; an empty buffer compares zero bytes and so is Incomplete.
    if (std::memcmp(bytes.constData(), Magic, size_t(std::min<qsizetype>(bytes.size(), 4))) != 0)
        return Parse::Malformed;
    // The version byte is judged as soon as it arrives: 0, or anything above ProtocolVersion (3),
    // is refused.
    if (bytes.size() > 4 && (quint8(bytes.at(4)) < 1 || quint8(bytes.at(4)) > ProtocolVersion))
        return Parse::Malformed;
    if (bytes.size() < HeaderBytes)
        return Parse::Incomplete;
    // The length sits at bytes 6 to 9 and is widened to 64 bits, so HeaderBytes + size cannot wrap
    // even for 0xFFFFFFFF, which maxBody rejects first anyway.
    const quint64 size = uint32At(bytes, 6);
    if (size > maxBody)
        return Parse::Malformed;
    // A body length of 5, for example, needs 15 bytes in all before the message is Complete.
    if (quint64(bytes.size()) < HeaderBytes + size)
        return Parse::Incomplete;
    *version = quint8(bytes.at(4));
    *kind = bytes.at(5);
    *body = bytes.mid(HeaderBytes, qsizetype(size));
    *length = HeaderBytes + qsizetype(size);
    return Parse::Complete;
}

// The body of a whole message of this kind, and nothing after it.
Parse bodyOf(const QByteArray &bytes, char kind, quint32 maxBody, QByteArray *body, quint8 *version)
{
    // The kind is checked before firstMessage, so a wrong kind is refused without waiting for the
    // body.
    if (bytes.size() > 5 && bytes.at(5) != kind)
        return Parse::Malformed;
    char read = 0;
    qsizetype length = 0;
    const Parse parse = firstMessage(bytes, maxBody, &read, version, body, &length);
    // A request must be all that was sent: bytes trailing the message make it Malformed.
    if (parse == Parse::Complete && length != bytes.size())
        return Parse::Malformed;
    return parse;
}

} // namespace

QByteArray encodeRequest(const QStringList &absolutePaths, quint8 version)
{
    // An empty result means failure; the version must lie between 1 and ProtocolVersion.
    if (quint64(absolutePaths.size()) > MaxPaths || version < 1 || version > ProtocolVersion)
        return {};
    QByteArray body;
    appendUint32(body, quint32(absolutePaths.size()));
    for (const QString &path : absolutePaths) {
        const QByteArray bytes = QFile::encodeName(path);
        // Keeps the same rules parseRequest applies (absolute, no NUL, at most MaxPathBytes), so
        // anything encoded here parses there.
        if (!bytes.startsWith('/') || quint64(bytes.size()) > MaxPathBytes || bytes.contains('\0'))
            return {};
        appendUint32(body, quint32(bytes.size()));
        body.append(bytes);
        // Checked after each path, so the body stops growing at the bound the reader would refuse.
        if (quint64(body.size()) > MaxRequestBodyBytes)
            return {};
    }
    return message(RequestKind, version, body);
}

QByteArray encodeAnswer(Outcome outcome, const QString &display, quint8 version)
{
    QByteArray name = display.toUtf8();
    // Cut so that the answer's body stays within MaxAnswerBodyBytes, the bound parseReply accepts.
    if (quint64(name.size()) > MaxDisplayBytes)
        name.truncate(MaxDisplayBytes);
    QByteArray body;
    body.append(char(outcome));
    appendUint32(body, quint32(name.size()));
    body.append(name);
    return message(AnswerKind, version, body);
}

QByteArray encodeTaken(quint8 version)
{
    // "Taken" exists only from version 2, so the version is clamped: 1 is sent as 2, and 5 as 3.
    return message(TakenKind, std::clamp<quint8>(version, 2, ProtocolVersion), {});
}

Parse parseRequest(const QByteArray &bytes, QStringList *paths, quint8 *version)
{
    QByteArray body;
    quint8 readVersion = 0;
    const Parse parse = bodyOf(bytes, RequestKind, MaxRequestBodyBytes, &body, &readVersion);
    if (parse != Parse::Complete)
        return parse;
    if (body.size() < 4)
        return Parse::Malformed;
    const quint32 count = uint32At(body, 0);
    // Checked before reserve, so a forged count cannot make the list reserve a huge size.
    if (count > MaxPaths)
        return Parse::Malformed;
    QStringList read;
    read.reserve(count);
    qsizetype at = 4;
    for (quint32 i = 0; i < count; ++i) {
        if (body.size() - at < 4)
            return Parse::Malformed;
        const quint32 length = uint32At(body, at);
        at += 4;
        // Both sides are compared as 64-bit values; a zero length is refused, since a path must at
        // least start with '/'.
        if (length == 0 || length > MaxPathBytes || quint64(body.size() - at) < length)
            return Parse::Malformed;
        const QByteArray path = body.mid(at, length);
        at += length;
        if (!path.startsWith('/') || path.contains('\0'))
            return Parse::Malformed;
        read << QFile::decodeName(path);
    }
    // Bytes left over after the last path mean the count did not match the body.
    if (at != body.size())
        return Parse::Malformed;
    *paths = read;
    if (version)
        *version = readVersion;
    return Parse::Complete;
}

namespace {

// The largest answer body: one outcome byte, four length bytes and the longest display allowed.
constexpr quint32 MaxAnswerBodyBytes = 1 + 4 + MaxDisplayBytes;

// An answer's body: the outcome, then the display's length and its bytes.
bool readAnswerBody(const QByteArray &body, Outcome *outcome, QString *display)
{
    // The outcome byte must be at most Refused (3), and the length field must equal the rest of
    // the body: for a 9-byte body, it must say 4.
    if (body.size() < 5 || quint8(body.at(0)) > quint8(Outcome::Refused) || uint32At(body, 1) != quint64(body.size() - 5))
        return false;
    *outcome = Outcome(quint8(body.at(0)));
    *display = QString::fromUtf8(body.mid(5));
    return true;
}

} // namespace

Parse parseReply(const QByteArray &bytes, Reply *reply, qsizetype *length)
{
    // An answer is accepted at any version, but "taken" only with a header version of 2 or more.
    if (bytes.size() > 5 && bytes.at(5) != AnswerKind && !(bytes.at(5) == TakenKind && quint8(bytes.at(4)) >= 2))
        return Parse::Malformed;
    char kind = 0;
    quint8 version = 0;
    QByteArray body;
    const Parse parse = firstMessage(bytes, MaxAnswerBodyBytes, &kind, &version, &body, length);
    if (parse != Parse::Complete)
        return parse;
    Reply read;
    read.version = version;
    read.taken = kind == TakenKind;
    // A "taken" must have an empty body; anything else must parse as an answer.
    if (read.taken ? !body.isEmpty() : !readAnswerBody(body, &read.outcome, &read.display))
        return Parse::Malformed;
    *reply = read;
    return Parse::Complete;
}

namespace {

std::optional<ucred> peerCredentials(int socket)
{
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    // The returned length must match the struct, so a partly filled one is never used.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return credentials;
}

} // namespace

std::optional<uid_t> peerUserId(int socket)
{
    const std::optional<ucred> credentials = peerCredentials(socket);
    return credentials ? std::optional<uid_t>(credentials->uid) : std::nullopt;
}

std::optional<pid_t> peerProcessId(int socket)
{
    const std::optional<ucred> credentials = peerCredentials(socket);
    // A process id that is not above zero gives no value.
    return credentials && credentials->pid > 0 ? std::optional<pid_t>(credentials->pid) : std::nullopt;
}

bool isStopped(pid_t process)
{
    // "PID (NAME) STATE ...": the name may hold anything, even ") ", so the state follows the last ')'.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    // There must be a space and a state character after the last ')': close + 2 has to fall inside
    // the line.
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    // 'T' means stopped by a signal; 't' means stopped under tracing.
    return state == 'T' || state == 't';
}

QString displayName()
{
    const QString platform = QGuiApplication::platformName();
    QString name;
    // "xcb" is paired with DISPLAY, and any "wayland..." platform with WAYLAND_DISPLAY; other
    // platforms, or an empty variable, give the platform name alone.
    if (platform == QLatin1String("xcb"))
        name = qEnvironmentVariable("DISPLAY");
    else if (platform.startsWith(QLatin1String("wayland")))
        name = qEnvironmentVariable("WAYLAND_DISPLAY");
    return name.isEmpty() ? platform : platform + QLatin1Char(' ') + name;
}

void setOwnUidForTesting(std::optional<uid_t> uid)
{
    // Passing std::nullopt makes ownUid return the effective user id again.
    s_ownUidForTesting = uid;
}

} // namespace platform::single
