#include "Formatting.h"
#include "Exceptions.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

int64_t Round(double x)
{
    if (!std::isfinite(x) || x >= 9.2233720368547758e18 || x < -9.2233720368547758e18)
        throw EIntOverflow();
    // The default rounding mode is to-nearest-even; make sure nobody changed it.
    const int mode = std::fegetround();
    if (mode != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(x);
    if (mode != FE_TONEAREST) std::fesetround(mode);
    return static_cast<int64_t>(r);
}

QChar DecimalSeparator()
{
    const QString d = QLocale::system().decimalPoint();
    return d.isEmpty() ? QChar('.') : d.at(0);
}

// Exponent form with at most 15 significant digits and no trailing zeros: "1E300", "-1.5E18";
// "INF", "-INF" and "NAN" for what is no number.
static QString formatExponent(double value, QChar sep)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const QString t = QString::number(value, 'E', 14);  // "-1.00000000000000E+308"
    const qsizetype e = t.indexOf('E');
    QString mantissa = t.left(e);
    while (mantissa.endsWith('0')) mantissa.chop(1);
    if (mantissa.endsWith('.')) mantissa.chop(1);
    mantissa.replace('.', sep);
    return mantissa + 'E' + QString::number(t.mid(e + 1).toInt());
}

// The digits of |value| rounded to `decimals` places, the point left out and no leading zeros
// ("" for zero): the shortest decimal that reads back as the same double, rounded half away
// from zero as a string of digits, so no binary rounding error enters at any size.
static std::string roundedDigits(double value, size_t decimals)
{
    char buffer[400];  // the longest fixed form below 1e18, the smallest subnormal's, has 326 characters
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    const std::string_view text(buffer, size_t(written.ptr - buffer));
    const size_t point = std::min(text.find('.'), text.size());
    const std::string_view fraction = text.substr(std::min(point + 1, text.size()));
    std::string digits(text.substr(0, point));
    digits += fraction.substr(0, decimals);
    digits.append(decimals - std::min(fraction.size(), decimals), '0');
    if (fraction.size() > decimals && fraction[decimals] >= '5') {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) digits.insert(digits.begin(), '1');
        else ++digits[i - 1];
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    return digits;
}

static QString formatFixed(const QString& format, double value, QChar sep)
{
    // A whole part of more than 18 digits is beyond the fixed form.
    if (!std::isfinite(value) || std::fabs(value) >= 1e18) return formatExponent(value, sep);
    const int point = format.indexOf('.');
    const int decimals = point < 0 ? 0 : int(format.size() - point - 1);
    QString digits = QString::fromStdString(roundedDigits(value, size_t(decimals)));
    const bool zero = digits.isEmpty();
    // Zeros before the point set the least number of whole digits ("00.0" gives "05.0").
    const int wholeDigits = std::max(1, int((point < 0 ? format.size() : point) - format.count('#')));
    while (digits.size() < decimals + wholeDigits) digits.prepend('0');
    QString text = decimals == 0 ? digits
                                 : digits.left(digits.size() - decimals) + sep + digits.right(decimals);
    if (value < 0 && !zero) text.prepend('-');
    return text;
}

QString FormatFloat(const QString& format, double value)
{
    return formatFixed(format, value, DecimalSeparator());
}

QString FormatFloatDot(const QString& format, double value)
{
    return formatFixed(format, value, QChar('.'));
}

QString ShortDateFormat()
{
    return QLocale::system().dateFormat(QLocale::ShortFormat);
}

QString LongTimeFormat()
{
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    // Qt's long format names the time zone ("t"); the bench's texts never did.
    f.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return f.trimmed();
}

QString DateToStr(const QDateTime& t)
{
    return QLocale::system().toString(t.date(), ShortDateFormat());
}

QString TimeToStr(const QDateTime& t)
{
    return QLocale::system().toString(t.time(), LongTimeFormat());
}

QString DateTimeToStr(const QDateTime& t)
{
    return DateToStr(t) + ' ' + TimeToStr(t);
}

QString DumpFileStamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("dd-MM-yyyy HH.mm.ss"));
}
