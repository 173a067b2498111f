#include "testsupport/local_date.h"

// Builds a std::tm with only year, month and day set, offset as tm expects.
std::tm LocalDate(int year, int month, int day) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    return date;
}
