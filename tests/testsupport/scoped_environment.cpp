/*
 * Each Set or Unset first saves the variable's current value, one entry per call even for the same
 * name. The destructor replays those entries newest first.
 */
#include "testsupport/scoped_environment.h"

#include <stdlib.h>

ScopedEnvironment::~ScopedEnvironment() {
    // Going backwards matters when a name was changed twice: Set("A","1") then Set("A","2") saves
    // the original value, then "1". Replaying backwards writes "1", then the original, so A ends
    // as it began.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            unsetenv(it->first.c_str());
        }
    }
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
}

void ScopedEnvironment::Remember(const std::string& name) {
    const char* value = getenv(name.c_str());
    // nullopt marks a variable that did not exist, so the destructor removes it instead of setting
    // it to an empty string.
    saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

void ClearProxyVariables(ScopedEnvironment& environment) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        environment.Unset(name);
    }
}
