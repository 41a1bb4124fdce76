/*
 * Checks whether a certificate issued by the test CA counts as issued for a given host name or
 * address. Each data row describes its certificate as a CertificateSpec. The test function issues
 * that certificate through m_pki, takes its native X509 handle and compares isIssuedForHost with
 * the expected flag. The rows cover exact and case-blind names, one-label wildcards, IP entries
 * compared as addresses, a common name that never counts, and international names matched in their
 * ASCII form.
 */
#include <service/HostMatch.h>
#include <tests/support/TestMain.h>
#include <tests/support/TestPki.h>

namespace {

// Builds one row's certificate shape. An empty list leaves that kind of alternative name out, so
// named(cn, {}, {}) gives a certificate whose only name is its common name.
CertificateSpec named(const QString &commonName, const QStringList &dnsNames, const QStringList &ipAddresses)
{
    CertificateSpec shape;
    shape.commonName = commonName;
    shape.dnsNames = dnsNames;
    shape.ipAddresses = ipAddresses;
    return shape;
}

// Gives isIssuedForHost the OpenSSL certificate behind the Qt one. The pointer belongs to the
// identity's certificate, so it is used within the same full expression that issues it.
X509 *x509Of(const TestIdentity &identity)
{
    return static_cast<X509 *>(identity.certificate.handle());
}

} // namespace

// Registers CertificateSpec with Qt's meta-type system, so a QTest data column can hold it.
Q_DECLARE_METATYPE(CertificateSpec)

class TestHostMatch : public QObject
{
    Q_OBJECT

private:
    // A single test CA issues every row's certificate and lives as long as the test object.
    TestPki m_pki;

private Q_SLOTS:
    void matchesHostsAsBrowsersDo_data()
    {
        QTest::addColumn<CertificateSpec>("certificate");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("issued");

        // Every DNS and IP row gets this common name, which no host in the table asks for, so a
        // match can only come from the alternative names.
        const QString cn = u"unrelated.test"_qs;
        const QStringList none;
        const auto dns = [&](const QStringList &names) { return named(cn, names, {}); };
        const auto ips = [&](const QStringList &addresses) { return named(cn, {}, addresses); };
        const CertificateSpec wildcard = dns({ u"*.example.test"_qs });

        // Exact names.
        QTest::addRow("exact") << dns({ u"www.example.test"_qs }) << u"www.example.test"_qs << true;
        QTest::addRow("case") << dns({ u"WWW.Example.Test"_qs }) << u"www.example.test"_qs << true;
        QTest::addRow("host in capitals")
            << dns({ u"www.example.test"_qs }) << u"WWW.EXAMPLE.TEST"_qs << true;
        QTest::addRow("absolute host name")
            << dns({ u"www.example.test"_qs }) << u"www.example.test."_qs << true;
        // Edge of trailing-dot handling: taking the dot off "." leaves nothing that may match.
        QTest::addRow("only a dot") << dns({ u"www.example.test"_qs }) << u"."_qs << false;
        QTest::addRow("second name") << dns({ u"a.test"_qs, u"b.test"_qs }) << u"b.test"_qs << true;
        QTest::addRow("other name") << dns({ u"other.test"_qs }) << u"www.example.test"_qs << false;
        QTest::addRow("parent of name") << dns({ u"www.example.test"_qs }) << u"example.test"_qs << false;
        QTest::addRow("child of name") << dns({ u"example.test"_qs }) << u"www.example.test"_qs << false;
        QTest::addRow("suffix of name") << dns({ u"example.test"_qs }) << u"myexample.test"_qs << false;
        QTest::addRow("empty host") << dns({ u"example.test"_qs }) << QString() << false;
        // The literal keeps its embedded NUL, so a comparison that stopped at the NUL would see
        // example.test; the row expects no match.
        QTest::addRow("NUL in host") << dns({ u"example.test"_qs }) << u"example.test\0.evil"_qs << false;

        // Wildcards: one whole leftmost label, never the bare domain, never partial.
        QTest::addRow("wildcard one label") << wildcard << u"api.example.test"_qs << true;
        // A wildcard stands for exactly one label, so a.b.example.test is not covered.
        QTest::addRow("wildcard not two labels") << wildcard << u"a.b.example.test"_qs << false;
        QTest::addRow("wildcard not the bare domain") << wildcard << u"example.test"_qs << false;
        QTest::addRow("wildcard not a suffix trick") << wildcard << u"apiexample.test"_qs << false;
        // The host's first label is empty, and * must not stand for an empty label.
        QTest::addRow("wildcard not an empty label") << wildcard << u".example.test"_qs << false;
        QTest::addRow("leading dot is no subdomain pattern")
            << dns({ u"www.example.test"_qs }) << u".example.test"_qs << false;
        // *.test would cover every name under a top-level label, and the row expects it to match
        // nothing.
        QTest::addRow("wildcard under a TLD") << dns({ u"*.test"_qs }) << u"example.test"_qs << false;
        QTest::addRow("wildcard not leftmost")
            << dns({ u"www.*.test"_qs }) << u"www.example.test"_qs << false;
        QTest::addRow("partial wildcard, prefix")
            << dns({ u"api*.example.test"_qs }) << u"api1.example.test"_qs << false;
        QTest::addRow("partial wildcard, suffix")
            << dns({ u"*api.example.test"_qs }) << u"myapi.example.test"_qs << false;
        // Names are tried in turn: the wildcard does not cover the bare domain, but the exact
        // entry beside it does.
        QTest::addRow("wildcard and exact name")
            << dns({ u"*.example.test"_qs, u"example.test"_qs }) << u"example.test"_qs << true;

        // IP addresses: only IP entries, byte for byte.
        QTest::addRow("IPv4 address") << ips({ u"127.0.0.1"_qs }) << u"127.0.0.1"_qs << true;
        QTest::addRow("other IPv4") << ips({ u"127.0.0.2"_qs }) << u"127.0.0.1"_qs << false;
        QTest::addRow("IPv6 address") << ips({ u"::1"_qs }) << u"::1"_qs << true;
        QTest::addRow("IPv6 address, long form")
            << ips({ u"2001:db8::1"_qs }) << u"2001:DB8:0:0::1"_qs << true;
        QTest::addRow("other IPv6") << ips({ u"2001:db8::1"_qs }) << u"2001:db8::2"_qs << false;
        // The IPv4-mapped IPv6 form is a different address from the 4-byte entry, so it does not
        // match.
        QTest::addRow("IPv4 entry, mapped host")
            << ips({ u"127.0.0.1"_qs }) << u"::ffff:127.0.0.1"_qs << false;
        // An address written as a DNS entry never matches an address host; only IP entries do.
        QTest::addRow("address as DNS name") << dns({ u"127.0.0.1"_qs }) << u"127.0.0.1"_qs << false;
        QTest::addRow("wildcard never for addresses") << dns({ u"*.0.0.1"_qs }) << u"127.0.0.1"_qs << false;
        QTest::addRow("IP entry never for names") << ips({ u"127.0.0.1"_qs }) << u"localhost"_qs << false;
        // The scope suffix makes the host unequal to the unscoped entry.
        QTest::addRow("zone-scoped address") << ips({ u"fe80::1"_qs }) << u"fe80::1%1"_qs << false;

        // The common name never counts.
        QTest::addRow("CN, no SANs") << named(u"www.example.test"_qs, none, none) << u"www.example.test"_qs
                                     << false;
        QTest::addRow("CN, other DNS SAN")
            << named(u"www.example.test"_qs, { u"other.test"_qs }, none) << u"www.example.test"_qs << false;
        QTest::addRow("CN, only an IP SAN")
            << named(u"www.example.test"_qs, none, { u"127.0.0.1"_qs }) << u"www.example.test"_qs << false;
        QTest::addRow("CN address, no SANs")
            << named(u"127.0.0.1"_qs, none, none) << u"127.0.0.1"_qs << false;

        // International names are matched in their ASCII form, which certificates carry.
        const CertificateSpec idn = dns({ u"xn--bcher-kva.example"_qs });
        // The U-label rows expect a Unicode host, in either case, to match the xn-- entry.
        QTest::addRow("IDN, A-label host") << idn << u"xn--bcher-kva.example"_qs << true;
        QTest::addRow("IDN, U-label host") << idn << u"bücher.example"_qs << true;
        QTest::addRow("IDN, U-label host in capitals") << idn << u"BÜCHER.example"_qs << true;
        // Dropping the accent gives another name, which must not match.
        QTest::addRow("IDN, other U-label") << idn << u"bucher.example"_qs << false;
        QTest::addRow("IDN under a wildcard") << wildcard << u"bücher.example.test"_qs << true;
        // xn--* is a partial wildcard and is refused, even though the host's A-label begins with
        // xn--.
        QTest::addRow("IDN, partial wildcard")
            << dns({ u"xn--*.example.test"_qs }) << u"bücher.example.test"_qs << false;
    }

    void matchesHostsAsBrowsersDo()
    {
        QFETCH(CertificateSpec, certificate);
        QFETCH(QString, host);
        QFETCH(bool, issued);
        QCOMPARE(isIssuedForHost(x509Of(m_pki.issue(certificate)), host), issued);
    }

    // A null certificate matches no host.
    void noCertificateIsIssuedForAnyHost() { QVERIFY(!isIssuedForHost(nullptr, u"localhost"_qs)); }
};

KESTRAVE_TEST_MAIN(TestHostMatch)
#include "tst_hostmatch.moc"
