/*
 * Turns store errors into log text: the details joined in the map's key order, and driver errors
 * kept to one line with the store file and any SQLite code.
 */
#include <store/StoreError.h>

#include <QSqlError>
#include <QStringList>

QString StoreError::userInfoDescription() const
{
    QStringList entries;
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        entries << it.key() + u" = "_qs + it.value().toString();
    // An empty map gives {}.
    return u'{' + entries.join(u"; "_qs) + u'}';
}

StoreError StoreError::fromSqlError(const QSqlError &error, const QString &storeFile)
{
    QVariantMap userInfo { { u"storeFile"_qs, storeFile } };
    if (!error.nativeErrorCode().isEmpty())
        userInfo.insert(u"sqliteErrorCode"_qs, error.nativeErrorCode());
    return { error.text().simplified(), userInfo };
}
