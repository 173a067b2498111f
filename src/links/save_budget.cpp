#include "links/save_budget.h"

#include <utility>

// The deadline is fixed once, here; Spent compares the clock against it.
SaveBudget::SaveBudget(std::chrono::seconds limit, Clock now)
    : limit_(limit), now_(std::move(now)), deadline_(now_() + limit) {}

bool SaveBudget::Spent() const { return now_() >= deadline_; }
