// Date-times of found files: local time as days since 1899-12-30, the time of day as the
// fraction. 0 means "not known".
#pragma once

#include <cstdint>

// Seconds since 1970-01-01 UTC (with a fraction) to a local date-time.
double UnixToLocalDateTime(double unixSeconds);
// A local date-time to seconds since 1970-01-01 UTC; 0 for a date-time of 0.
double LocalDateTimeToUnix(double dateTime);
// An NTFS time (100 ns units since 1601-01-01 UTC) to a local date-time; 0 for 0 or a
// value outside the years 1601..9999.
double FileTimeToLocalDateTime(uint64_t fileTime);
// A FAT date and time (already local) to a date-time; 0 when the date is 0 or invalid.
// tenthsOf10ms adds the creation time's 10 ms units (0..199).
double FatToDateTime(uint16_t fatDate, uint16_t fatTime, uint8_t tenthsOf10ms = 0);
// A civil date and time (no time-zone change) to a date-time.
double EncodeDateTime(int year, int month, int day, int hour, int minute, double second);
// Splits a date-time into civil fields; false for 0.
bool DecodeDateTime(double dateTime, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec);
