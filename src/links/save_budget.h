#pragma once

// The time a whole save may spend storing its page's resources. A page of thousands of slow
// images must still be archived: once the time is up, each resource not yet stored keeps its URL
// in the page and is counted, so that the save can say how many it left out. A page and its
// frames share one budget. It bounds the storing of resources, not the reading of the page.

#include <chrono>
#include <cstddef>
#include <functional>

class SaveBudget {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A budget of `limit` from now, as `now` tells the time.
    SaveBudget(std::chrono::seconds limit, Clock now);

    // True once the time is up.
    bool Spent() const;
    // Counts one resource that was not stored because the time was up.
    void CountNotStored() { ++not_stored_; }
    std::size_t NotStored() const { return not_stored_; }
    std::chrono::seconds Limit() const { return limit_; }

  private:
    std::chrono::seconds limit_;
    Clock now_;
    std::chrono::steady_clock::time_point deadline_;
    std::size_t not_stored_ = 0;
};
