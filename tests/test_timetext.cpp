// The caption's time text: built from the regional long time format.
#include "window/vcl/TimeText.h"

#include <gtest/gtest.h>

namespace {

// A format written as {} in the cases stands for the defaults, which the expected texts show to be
// a 24-hour clock with a leading zero and colons.
struct FormatCase {
    const char* name;
    LongTimeFormat format;
    int hour, minute, second;
    const char* expected;
};

// The first field, true, selects the 12-hour clock; the colon is fixed, so a case that needs
// another separator spells out the whole format.
LongTimeFormat TwelveHour(bool leadingZero, bool designatorFirst, std::string am = "am", std::string pm = "pm")
{
    return { true, leadingZero, designatorFirst, ":", std::move(am), std::move(pm) };
}

TEST(TimeText, FormatsTimeFromSettings)
{
    // On the 12-hour clock the hour is taken modulo 12 and 0 is shown as 12: 0 gives 12 am, 12
    // gives 12 pm, 13 gives 1 pm. The leading zero concerns the hour alone; minutes and seconds
    // have two digits in every case.
    const FormatCase cases[] = {
        { "24-hour with leading zero", {}, 9, 5, 7, "09:05:07" },
        { "24-hour late", {}, 23, 59, 59, "23:59:59" },
        { "24-hour without leading zero", { false, false, false, ":", "am", "pm" }, 9, 5, 7, "9:05:07" },
        { "midnight on a 24-hour clock", {}, 0, 0, 0, "00:00:00" },
        { "12-hour, designator after", TwelveHour(false, false), 21, 5, 7, "9:05:07 pm" },
        { "12-hour morning", TwelveHour(false, false), 9, 5, 7, "9:05:07 am" },
        { "12-hour noon is 12 pm", TwelveHour(false, false), 12, 0, 0, "12:00:00 pm" },
        { "12-hour midnight is 12 am", TwelveHour(false, false), 0, 30, 0, "12:30:00 am" },
        { "12-hour with leading zero", TwelveHour(true, false), 13, 1, 2, "01:01:02 pm" },
        { "designator first", TwelveHour(false, true, "AM", "PM"), 8, 15, 0, "AM 8:15:00" },
        { "other separator", { false, true, false, ".", "am", "pm" }, 7, 8, 9, "07.08.09" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatLongTime(c.format, c.hour, c.minute, c.second), c.expected);
    }
}

struct PatternCase {
    const char* pattern;
    // Matters where the pattern is %r, which only says "the locale's 12-hour time" and leaves its
    // layout to this second pattern.
    const char* ampmPattern;
    const char* am;
    const char* pm;
    int hour;
    const char* expected;
};

TEST(TimeText, ReadsTheLocalesPattern)
{
    // Each pattern is reduced to the fields of a LongTimeFormat. "%-H.%M.%S" gives a 24-hour
    // clock, no leading zero and a dot, so 9 comes out as "9.05.07". strftime would pad %k and %l
    // with a space; here they mean just no leading zero.
    const PatternCase cases[] = {
        { "%H:%M:%S", "", "", "", 9, "09:05:07" },                // the C locale
        { "%T", "", "", "", 21, "21:05:07" },                     // de_DE
        { "%r", "%I:%M:%S %p", "AM", "PM", 21, "09:05:07 PM" },   // en_US
        { "%l:%M:%S %P", "", "am", "pm", 21, "9:05:07 pm" },
        { "%p %I:%M:%S", "", "", "", 8, "am 08:05:07" },          // no designators given: the defaults
        { "%-H.%M.%S", "", "", "", 9, "9.05.07" },
        { "%k:%M:%S", "", "", "", 9, "9:05:07" },
        { "", "", "", "", 9, "09:05:07" },                        // nothing at all: the defaults
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto format = LongTimeFormatFromPattern(c.pattern, c.ampmPattern, c.am, c.pm);
        // Minute and second are fixed at 5 and 7, single digits, so a missing zero in either would
        // show.
        EXPECT_EQ(FormatLongTime(format, c.hour, 5, 7), c.expected);
    }
}

}
