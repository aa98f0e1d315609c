/*
 * Derives a time format from the locale's strftime pattern and writes times with it. The pattern
 * is read in two passes: composite conversions are expanded, then the hour conversion, the text
 * after it and the place of the designator are picked out. The result is cached on first use and
 * replaced by a reload; TimeToStr formats local time with whatever the cache holds.
 */
#include "window/vcl/TimeText.h"

#include <langinfo.h>
#include <optional>

namespace {

std::string TwoDigits(int value)
{
    // Holds for 0 to 99 only: 7 gives "07".
    return { static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10) };
}

std::optional<LongTimeFormat>& CachedFormat()
{
    static std::optional<LongTimeFormat> format;
    return format;
}

LongTimeFormat FormatOfLocale()
{
    return LongTimeFormatFromPattern(nl_langinfo(T_FMT), nl_langinfo(T_FMT_AMPM), nl_langinfo(AM_STR),
        nl_langinfo(PM_STR));
}

}

std::string FormatLongTime(const LongTimeFormat& format, int hour, int minute, int second)
{
    int shownHour = hour;
    if (format.twelveHourClock) {
        // Hours 0 and 12 both show as 12, and 13 shows as 1. The designator is chosen below from
        // the original hour, not from this one.
        shownHour = hour % 12;
        if (shownHour == 0)
            shownHour = 12;
    }
    std::string text = format.hourLeadingZero || shownHour >= 10 ? TwoDigits(shownHour) : std::to_string(shownHour);
    text += format.separator + TwoDigits(minute) + format.separator + TwoDigits(second);
    if (!format.twelveHourClock)
        return text;
    const std::string& designator = hour < 12 ? format.morningDesignator : format.afternoonDesignator;
    return format.designatorFirst ? designator + " " + text : text + " " + designator;
}

LongTimeFormat LongTimeFormatFromPattern(const std::string& pattern, const std::string& ampmPattern,
    const std::string& morningDesignator, const std::string& afternoonDesignator)
{
    // Expand the composite conversions of strftime first.
    std::string expanded;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            char conversion = pattern[i + 1];
            if (conversion == 'r') {
                // A locale without a 12-hour pattern gets the usual one, so that the second pass
                // still finds an hour and a designator.
                expanded += ampmPattern.empty() ? "%I:%M:%S %p" : ampmPattern;
                ++i;
                continue;
            }
            if (conversion == 'T') {
                expanded += "%H:%M:%S";
                ++i;
                continue;
            }
        }
        expanded += pattern[i];
    }

    // The separator is the literal text between the first hour conversion and the next conversion:
    // "%H.%M.%S" gives ".". Minutes and seconds are not looked at, since FormatLongTime sets their
    // order itself.
    LongTimeFormat format;
    bool hourSeen = false;
    bool designatorSeen = false;
    bool inSeparator = false;
    std::string separator;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] != '%') {
            if (inSeparator)
                separator += expanded[i];
            continue;
        }
        // A conversion: optional flag ("-" and "_" drop the zero padding), optional E/O modifier.
        bool unpadded = false;
        std::size_t j = i + 1;
        while (j < expanded.size() && (expanded[j] == '-' || expanded[j] == '_' || expanded[j] == '0'
                   || expanded[j] == '^' || expanded[j] == '#')) {
            unpadded = unpadded || expanded[j] == '-' || expanded[j] == '_';
            ++j;
        }
        if (j < expanded.size() && (expanded[j] == 'E' || expanded[j] == 'O'))
            ++j;
        if (j >= expanded.size())
            break;
        char conversion = expanded[j];
        // Skips flags and modifier too, so that they are not taken for separator text.
        i = j;
        if (inSeparator) {
            inSeparator = false;
            // With no text in between, the default ":" stays.
            if (!separator.empty())
                format.separator = separator;
        }
        switch (conversion) {
        case 'H':
        case 'k':
        case 'I':
        case 'l':
            if (hourSeen)
                break;
            hourSeen = true;
            format.twelveHourClock = conversion == 'I' || conversion == 'l';
            // k and l pad with a blank in the C library, so they count as having no leading zero.
            format.hourLeadingZero = !unpadded && (conversion == 'H' || conversion == 'I');
            // True only if the designator came before the hour, as in "%p %I:%M:%S".
            format.designatorFirst = designatorSeen;
            inSeparator = true;
            break;
        case 'p':
        case 'P':
            designatorSeen = true;
            break;
        default:
            break;
        }
    }
    // Many 24-hour locales leave these names empty; the defaults then remain.
    if (!morningDesignator.empty())
        format.morningDesignator = morningDesignator;
    if (!afternoonDesignator.empty())
        format.afternoonDesignator = afternoonDesignator;
    return format;
}

const LongTimeFormat& CurrentLongTimeFormat()
{
    auto& format = CachedFormat();
    if (!format)
        format = FormatOfLocale();
    return *format;
}

void ReloadLongTimeFormat()
{
    // Assigns into the same cached object, so a reference from CurrentLongTimeFormat shows the new
    // settings afterwards.
    CachedFormat() = FormatOfLocale();
}

std::string TimeToStr(std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    return FormatLongTime(CurrentLongTimeFormat(), local.tm_hour, local.tm_min, local.tm_sec);
}
