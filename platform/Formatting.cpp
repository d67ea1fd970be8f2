#include "Formatting.h"
#include "Exceptions.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cfenv>
#include <cmath>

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

static QString formatFixed(const QString& format, double value, QChar sep)
{
    // A whole part of more than 18 digits is beyond the fixed form.
    if (!std::isfinite(value) || std::fabs(value) >= 1e18) return formatExponent(value, sep);
    const int point = format.indexOf('.');
    const int decimals = point < 0 ? 0 : int(format.size() - point - 1);
    // Decimal ties away from zero, as the original formatter did: scale, round half away, unscale.
    const double scale = std::pow(10.0, decimals);
    double scaled = std::fabs(value) * scale;
    double whole = std::floor(scaled);
    // A decimal tie rarely survives binary: the double nearest to "x.x5", scaled, lies within
    // about one ulp of .5, so values that close count as ties; a computed result gets a little
    // more room, 1e-9 of its size but at most a millionth of the last printed digit. The
    // tolerance always stays well below half that digit, so large values (50000000.0 with
    // "0.0") are never pushed up.
    const double frac = scaled - whole;
    const double ulp = std::nextafter(scaled, HUGE_VAL) - scaled;
    const double tolerance = std::min(std::max(std::min(1e-9 * std::max(1.0, scaled), 1e-6), 1.5 * ulp), 0.49);
    if (frac >= 0.5 - tolerance) whole += 1.0;
    QString digits = QString::number(whole, 'f', 0);
    // Zeros before the point set the least number of whole digits ("00.0" gives "05.0").
    const int wholeDigits = std::max(1, int((point < 0 ? format.size() : point) - format.count('#')));
    while (digits.size() < decimals + wholeDigits) digits.prepend('0');
    QString text = decimals == 0 ? digits
                                 : digits.left(digits.size() - decimals) + sep + digits.right(decimals);
    if (value < 0 && whole != 0.0) text.prepend('-');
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
