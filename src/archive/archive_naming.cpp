/*
 * Builds archive names and paths from a date and a period: a YYMMDD stamp is cut to the period's
 * prefix and joined to the subfolder.
 */
#include "archive/archive_naming.h"

#include <cstdio>

#include "archive/archive_tree.h"

std::string DateStamp(const std::tm& local_date) {
    char stamp[40];
    // The doubled modulo keeps the two digits in 00..99 even when tm_year + 1900 is negative; 7
    // March 2024 gives "240307".
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d",
                  ((local_date.tm_year + 1900) % 100 + 100) % 100, local_date.tm_mon + 1,
                  local_date.tm_mday);
    return stamp;
}

std::string PeriodStamp(const std::string& date_stamp, ArchivePeriod period) {
    switch (period) {
        case ArchivePeriod::kDaily:
        case ArchivePeriod::kOther:
            return date_stamp;
        // From "240307", monthly keeps "2403", annual "24", and permanent nothing, giving a name
        // such as "INTERNET_.ZIP".
        case ArchivePeriod::kMonthly:
            return date_stamp.substr(0, 4);
        case ArchivePeriod::kAnnual:
            return date_stamp.substr(0, 2);
        case ArchivePeriod::kPermanent:
            return {};
    }
    // Only a value outside the listed periods reaches here, and it is then named like daily.
    return date_stamp;
}

std::string ArchiveName(const std::string& subfolder, const std::string& period_stamp) {
    return subfolder + "_" + period_stamp + ".ZIP";
}

std::string ArchivePath(const std::string& folder, const std::string& subfolder,
                        const std::string& date_stamp, ArchivePeriod period) {
    std::string path = ResolveSubfolder(folder, subfolder);
    if (!path.empty() && !path.ends_with('/')) path += '/';
    return path + ArchiveName(subfolder, PeriodStamp(date_stamp, period));
}
