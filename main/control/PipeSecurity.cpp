// SPDX-License-Identifier: GPL-3.0-or-later
#include "PipeSecurity.h"

#include <sddl.h>

#include <memory>

#include "SystemWords.h"

namespace quellmark {

namespace {

// Builds the security attributes a control pipe is created with, and tells who is at the other end
// of a connected one. The constructor reads the process's user SID and makes an access list from
// it and the Administrators' SID; a step that fails leaves error_ set, so isValid() has to be
// checked before attributes() is used. identify() then holds a client's token against the same two
// SIDs. The descriptor points into the object's own vectors, which must not change while it is in
// use.
struct HandleCloser
{
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user SID of a token.
std::vector<unsigned char> userOf(HANDLE token)
{
    DWORD length = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<unsigned char> information(length);
    if (length == 0 || !::GetTokenInformation(token, TokenUser, information.data(), length, &length))
        return {};
    // Sid points into information, which is gone once this returns, so the bytes are copied out.
    // An empty result means failure.
    const PSID sid = reinterpret_cast<TOKEN_USER *>(information.data())->User.Sid;
    const DWORD size = ::GetLengthSid(sid);
    std::vector<unsigned char> copy(size);
    ::CopySid(size, copy.data(), sid);
    return copy;
}

// "DOMAIN\name", or the SID's text when the account has no name.
QString accountName(PSID sid)
{
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
        const QString account = QString::fromWCharArray(name, int(nameLength));
        return domainLength > 0 ? QString::fromWCharArray(domain, int(domainLength)) + QLatin1Char('\\') + account
                                : account;
    }
    wchar_t *text = nullptr;
    QString shown = QStringLiteral("an unnamed account");
    if (::ConvertSidToStringSidW(sid, &text)) {
        shown = QString::fromWCharArray(text);
        ::LocalFree(text);
    }
    return shown;
}

}  // namespace

PipeSecurity::PipeSecurity()
{
    HANDLE process = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &process)) {
        error_ = QStringLiteral("cannot read this process's user: ") + systemError(::GetLastError());
        return;
    }
    const Handle processToken(process);
    user_ = userOf(process);
    DWORD size = SECURITY_MAX_SID_SIZE;
    // Room for the largest SID; CreateWellKnownSid sets size to the bytes it used, and the vector
    // is cut to that below.
    administrators_.resize(size);
    if (user_.empty() || !::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_.data(), &size)) {
        error_ = QStringLiteral("cannot tell this process's user: ") + systemError(::GetLastError());
        return;
    }
    administrators_.resize(size);

    const PSID admitted[2] = {user_.data(), administrators_.data()};
    // An entry's structure already holds the first DWORD of its SID, hence the subtraction. With a
    // 28-byte user SID and the 16-byte Administrators SID this gives 8 + (12 - 4 + 28) + (12 - 4 +
    // 16) = 68 bytes.
    DWORD aclSize = sizeof(ACL);
    for (const PSID sid : admitted)
        aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
    acl_.resize(aclSize);
    auto *acl = reinterpret_cast<ACL *>(acl_.data());
    bool built = ::InitializeAcl(acl, aclSize, ACL_REVISION);
    for (const PSID sid : admitted)
        built = built && ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid);
    // The server's user owns the pipe, whoever else may have made its objects.
    built = built && ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)
        && ::SetSecurityDescriptorOwner(&descriptor_, user_.data(), FALSE)
        && ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
    if (!built) {
        error_ = QStringLiteral("cannot build the pipe's access list: ") + systemError(::GetLastError());
        return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

QString PipeSecurity::admitted() const
{
    return accountName(PSID(user_.data())) + QStringLiteral(" and ")
        + accountName(PSID(const_cast<unsigned char *>(administrators_.data())));
}

ControlPeer PipeSecurity::identify(HANDLE pipe) const
{
    ControlPeer peer;
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(pipe, &pid))
        return peer;
    // The client's own token, as it opened the pipe: the thread takes it on for a moment, only
    // to read it (the client allows no more than identification).
    if (!::ImpersonateNamedPipeClient(pipe))
        return peer;
    HANDLE thread = nullptr;
    // TRUE has the access check made as the process: the thread is acting as the client here, and
    // an identification-level token could not open it.
    const bool opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &thread);
    ::RevertToSelf();
    if (!opened)
        return peer;
    const Handle token(thread);
    std::vector<unsigned char> user = userOf(thread);
    if (user.empty())
        return peer;
    // A check that fails counts as not being a member, which leaves only the match with user_ to
    // grant anything.
    BOOL administrator = FALSE;
    if (!::CheckTokenMembership(thread, PSID(const_cast<unsigned char *>(administrators_.data())), &administrator))
        administrator = FALSE;
    // Set only once the user has been read: the earlier returns hand back the peer as it was
    // constructed, with no rights added.
    peer.known = true;
    peer.user = QStringLiteral("user ") + accountName(PSID(user.data()));
    peer.account = peer.user;
    peer.identity = QStringLiteral("%1, pid %2").arg(peer.user).arg(pid);
    peer.privileged = ::EqualSid(PSID(user.data()), PSID(const_cast<unsigned char *>(user_.data()))) || administrator;
    peer.mayOperate = peer.privileged;
    return peer;
}

QString systemError(DWORD number)
{
    // A number without words still shows, as "error 5" for 5.
    const QString words = QString::fromStdString(systemWords(number));
    return words.isEmpty() ? QStringLiteral("error %1").arg(number) : QStringLiteral("%1 (%2)").arg(words).arg(number);
}

}  // namespace quellmark
