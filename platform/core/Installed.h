#pragma once

namespace platform {

// The slot where a test puts a stand-in for a system service (the clock, the
// beep, the pointer). Empty means the system's own.
template <class Service>
class Installed {
public:
    static Service *get() { return s_service; }
    static void set(Service *service) { s_service = service; }
    static Service &orElse(Service &system) { return s_service ? *s_service : system; }

private:
    static inline Service *s_service = nullptr;
};

// Installs a service for its lifetime and puts the previous one back.
template <class Service>
class ScopedInstall {
public:
    explicit ScopedInstall(Service &service) : m_previous(Installed<Service>::get())
    {
        Installed<Service>::set(&service);
    }
    ~ScopedInstall() { Installed<Service>::set(m_previous); }
    ScopedInstall(const ScopedInstall &) = delete;
    ScopedInstall &operator=(const ScopedInstall &) = delete;

private:
    Service *m_previous;
};

} // namespace platform
