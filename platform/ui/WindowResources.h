#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform::ui {

// Window resources loaded by name: each name has a builder that makes a new
// top-level widget whose outlets are children found by object name
// (findChild<QLabel *>("messageField")). The caller owns what load answers.
class WindowResources {
public:
    using Builder = std::function<std::unique_ptr<QWidget>()>;

    // Registers (or replaces) the builder of name.
    static void registerBuilder(const QString &name, Builder builder);
    static void removeBuilder(const QString &name);
    static bool hasResource(const QString &name);

    // A new window from the resource, or nullptr when there is none.
    static std::unique_ptr<QWidget> load(const QString &name);

    // The failure reason of a resource that could not be loaded.
    static QString notLoadedReason(const QString &name) { return name + QStringLiteral(".nib NOT loaded"); }

    // load, raising through raise(reason) when there is no such resource; pass
    // the program's raiser (QNExceptionController::raiseWithString).
    template <class Raise>
    static std::unique_ptr<QWidget> loadOrRaise(const QString &name, Raise &&raise)
    {
        std::unique_ptr<QWidget> window = load(name);
        if (!window)
            raise(notLoadedReason(name));
        return window;
    }

    // loadOrRaise, raising the same way when the window is not a T.
    template <class T, class Raise>
    static std::unique_ptr<T> loadAsOrRaise(const QString &name, Raise &&raise)
    {
        std::unique_ptr<QWidget> window = loadOrRaise(name, raise);
        if (!qobject_cast<T *>(window.get()))
            raise(notLoadedReason(name));
        return std::unique_ptr<T>(qobject_cast<T *>(window.release()));
    }
};

} // namespace platform::ui
