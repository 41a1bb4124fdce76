/*
 * Builds the escape sequences behind TerminalStyle and escapes outside text for display. Whether
 * to colour is decided once per stream. Each styling method returns the text unchanged when colour
 * is off, and otherwise wraps it in a 24-bit SGR sequence closed by a full reset.
 * escapedForTerminal does not depend on any style and always escapes.
 */
#include <app/TerminalStyle.h>

#include <core/VisibleText.h>

#include <QtGlobal>

#include <unistd.h>

namespace {

QString rgbParameters(const Rgba &colour)
{
    // Channels are fractions clamped to 0..1 and scaled to 0..255: 0.5 gives qRound(127.5) = 128,
    // and 1.2 is clamped to 255.
    const auto channel = [](double value) { return QString::number(qRound(qBound(0.0, value, 1.0) * 255)); };
    return channel(colour.red) + u';' + channel(colour.green) + u';' + channel(colour.blue);
}

const QString reset = u"\x1b[0m"_qs;

} // namespace

TerminalStyle TerminalStyle::forStream(std::FILE *stream)
{
    // isatty gives 1 only for a terminal. A set NO_COLOR turns colour off even when its value is
    // empty.
    return TerminalStyle(isatty(fileno(stream)) == 1 && !qEnvironmentVariableIsSet("NO_COLOR"));
}

QString TerminalStyle::coloured(const QString &text, const Rgba &colour) const
{
    if (!m_colour)
        return text;
    return u"\x1b[38;2;"_qs + rgbParameters(colour) + u'm' + text + reset;
}

QString TerminalStyle::badge(const QString &text, const Rgba &background) const
{
    if (!m_colour)
        return text;
    // 97 selects a bright white foreground. The padding spaces sit inside the background, so the
    // badge's colour extends one cell past each side of the text.
    return u"\x1b[97;48;2;"_qs + rgbParameters(background) + u'm' + u' ' + text + u' ' + reset;
}

QString TerminalStyle::bold(const QString &text) const
{
    if (!m_colour)
        return text;
    return u"\x1b[1m"_qs + text + reset;
}

QString escapedForTerminal(const QString &text)
{
    QString escaped;
    // Reserving the input's size is a lower bound, since escapes only lengthen the result.
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\r')
            escaped += u"\\r"_qs;
        else if (code == u'\n')
            escaped += u"\\n"_qs;
        else if (code == u'\t')
            escaped += u"\\t"_qs;
        else if (code < 0x20 || code == 0x7f)
            escaped += u"\\x"_qs + QString::number(code, 16).rightJustified(2, u'0');
        else if ((code >= 0x80 && code < 0xa0) // C1 controls: 0x9b starts a sequence as ESC [ does
            || isLayoutControl(c))
            escaped += u"\\u"_qs + QString::number(code, 16).rightJustified(4, u'0');
        else
            escaped += c;
    }
    return escaped;
}
