#pragma once

#include <QString>

#include <optional>

// Input files larger than this are refused: no host list or export comes near it, and a
// command must not read an endless stream into memory.
inline constexpr qint64 maximumInputBytes = 32 * 1024 * 1024;

// The file as messages name it: "standard input" for "-".
QString inputName(const QString &path);

// Reads a file that a command takes as input ("-" is standard input) as UTF-8 text into
// `text`; the one-line reason, naming the file, when it cannot.
std::optional<QString> readInputText(const QString &path, QString &text);
