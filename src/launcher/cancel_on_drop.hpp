#pragma once
// The cancel flags of the sign-ins a Launcher started. When the Launcher goes (its window
// closed) every flag still alive is set, so a device-code poll whose result would only be
// dropped ends within its next wait slice instead of holding a worker thread, and with it the
// application's shutdown, until its code expires. Main thread only.

#include <atomic>
#include <memory>
#include <vector>

#include "auth.hpp"

namespace vexmor::launcher {

class CancelOnDrop {
public:
    CancelOnDrop() = default;
    CancelOnDrop(CancelOnDrop&& other) noexcept
        : m_flags(std::move(other.m_flags))
    {
        other.m_flags.clear();
    }
    CancelOnDrop& operator=(CancelOnDrop&& other) noexcept
    {
        if (this != &other) {
            cancel_all();
            m_flags = std::move(other.m_flags);
            other.m_flags.clear();
        }
        return *this;
    }
    CancelOnDrop(const CancelOnDrop&) = delete;
    CancelOnDrop& operator=(const CancelOnDrop&) = delete;
    ~CancelOnDrop() { cancel_all(); }

    // Keeps a weak reference to the flag; flags whose sign-in has ended are forgotten here.
    void add(const auth::CancelFlag& flag)
    {
        std::erase_if(m_flags, [](const auto& weak) { return weak.expired(); });
        m_flags.push_back(flag);
    }

private:
    void cancel_all()
    {
        for (const auto& weak : m_flags)
            if (auto flag = weak.lock())
                flag->store(true);
        m_flags.clear();
    }

    std::vector<std::weak_ptr<std::atomic<bool>>> m_flags;
};

} // namespace vexmor::launcher
