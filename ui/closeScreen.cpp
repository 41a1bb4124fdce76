/*
 * Pops the screen when it tops its navigation stack and otherwise dismisses it as presented,
 * animated either way.
 */
#include <ui/closeScreen.h>

#include <platform/NavigationController.h>
#include <platform/NavigationController.h> // for ScreenController's guarded navigation controller
#include <platform/ScreenController.h>

void closeScreen(ScreenController &screen)
{
    // A screen inside a stack but not on top is dismissed, so the screen on top is never popped in
    // its place.
    if (NavigationController *navigation = screen.navigationController();
        navigation && navigation->topViewController() == &screen)
        navigation->popViewController(true);
    else
        screen.dismissViewController(true);
}
