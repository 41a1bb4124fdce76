/*
 * Defines the store's logging category lcStore, named kestrave.store.
 */
#include <store/StoreLogging.h>

Q_LOGGING_CATEGORY(lcStore, "kestrave.store")
