/*
 * Defines the logging category that platform code writes its warnings to.
 */
#include "PlatformLogging.h"

Q_LOGGING_CATEGORY(lcPlatform, "kestrave.platform")
