/*
 * Defines the logging category where the monitoring code writes its info and warnings.
 */
#include <monitor/MonitorLogging.h>

Q_LOGGING_CATEGORY(lcMonitor, "kestrave.monitor")
