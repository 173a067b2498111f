#pragma once

// Names of the archives a save goes into: one archive per subfolder and period, so that every save
// into a subfolder within one day, month or year (or ever, for the permanent period) adds to the
// same archive.

#include <ctime>
#include <string>

// The archive period, as the main dialog's radio buttons set it.
enum class ArchivePeriod { kDaily = 0, kMonthly = 1, kAnnual = 2, kPermanent = 3, kOther = 4 };

// Returns the six digits YYMMDD of `local_date`: the year modulo 100, the month and the day.
std::string DateStamp(const std::tm& local_date);

// Returns `date_stamp` cut to the period: YYMMDD daily, YYMM monthly, YY annual, nothing
// permanent. For Other the whole stamp.
std::string PeriodStamp(const std::string& date_stamp, ArchivePeriod period);

// Returns the archive's file name: `subfolder` + "_" + the period's stamp + ".ZIP".
std::string ArchiveName(const std::string& subfolder, const std::string& period_stamp);

// Returns the path of the archive for a save into `subfolder` of `folder` on `date_stamp` under
// `period` (not Other): in the subfolder as the folder holds it whatever the case of its name
// (see ResolveSubfolder), named by ArchiveName with the subfolder's name as given. Without a
// subfolder the archive lies in `folder` itself.
std::string ArchivePath(const std::string& folder, const std::string& subfolder,
                        const std::string& date_stamp, ArchivePeriod period);
