#pragma once

// Sets or removes environment variables for a test and puts back what was there before. For
// tests only: the environment is process-wide, so no other thread may read it meanwhile.

#include <optional>
#include <string>
#include <vector>

class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    // Puts back every variable changed through this object, in reverse order.
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

  private:
    void Remember(const std::string& name);

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Removes every variable that points libcurl at a proxy, so that loopback requests go straight to
// the test's own server whatever the machine's settings.
void ClearProxyVariables(ScopedEnvironment& environment);
