/*
 * Tests public suffix lookups, both on a small rule text and on the system's installed list, and
 * the test of whether a DNS name lies within a name constraint's subtree.
 */
#include <service/ChainPolicy.h>
#include <service/PublicSuffixList.h>
#include <tests/support/TestMain.h>

// The pure parts of the browsers' rules: the public suffix list's own rules, and which DNS
// names a name constraint's subtree holds. Each rule on real chains goes through the service
// in tst_trustverdicts.
class TestChainPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsThePublicSuffixRules_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("publicSuffix");
        QTest::addRow("listed") << QByteArray("co.uk") << true;
        QTest::addRow("registered below a listed one") << QByteArray("example.co.uk") << false;
        // A top-level label counts as a public suffix even when no rule lists it.
        QTest::addRow("top-level, listed or not") << QByteArray("zz") << true;
        QTest::addRow("under a wildcard rule") << QByteArray("anything.ck") << true;
        QTest::addRow("an exception to the wildcard") << QByteArray("www.ck") << false;
        // The wildcard covers one label only, so a name two labels below "ck" is not a suffix.
        QTest::addRow("two labels below the wildcard") << QByteArray("a.b.ck") << false;
        // The UTF-8 rule in the text below is matched by this xn-- form, so names are compared in
        // their ASCII form.
        QTest::addRow("IDN rule in its ASCII form") << QByteArray("xn--55qx5d.cn") << true;
        // Only the first word of a rule line counts, and comment lines between rules are skipped.
        QTest::addRow("a rule after a comment line") << QByteArray("github.io") << true;
    }

    void readsThePublicSuffixRules()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, publicSuffix);
        // The rule text holds comment lines, a wildcard with its exception, one rule written in
        // UTF-8, and a rule followed by other words on its line.
        const PublicSuffixList list = PublicSuffixList::fromText("// ===BEGIN ICANN DOMAINS===\n"
                                                                 "uk\nco.uk\n*.ck\n!www.ck\n"
                                                                 "\xe5\x85\xac\xe5\x8f\xb8.cn\n"
                                                                 "// private\ngithub.io  trailing words\n");
        QCOMPARE(list.isPublicSuffix(name), publicSuffix);
    }

    void readsDebiansList()
    {
        // Reads the installed list file. The size check tells a missing or empty file apart from a
        // real list.
        const PublicSuffixList list = PublicSuffixList::fromFile();
        QVERIFY2(list.size() > 5000, "the publicsuffix package is missing");
        QVERIFY(list.isPublicSuffix("co.uk"));
        QVERIFY(!list.isPublicSuffix("example.com"));
    }

    void knowsWhatASubtreeHolds_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("constraint");
        QTest::addColumn<bool>("within");
        QTest::addRow("the name itself") << QByteArray("example.com") << QByteArray("example.com") << true;
        QTest::addRow("a subdomain") << QByteArray("www.example.com") << QByteArray("example.com") << true;
        // Matching goes by whole labels: sharing only the last characters is not enough.
        QTest::addRow("a longer label") << QByteArray("badexample.com") << QByteArray("example.com") << false;
        QTest::addRow("a parent") << QByteArray("com") << QByteArray("example.com") << false;
        QTest::addRow("leading dot: a subdomain")
            << QByteArray("a.example.com") << QByteArray(".example.com") << true;
        // A leading dot admits subdomains only, not the name itself.
        QTest::addRow("leading dot: not the name")
            << QByteArray("example.com") << QByteArray(".example.com") << false;
        // An empty constraint holds every name.
        QTest::addRow("empty constraint") << QByteArray("example.com") << QByteArray() << true;
    }

    void knowsWhatASubtreeHolds()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, constraint);
        QFETCH(bool, within);
        QCOMPARE(dnsNameWithin(name, constraint), within);
    }
};

KESTRAVE_TEST_MAIN(TestChainPolicy)
#include "tst_chainpolicy.moc"
