#pragma once

#include "platform/ui/Responder.h"

#include <QApplication>
#include <functional>

namespace platform::ui {

// The application object: a QApplication that records the input event it is
// delivering as the current event, and the application's place in the
// responder chain. The program's own application class derives from it.
class Application : public QApplication, public Responder {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    ~Application() override;

    static Application *instance();

    bool notify(QObject *receiver, QEvent *event) override;

    // What notify does around delivery: an input event for a widget is made
    // current (with its click count) while deliver runs. Before a key or a
    // button press reaches a window, the program's delayed messages that are
    // due run, each as an event turn of its own: queued X input would
    // otherwise overtake the work the input before it left for the next turn
    // (an editor a click asked for would open after the first key typed).
    static bool deliverRecordingCurrentEvent(QObject *receiver, QEvent *event, const std::function<bool()> &deliver);
};

} // namespace platform::ui
