// date_serial.h: date serials of the 1900 date system.
//
// Serial 1 is 1900-01-01, 60 the fictitious 1900-02-29, 61 1900-03-01 and
// 25569 1970-01-01. Before 1900-03-01 a serial is one more than the plain day
// count from 1899-12-30, so 1899-12-31 is 0.
//
// Index:
//   CivilDate, days_from_civil, civil_from_days
//   serial_civil_date, serial_weekday
//   days_in_month, is_valid_date, parse_iso_date
//   date_serial_text, serial_time_text
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct CivilDate {
    int64_t year = 1970;
    uint32_t month = 1, day = 1;
};

// Proleptic Gregorian calendar; days counted from 1970-01-01. days_from_civil
// needs |year| below about 2.5e16; civil_from_days takes any int64.
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day);
CivilDate civil_from_days(int64_t days);

// Whole serials at or above this are not treated as calendar days (they
// lie far past any date and beyond exact integers of an f64).
constexpr double k_max_serial_day = 9007199254740992.0;  // 2^53

// The calendar date of whole serial n >= 1, with 60 as 1900-02-29.
CivilDate serial_civil_date(int64_t n);
// 0 Sunday .. 6 Saturday.
uint32_t serial_weekday(int64_t n);

// Days of a month (1-12) of the proleptic Gregorian calendar (the serials' fictitious
// 1900-02-29 is not counted).
uint32_t days_in_month(int64_t year, uint32_t month);
// The serial of a valid calendar date, absent for an invalid one.
std::optional<double> is_valid_date(int32_t year, uint32_t month, uint32_t day);
// The serial of a text beginning with an ISO date: year-month-day.
std::optional<double> parse_iso_date(std::string_view text);

// "yyyy-mm-dd", with " hh:mm" when the serial has a time part; serials whose
// whole part is below 1 show as numbers.
std::string date_serial_text(double x);
// "yyyy-mm-dd" alone, or general_number_text when x is not a date.
std::string date_serial_date_text(double x);
// "hh:mm" of the fraction of x (whole part and sign ignored); "#NUM!" when
// not finite.
std::string serial_time_text(double x);
