/*
 * QNException takes the controller's fixed name as its exception name, and raiseWithString throws
 * one carrying the given reason.
 */
#include "model/QNExceptionController.h"

QNException::QNException(const QString &reason) : platform::Exception(QNExceptionController::name(), reason) {}

void QNExceptionController::raiseWithString(const QString &reason) { throw QNException(reason); }

QString QNExceptionController::name() { return QStringLiteral("QNException"); }
