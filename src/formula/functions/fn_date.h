// fn_date.h: date serials of the 1900 system and the clock.
//
// Serial 1 is 1900-01-01, 60 the fictitious 1900-02-29, 61 is 1900-03-01, 25569 is 1970-01-01.
#pragma once
#include <cstdint>
#include <optional>

struct CalendarDate {
    int64_t year = 0;
    int32_t month = 1, day = 1;
};

// The calendar's last day, 9999-12-31: date functions refuse later serials with "#NUM!".
inline constexpr double LAST_CALENDAR_SERIAL = 2958465;

// The date of a serial's whole days; none for serials below 1, past the calendar's last
// day and non-finite ones.
std::optional<CalendarDate> serial_to_ymd(double serial);
// DATE: years 0-1899 get 1900 added, months normalise into years, days are not limited.
std::optional<double> date_serial(int32_t year, int32_t month, int32_t day);
// EDATE and EOMONTH.
std::optional<double> add_months_to_serial(double serial, int32_t months);
std::optional<double> eomonth_serial(double serial, int32_t months);
// UTC clock: whole days, and whole seconds as a fraction of a day.
double today_serial();
double now_serial();
// Tests fix today: a finite serial replaces the clock's date on this thread (TODAY(),
// the KPI detector, period targets); NaN gives the clock back. NOW() is not changed.
void set_today_serial_for_tests(double serial);
