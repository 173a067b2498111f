// Must build: the core may include the interfaces.
#include "capture/page_save.h"
#include "platform/browser.h"
