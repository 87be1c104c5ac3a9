/*
 * Converts between civil dates, Unix seconds, NTFS and FAT times, and a double of local days since
 * 1899-12-30. The calendar arithmetic counts days from 1970-01-01 in 400-year eras, and
 * EncodeDateTime and DecodeDateTime build on it. NTFS times pass through UnixToLocalDateTime for
 * the zone change, while FAT fields are already local and go straight to EncodeDateTime. A result
 * of 0 stands for an unknown time throughout.
 */
#include "common/e_uDateTime.h"

#include <cmath>
#include <ctime>

namespace {
constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as days since 1899-12-30

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last:
    // 1970-01-01 becomes year 1969, era 4, day 135080 of the era, and the result is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}
}  // namespace

double EncodeDateTime(int year, int month, int day, int hour, int minute, double second) {
    const int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day));
    return kUnixEpochDays + double(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

bool DecodeDateTime(double dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec) {
    year = month = day = hour = minute = second = msec = 0;
    if (dt == 0 || !std::isfinite(dt)) return false;
    // Floor keeps the time of day positive before the epoch too: -0.25 is day -1 plus 0.75, so
    // 18:00 on 1899-12-29.
    const double days = std::floor(dt);
    int64_t ms = std::llround((dt - days) * 86400000.0);
    int64_t dayCount = int64_t(days) - int64_t(kUnixEpochDays);
    // Rounding can reach a full day: a time 0.2 ms before midnight gives 86400000 ms, which must
    // become 00:00 of the next day, not hour 24.
    if (ms >= 86400000) {
        ms -= 86400000;
        ++dayCount;
    }
    CivilFromDays(dayCount, year, month, day);
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    msec = int(ms % 1000);
    return true;
}

double UnixToLocalDateTime(double unixSeconds) {
    const time_t t = static_cast<time_t>(std::floor(unixSeconds));
    struct tm lt {};
    if (!localtime_r(&t, &lt)) return 0;
    const double frac = unixSeconds - std::floor(unixSeconds);
    return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec + frac);
}

double LocalDateTimeToUnix(double dateTime) {
    int y, mo, d, h, mi, s, ms;
    if (!DecodeDateTime(dateTime, y, mo, d, h, mi, s, ms)) return 0;
    struct tm lt {};
    lt.tm_year = y - 1900;
    lt.tm_mon = mo - 1;
    lt.tm_mday = d;
    lt.tm_hour = h;
    lt.tm_min = mi;
    lt.tm_sec = s;
    // A negative value makes mktime work out itself whether daylight saving applied on that date.
    lt.tm_isdst = -1;
    const time_t t = mktime(&lt);
    return double(t) + ms / 1000.0;
}

double FileTimeToLocalDateTime(uint64_t fileTime) {
    // 1601-01-01 .. 9999-12-31
    constexpr uint64_t kMax = 2650467743999999999ull;
    if (fileTime == 0 || fileTime > kMax) return 0;
    // Whole seconds are split off in integers, because a present-day tick count exceeds the 53
    // bits a double holds exactly.
    const double unixSeconds = double(int64_t(fileTime / 10000000ull) - 11644473600ll) +
                               double(fileTime % 10000000ull) / 1e7;
    return UnixToLocalDateTime(unixSeconds);
}

double FatToDateTime(uint16_t fatDate, uint16_t fatTime, uint8_t tenthsOf10ms) {
    const int day = fatDate & 0x1F;
    const int month = (fatDate >> 5) & 0x0F;
    const int year = 1980 + (fatDate >> 9);
    if (fatDate == 0 || day < 1 || month < 1 || month > 12) return 0;
    int hour = fatTime >> 11;
    int minute = (fatTime >> 5) & 0x3F;
    int second = (fatTime & 0x1F) * 2;
    if (hour > 23 || minute > 59 || second > 59) hour = minute = second = 0;
    const double extra = tenthsOf10ms <= 199 ? tenthsOf10ms / 100.0 : 0;
    return EncodeDateTime(year, month, day, hour, minute, second + extra);
}
