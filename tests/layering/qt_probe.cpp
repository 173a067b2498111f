// Must not build: the core has no Qt.
#include <QString>
