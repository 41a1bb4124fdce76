#pragma once

#include <core/CheckVerdict.h>

#include <QString>

#include <cstdio>

// Colours text for a terminal: only when the stream is a terminal and NO_COLOR is unset, so
// that pipes, files and users who opted out get plain text.
class TerminalStyle
{
public:
    explicit TerminalStyle(bool colour)
        : m_colour(colour)
    {
    }

    static TerminalStyle forStream(std::FILE *stream);

    bool hasColour() const { return m_colour; }

    QString coloured(const QString &text, const Rgba &colour) const;
    // The text on a background of that colour, in white.
    QString badge(const QString &text, const Rgba &background) const;
    QString bold(const QString &text) const;

private:
    bool m_colour;
};

// Outside text (typed hosts, the service's answers, stored names) as a terminal may show it:
// control characters become escapes ("\r", "\n", "\t", "\x1b", "\u009b"), and so do the
// layout controls of core/VisibleText.h ("\u202e"), so no text can move the cursor, recolour,
// fake lines of output or reorder what is shown.
QString escapedForTerminal(const QString &text);
