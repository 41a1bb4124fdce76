#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// Replies of the line-based protocols. Lines end in CRLF; a bare LF is taken as well.

// The first whole line of `received`, without its ending, taken off the front.
std::optional<QByteArray> takeLine(QByteArray &received);

// A reply of three-digit codes (SMTP, FTP): its lines up to the one where the code is
// followed by a blank or nothing, taken off the front; nothing while that line has not come.
// A first line without a code is a whole reply of its own, which no caller accepts.
std::optional<QList<QByteArray>> takeCodedReply(QByteArray &received);

// The code of a reply's last line ("250"), as text.
QByteArray replyCode(const QList<QByteArray> &reply);
