/*
 * Uses the explicit background colour when it is set, and otherwise a fixed colour chosen by the
 * style.
 */
#include "ContextualAction.h"

QColor ContextualAction::effectiveBackgroundColor() const
{
    if (backgroundColor.isValid())
        return backgroundColor;
    // The toolkit's standard red and grey.
    return style == Style::Destructive ? QColor::fromRgbF(1.0f, 0.23f, 0.19f)
                                       : QColor::fromRgbF(0.56f, 0.56f, 0.58f);
}
