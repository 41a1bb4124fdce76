#pragma once

#include <Qt>

// Roles of TableViewModel beyond Qt's own.
namespace TableRole {
enum : int {
    // QStringList: the titles of the actions that a swipe on the row reveals.
    TrailingActionTitles = Qt::UserRole,
};
} // namespace TableRole
