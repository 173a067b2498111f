// Must not build: the adapters' shared parts are not for the core.
#include "platform/automation/message_channel.h"
