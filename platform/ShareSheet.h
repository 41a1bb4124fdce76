#pragma once

#include <QDialog>
#include <QUrl>

// Shares a text and a link: copies both to the clipboard, or opens a new e-mail with them in
// the user's mail client. Opens window-modal without blocking the caller and deletes itself
// when closed.
class ShareSheet : public QDialog
{
    Q_OBJECT

public:
    static const QString copyTitle;
    static const QString mailTitle;
    static const QString cancelTitle;

    ShareSheet(const QString &text, const QUrl &url, QWidget *parent);

    // The text and the link as shared: one line each.
    QString sharedText() const;
    // A mailto: address with the shared text as the body and the app's name as the subject.
    QUrl mailUrl() const;

    void copyToClipboard();
    void openMail();

private:
    QString m_text;
    QUrl m_url;
};

ShareSheet *presentShareSheet(const QString &text, const QUrl &url, QWidget *presenter);
