/*
 * Defines the lcUi logging category, named kestrave.ui, for interface code.
 */
#include <ui/UiLogging.h>

Q_LOGGING_CATEGORY(lcUi, "kestrave.ui")
