#pragma once
// Number and date texts as the bench has always written them.
#include <QDateTime>
#include <QString>
#include <cstdint>

// Nearest integer, a value exactly halfway going to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Throws EIntOverflow when the result does not fit 64 bits (NaN included).
int64_t Round(double x);

// The locale's decimal separator (QLocale::system()).
QChar DecimalSeparator();

// Fixed-decimal formats "0", "0.0", "0.00", "0.000" (any number of zeros after the point).
// The value is taken as its shortest decimal that reads back as the same double (2.675 is
// "2.675", though the double lies just below it), and that decimal is rounded to the format's
// decimals, half away from zero: a first dropped digit of 5 or more carries into the last kept
// one, so "0.00" gives "2.68" and 10.004999999 gives "10.00", at every size below 1e18. A
// result that rounds to zero never shows a minus sign.
// Values of 1e18 and above (in size), infinities and NaN print in exponent form with up to 15
// significant digits: "1E300", "-1.5E18", "INF", "NAN".
// The first form uses the locale's decimal separator, the second always '.'.
QString FormatFloat(const QString& format, double value);
QString FormatFloatDot(const QString& format, double value);

// The system's short date, long time and "date time" texts (QLocale::system()); the long time
// carries no time-zone name.
QString DateToStr(const QDateTime& t);
QString TimeToStr(const QDateTime& t);
QString DateTimeToStr(const QDateTime& t);
QString ShortDateFormat();
QString LongTimeFormat();

// Dump and raw file names: "dd-mm-yyyy hh.mm.ss".
QString DumpFileStamp(const QDateTime& t);
