#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

// An action that a swipe on a table row reveals (also offered by the row's context menu
// and, for the first action, the Delete key).
struct ContextualAction
{
    enum class Style { Normal, Destructive };
    // The handler calls the completion once, with true when it carried the action out.
    using Completion = std::function<void(bool performed)>;
    using Handler = std::function<void(const Completion &completion)>;

    ContextualAction(Style style, const QString &title, Handler handler)
        : style(style)
        , title(title)
        , handler(std::move(handler))
    {
    }

    Style style;
    QString title;
    Handler handler;
    QColor backgroundColor; // invalid: the colour of the style

    QColor effectiveBackgroundColor() const;
};

// The actions of one row, first action outermost; a swipe across most of the row performs
// the first one.
using SwipeActionsConfiguration = QList<ContextualAction>;
