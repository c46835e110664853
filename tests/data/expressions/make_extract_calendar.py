#!/usr/bin/env python3
"""Writes extract_calendar.csv: dates and times with their parts as Python's
datetime computes them, an independent calendar for EXTRACT.

Run once from this folder; the output is checked in beside this script.
Columns: the day number (1 = 0001-01-01, datetime's ordinal), the timestamp,
year, month, day, ISO week, ISO weekday (1 = Monday), day of year, hour,
minute, second, millisecond.
"""
import datetime
import random

rng = random.Random(20210103)
ordinals = set()

# Every day around the ISO years 2020 (53 weeks) and 2021.
first = datetime.date(2019, 12, 1).toordinal()
last = datetime.date(2022, 1, 31).toordinal()
ordinals.update(range(first, last + 1))

# The turn of the year, where ISO weeks and years part, in years that test
# the leap rules and the ends of the calendar.
for year in (1, 2, 100, 400, 1582, 1600, 1899, 1900, 1970, 2000, 2004, 2015, 2026, 2100, 2400, 9998, 9999):
    for day in range(-6, 8):
        try:
            ordinals.add(datetime.date(year, 1, 1).toordinal() + day)
        except ValueError:
            pass

# Days spread over the whole calendar.
top = datetime.date(9999, 12, 31).toordinal()
while len(ordinals) < 2600:
    ordinals.add(rng.randint(1, top))

with open("extract_calendar.csv", "w", newline="\n") as out:
    out.write("ordinal,timestamp,year,month,day,week,weekday,dayofyear,hour,minute,second,msecond\n")
    for ordinal in sorted(o for o in ordinals if 1 <= o <= top):
        date = datetime.date.fromordinal(ordinal)
        moment = datetime.datetime.combine(date, datetime.time()) + datetime.timedelta(
            milliseconds=rng.randrange(86400000))
        iso = date.isocalendar()
        ms = moment.microsecond // 1000
        out.write("%d,%04d-%02d-%02d %02d:%02d:%02d.%03d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n" % (
            ordinal, moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second, ms,
            date.year, date.month, date.day, iso[1], iso[2], date.timetuple().tm_yday,
            moment.hour, moment.minute, moment.second, ms))
