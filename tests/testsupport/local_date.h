#pragma once

// Calendar dates for tests that fix "today".

#include <ctime>

// The local date `year`-`month`-`day` (month 1 to 12), the rest of the record zero.
std::tm LocalDate(int year, int month, int day);
