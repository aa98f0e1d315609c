// The time of day as text in the user's long time format, from the regional settings (LC_TIME).
#pragma once

#include <ctime>
#include <string>

struct LongTimeFormat {
    bool twelveHourClock { false };
    bool hourLeadingZero { true };
    bool designatorFirst { false };
    std::string separator { ":" };
    std::string morningDesignator { "am" };
    std::string afternoonDesignator { "pm" };
};

// The hour, the separator, two-digit minutes, the separator, two-digit seconds; on a 12-hour
// clock the designator with one blank, after the time or before it.
std::string FormatLongTime(const LongTimeFormat& format, int hour, int minute, int second);

// Reads the format from a strftime pattern of the C library's locale data (T_FMT or T_FMT_AMPM)
// and its designators; missing parts take the defaults above.
LongTimeFormat LongTimeFormatFromPattern(const std::string& pattern, const std::string& ampmPattern,
    const std::string& morningDesignator, const std::string& afternoonDesignator);

// The settings of the process's LC_TIME locale, read at start-up and again by ReloadLongTimeFormat
// when the system announces a change.
const LongTimeFormat& CurrentLongTimeFormat();
void ReloadLongTimeFormat();

// The current local time in the current long time format.
std::string TimeToStr(std::time_t when);
