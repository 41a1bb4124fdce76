#include "closeScreen.h"

#include "NavigationController.h"
#include "NavigationController.h" // for ScreenController's guarded navigation controller
#include "ScreenController.h"

void closeScreen(ScreenController &screen)
{
    if (NavigationController *navigation = screen.navigationController();
        navigation && navigation->topViewController() == &screen)
        navigation->popViewController(true);
    else
        screen.dismissViewController(true);
}
