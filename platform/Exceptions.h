#pragma once
// The program's error classes. Every error a handler raises reaches the application's
// handler of unhandled exceptions (CrashHandler), which shows what() and writes bugreport.txt.
#include <stdexcept>
#include <QString>

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// A value outside an array's bounds or outside the range of the receiving type.
class ERangeError : public Exception {
public:
    ERangeError() : Exception(QStringLiteral("Range check error")) {}
};

// An integer result that does not fit its type.
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception(QStringLiteral("Integer overflow")) {}
};

// A text that is not a number where one is required.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened, read, written or closed.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};
