/*
 * Returns a one-entry map whose version comes from the KESTRAVE_SHORT_VERSION build definition.
 */
#include <platform/Bundle.h>

QVariantMap mainBundleInfoDictionary()
{
    return { { shortVersionStringKey, QStringLiteral(KESTRAVE_SHORT_VERSION) } };
}
