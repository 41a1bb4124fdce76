/*
 * Decodes a host's stapled OCSP response and decides whether it vouches for the leaf. To count, it
 * must parse, report success, be signed for the issuer, name the leaf and be current. Anything
 * short of that yields StapleStatus::None with no error, so a bad staple looks the same as a
 * missing one. requiresStaple reads the leaf's TLS feature extension, and revocationProblem
 * combines the two into the text of a problem, or nothing.
 */
#include <service/StapledOcsp.h>

#include <service/CertificateReport.h>

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct ResponseDeleter
{
    void operator()(OCSP_RESPONSE *response) const { OCSP_RESPONSE_free(response); }
};
struct BasicDeleter
{
    void operator()(OCSP_BASICRESP *basic) const { OCSP_BASICRESP_free(basic); }
};
struct CertIdDeleter
{
    void operator()(OCSP_CERTID *id) const { OCSP_CERTID_free(id); }
};
// Frees only the stack and not the certificate in it, since the issuer belongs to the caller.
struct BorrowedStackDeleter
{
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
struct FeatureDeleter
{
    void operator()(TLS_FEATURE *features) const { TLS_FEATURE_free(features); }
};

// The staple may be this old past its nextUpdate, or this far ahead of the clock.
constexpr long clockSkewSeconds = 300;
// The TLS extension number of status_request, as the TLS feature extension names it.
constexpr long statusRequestFeature = 5;

QString reasonText(int reason)
{
    // reason stays negative when the response names none, as readStaple's start value of -1 shows.
    return reason < 0 ? u"no reason given"_qs : QString::fromLatin1(OCSP_crl_reason_str(reason));
}

} // namespace

StapleFinding readStaple(const QByteArray &staple, X509 *leaf, X509 *issuer, X509_STORE *store)
{
    if (staple.isEmpty() || !leaf || !issuer)
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(staple.constData());
    const std::unique_ptr<OCSP_RESPONSE, ResponseDeleter> response(
        d2i_OCSP_RESPONSE(nullptr, &bytes, long(staple.size())));
    if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        return {};
    const std::unique_ptr<OCSP_BASICRESP, BasicDeleter> basic(OCSP_response_get1_basic(response.get()));
    if (!basic)
        return {};
    // The issuer signs for itself; a delegated responder must chain to the store through it.
    const std::unique_ptr<STACK_OF(X509), BorrowedStackDeleter> issuerOnly(sk_X509_new_null());
    sk_X509_push(issuerOnly.get(), issuer);
    // OCSP_TRUSTOTHER trusts the certificates in issuerOnly as signers, so a response signed by
    // the issuer verifies directly, while a delegated responder's certificate must still verify
    // against store.
    const bool signedForIssuer = OCSP_basic_verify(basic.get(), issuerOnly.get(), store, OCSP_TRUSTOTHER) > 0;
    // Empties OpenSSL's error queue, so a failed verification leaves no error behind for later
    // calls to pick up.
    ERR_clear_error();
    if (!signedForIssuer)
        return {};
    const std::unique_ptr<OCSP_CERTID, CertIdDeleter> id(OCSP_cert_to_id(nullptr, leaf, issuer));
    int status = V_OCSP_CERTSTATUS_UNKNOWN;
    int reason = -1;
    ASN1_GENERALIZEDTIME *revokedAt = nullptr;
    ASN1_GENERALIZEDTIME *thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME *nextUpdate = nullptr;
    // OCSP_check_validity allows 300 s of skew and, with -1, sets no limit on the response's age.
    // For example, a staple whose nextUpdate passed 200 s ago still counts, and one that passed
    // 400 s ago does not.
    if (!id
        || !OCSP_resp_find_status(
            basic.get(), id.get(), &status, &reason, &revokedAt, &thisUpdate, &nextUpdate)
        || !OCSP_check_validity(thisUpdate, nextUpdate, clockSkewSeconds, -1)) {
        ERR_clear_error();
        return {};
    }
    if (status == V_OCSP_CERTSTATUS_GOOD)
        return { StapleStatus::Good, {} };
    if (status == V_OCSP_CERTSTATUS_REVOKED)
        return { StapleStatus::Revoked,
            u"revoked on %1 (%2)"_qs.arg(reasonDateText(asn1DateTime(revokedAt)), reasonText(reason)) };
    // A certificate status of unknown counts the same as no staple.
    return {};
}

bool requiresStaple(X509 *leaf)
{
    const std::unique_ptr<TLS_FEATURE, FeatureDeleter> features(
        static_cast<TLS_FEATURE *>(X509_get_ext_d2i(leaf, NID_tlsfeature, nullptr, nullptr)));
    // sk_ASN1_INTEGER_num returns -1 for a null stack, so a leaf without the extension goes
    // through the loop zero times.
    for (int at = 0; at < sk_ASN1_INTEGER_num(features.get()); ++at) {
        if (ASN1_INTEGER_get(sk_ASN1_INTEGER_value(features.get(), at)) == statusRequestFeature)
            return true;
    }
    return false;
}

std::optional<QString> revocationProblem(X509 *leaf, const StapleFinding &finding)
{
    if (finding.status == StapleStatus::Revoked)
        return u"the certificate was "_qs + finding.revocation;
    // A good staple raises nothing, and so does a missing one on a leaf that does not demand a
    // staple.
    if (finding.status == StapleStatus::None && requiresStaple(leaf))
        return u"the certificate demands a stapled OCSP response and the host sent none"_qs;
    return std::nullopt;
}
