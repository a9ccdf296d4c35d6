#pragma once
// The one owner of a file descriptor: closed when the owner goes, moved but never copied.
// Used by one thread at a time, like the descriptor it holds.

#include <unistd.h>

namespace vexmor::sys {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept
        : m_fd(other.release())
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool is_open() const { return m_fd >= 0; }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now, ignoring the outcome (a destructor has no one to tell).
    void reset()
    {
        if (m_fd >= 0)
            ::close(release());
    }
    // Closes now and says whether the system accepted it: for files just written, where a
    // late write error shows only here.
    [[nodiscard]] bool close() { return m_fd < 0 || ::close(release()) == 0; }

private:
    int m_fd = -1;
};

} // namespace vexmor::sys
