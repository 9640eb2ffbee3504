#pragma once

#include "platform/core/Exception.h"

// The program's own failure: raised where a sound program never arrives.
class QNException : public platform::Exception {
public:
    explicit QNException(const QString &reason);
};

class QNExceptionController {
public:
    [[noreturn]] static void raiseWithString(const QString &reason);
    static QString name();
};
