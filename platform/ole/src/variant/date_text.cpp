#include "variant/date_text.h"

#include <cmath>
#include <cstdio>

namespace zem::ole::detail {

namespace {

constexpr double kFirstDate = -657434.0;   // 1 January 100
constexpr double kPastLastDate = 2958466.0;  // 1 January 10000
constexpr int64_t kEpochOffsetDays = 25569;  // 30 December 1899 to 1 January 1970
constexpr int64_t kSecondsPerDay = 86400;

// Proleptic Gregorian calendar, days relative to 1 January 1970.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void civilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

unsigned daysInMonth(int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// A small cursor over the text.
struct Scanner {
    std::u16string_view text;
    size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : text[pos]; }
    void skipBlanks() {
        while (!atEnd() && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
    }
    bool accept(char16_t c) {
        if (peek() != c) return false;
        ++pos;
        return true;
    }
    // Up to 4 digits; the count read is returned through `digits`.
    bool number(unsigned* value, int* digits = nullptr) {
        unsigned v = 0;
        int n = 0;
        while (!atEnd() && text[pos] >= u'0' && text[pos] <= u'9' && n < 4) {
            v = v * 10 + (text[pos] - u'0');
            ++pos;
            ++n;
        }
        if (digits != nullptr) *digits = n;
        *value = v;
        return n > 0;
    }
    bool acceptWordIgnoringCase(const char* word) {
        size_t p = pos;
        for (const char* w = word; *w != '\0'; ++w, ++p) {
            if (p >= text.size()) return false;
            char16_t c = text[p];
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
            if (c != static_cast<char16_t>(*w)) return false;
        }
        pos = p;
        return true;
    }
};

bool parseDatePart(Scanner& s, int64_t* days) {
    const size_t start = s.pos;
    unsigned first, second, third;
    int firstDigits = 0;
    int thirdDigits = 0;
    if (!s.number(&first, &firstDigits)) return false;
    int64_t year;
    unsigned month, day;
    if (firstDigits == 4 && s.accept(u'-')) {
        if (!s.number(&month) || !s.accept(u'-') || !s.number(&day)) return false;
        year = first;
    } else if (s.accept(u'/')) {
        if (!s.number(&second) || !s.accept(u'/') || !s.number(&third, &thirdDigits)) return false;
        month = first;
        day = second;
        year = third;
        if (thirdDigits <= 2) year += third < 30 ? 2000 : 1900;
    } else {
        s.pos = start;
        return false;
    }
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    *days = daysFromCivil(year, month, day) + kEpochOffsetDays;
    return true;
}

bool parseTimePart(Scanner& s, int64_t* seconds) {
    unsigned hour, minute, second = 0;
    if (!s.number(&hour) || !s.accept(u':') || !s.number(&minute)) return false;
    if (s.accept(u':') && !s.number(&second)) return false;
    s.skipBlanks();
    const bool am = s.acceptWordIgnoringCase("AM");
    const bool pm = !am && s.acceptWordIgnoringCase("PM");
    if (am || pm) {
        if (hour < 1 || hour > 12) return false;
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59) return false;
    *seconds = hour * 3600 + minute * 60 + second;
    return true;
}

}  // namespace

bool isDateInRange(double date) { return date >= kFirstDate && date < kPastLastDate; }

std::string formatDate(DATE date) {
    // Before the epoch the fraction still counts forward from midnight: -1.25 is 29 December 1899, 06:00.
    const double whole = std::trunc(date);
    int64_t seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
    auto days = static_cast<int64_t>(whole);
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++days;  // the next calendar day, whichever side of the epoch
    }
    int64_t year;
    unsigned month, day;
    civilFromDays(days - kEpochOffsetDays, &year, &month, &day);
    char dateText[32];
    std::snprintf(dateText, sizeof dateText, "%u/%u/%lld", month, day, static_cast<long long>(year));
    const auto hour = static_cast<unsigned>(seconds / 3600);
    char timeText[32];
    std::snprintf(timeText, sizeof timeText, "%u:%02u:%02u %s", hour % 12 == 0 ? 12 : hour % 12,
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60), hour < 12 ? "AM" : "PM");
    if (days == 0) return timeText;
    if (seconds == 0) return dateText;
    return std::string(dateText) + " " + timeText;
}

std::optional<DATE> parseDateText(std::u16string_view text) {
    if (const size_t nul = text.find(u'\0'); nul != std::u16string_view::npos) text = text.substr(0, nul);
    Scanner s{text};
    s.skipBlanks();
    int64_t days = 0;
    int64_t seconds = 0;
    const bool hasDate = parseDatePart(s, &days);
    bool hasTime = false;
    if (hasDate) {
        const size_t afterDate = s.pos;
        if (!s.accept(u'T')) s.skipBlanks();
        hasTime = parseTimePart(s, &seconds);
        if (!hasTime) s.pos = afterDate;
    } else {
        hasTime = parseTimePart(s, &seconds);
    }
    s.skipBlanks();
    if ((!hasDate && !hasTime) || !s.atEnd()) return std::nullopt;
    const double fraction = static_cast<double>(seconds) / kSecondsPerDay;
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

}  // namespace zem::ole::detail
