/*
 * Turns the chain a host sent into the reason a browser would refuse it. The checks run in order:
 * how many certificates were sent, verification against the trust store, the chain policy on the
 * path that was built, then the stapled OCSP response. The first one that fails gives the answer.
 */
#include <service/TrustVerdict.h>

#include <service/ChainPolicy.h>
#include <service/StapledOcsp.h>

#include <memory>

namespace {

struct BorrowedStackDeleter
{
    // Frees only the stack. The certificates belong to `sent.certificates`, which the duplicate
    // shares with it.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};

} // namespace

QString untrustedReason(
    const TrustRules &rules, const SentChain &sent, const QByteArray &staple, const QDateTime &now)
{
    if (sk_X509_num(sent.certificates) <= 0)
        return u"the host sent no certificate"_qs;
    if (sent.count > maximumSentCertificates)
        return u"the host sent %1 certificates, more than the %2 a chain may hold"_qs.arg(sent.count)
            .arg(maximumSentCertificates);
    X509 *leaf = sk_X509_value(sent.certificates, 0);
    const std::unique_ptr<STACK_OF(X509), BorrowedStackDeleter> rest(sk_X509_dup(sent.certificates));
    // Drops the leaf, so `rest` holds only the other certificates the host sent, for verify to
    // build a path from.
    sk_X509_shift(rest.get());
    const ChainVerification verification
        = rules.store.verify(leaf, rest.get(), now, rules.maximumIntermediates);
    if (!verification.fault.isEmpty())
        return verification.fault;
    STACK_OF(X509) *path = verification.path.get();
    if (const auto problem = chainPolicyProblem(path, rules.publicSuffixes))
        return *problem;
    // The leaf's issuer is the second element of the built path. A path of just the leaf has no
    // issuer to give the staple reader.
    X509 *issuer = sk_X509_num(path) > 1 ? sk_X509_value(path, 1) : nullptr;
    const StapleFinding finding = readStaple(staple, leaf, issuer, rules.store.openSslStore());
    return revocationProblem(leaf, finding).value_or(QString());
}
