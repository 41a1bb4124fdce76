/*
 * Defines the logging category for the service's messages.
 */
#include <service/ServiceLogging.h>

Q_LOGGING_CATEGORY(lcService, "kestrave.service")
