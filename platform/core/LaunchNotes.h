#pragma once

#include <QString>
#include <QStringList>

namespace platform::launchnotes {

// What a launch skipped or could not use (a damaged settings value, a record entry
// that did not decode, a state file that was not a regular file). Readers of Lovo's
// own state files add a short line here; the application shows every line in the one
// alert of the launch and empties the list.
void add(const QString &line);
QStringList take();
bool isEmpty();

} // namespace platform::launchnotes
