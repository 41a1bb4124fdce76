// Feeds arbitrary text to the service date conversion: it must accept only the one form
// and never give an invalid instant.
#include <core/OrphanFunctions.h>

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

namespace {

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const auto previousHandler = qInstallMessageHandler(dropMessages);
    (void)previousHandler;
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral(R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2}))")));

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto instant = stringToDate(text);
    if (instant && (!instant->isValid() || !form.match(text).hasMatch()))
        __builtin_trap();
    return 0;
}
