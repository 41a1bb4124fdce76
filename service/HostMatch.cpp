#include <service/HostMatch.h>

#include <QHostAddress>
#include <QUrl>

#include <openssl/x509v3.h>

#include <algorithm>

namespace {

// The common name is not consulted even when no subject alternative name is present:
// browsers stopped reading it, and a certificate that names its host only there is
// refused by them.
constexpr unsigned int hostFlags = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT;

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

bool isIssuedForHost(X509 *certificate, const QString &host)
{
    if (!certificate || host.isEmpty())
        return false;
    const QHostAddress address(host);
    if (!address.isNull()) {
        if (!address.scopeId().isEmpty())
            return false;
        return X509_check_ip_asc(certificate, address.toString().toLatin1().constData(), 0) == 1;
    }
    QByteArray name = isAscii(host) ? host.toLatin1() : QUrl::toAce(host);
    // "example.test." is the same host as "example.test", absolute.
    if (name.endsWith('.'))
        name.chop(1);
    // An empty name is one that has no ASCII form. A leading dot would ask X509_check_host
    // for any subdomain of the rest; it refuses embedded NULs itself.
    return !name.isEmpty() && !name.startsWith('.')
        && X509_check_host(certificate, name.constData(), size_t(name.size()), hostFlags, nullptr) == 1;
}
