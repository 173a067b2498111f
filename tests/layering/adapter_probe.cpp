// Must not build: an adapter is not for the core.
#include "platform/devtools/devtools_client.h"
