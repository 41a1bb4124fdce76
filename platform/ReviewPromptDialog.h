#pragma once

#include <QDialog>

// A small rating box: five stars and "Not Now". Finishes with the stars chosen as its
// result, 0 for "Not Now" or a closed box.
class ReviewPromptDialog : public QDialog
{
    Q_OBJECT

public:
    static const QString notNowTitle;
    static const QString messageText;

    explicit ReviewPromptDialog(QWidget *parent = nullptr);
};
