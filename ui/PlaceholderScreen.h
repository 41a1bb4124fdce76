#pragma once

#include "NavigationController.h"
#include "ScreenController.h"

// A screen with only a title, standing in for a screen that is not built yet; it keeps the
// pageTitle it is given, as the information page does.
class PlaceholderScreen : public ScreenController
{
    Q_OBJECT
    Q_PROPERTY(QString pageTitle MEMBER m_pageTitle)

public:
    explicit PlaceholderScreen(const QString &title, QWidget *parent = nullptr)
        : ScreenController(parent)
    {
        setTitle(title);
    }

    QString pageTitle() const { return m_pageTitle; }

private:
    QString m_pageTitle;
};
