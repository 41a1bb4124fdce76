/*
 * Reads a command's input, a named file or standard input for "-", into text, and refuses it with
 * a one-line message naming the input (through inputName) when it cannot be opened or read, when
 * it is larger than maximumInputBytes, or when it is not valid UTF-8.
 */
#include <app/InputText.h>

#include <QFile>
#include <QStringDecoder>

QString inputName(const QString &path)
{
    return path == u"-" ? u"standard input"_qs : path;
}

std::optional<QString> readInputText(const QString &path, QString &text)
{
    QFile file;
    const bool opened = path == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                     : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        return u"cannot read %1: %2"_qs.arg(inputName(path), file.errorString());
    // A pipe gives its data in pieces: read until its end, or until past the limit.
    QByteArray bytes;
    for (;;) {
        // Asks for no more than one byte past the limit in all, because reaching maximumInputBytes
        // + 1 bytes already proves the input too large. With 10 bytes read, it asks for
        // maximumInputBytes - 9 more.
        const QByteArray piece = file.read(maximumInputBytes + 1 - bytes.size());
        if (file.error() != QFileDevice::NoError)
            return u"cannot read %1: %2"_qs.arg(inputName(path), file.errorString());
        if (piece.isEmpty() || bytes.size() + piece.size() > maximumInputBytes) {
            bytes += piece;
            break;
        }
        bytes += piece;
    }
    if (bytes.size() > maximumInputBytes)
        return u"cannot read %1: it is larger than %2 MiB"_qs.arg(inputName(path))
            .arg(maximumInputBytes / (1024 * 1024));
    QStringDecoder decoder(QStringDecoder::Utf8);
    text = decoder.decode(bytes);
    if (decoder.hasError())
        return u"cannot read %1: it is not UTF-8 text"_qs.arg(inputName(path));
    return std::nullopt;
}
