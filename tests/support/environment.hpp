#pragma once
// Temporary folders, environment variables and build settings that a test changes and puts
// back when it ends.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "headless/settings.hpp"

namespace vexmor::test {

namespace fs = std::filesystem;

// A new empty folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }
    fs::path operator/(const fs::path& child) const { return m_path / child; }

private:
    fs::path m_path;
};

// Sets (or, with nullopt, unsets) one environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Changes the build settings in force for the test's lifetime.
class ScopedSettings {
public:
    explicit ScopedSettings(const std::function<void(settings::Settings&)>& change);
    ~ScopedSettings();
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

private:
    settings::Settings m_previous;
};

// Writes bytes to a file, creating its folders; throws on failure (tests only).
void write_file(const fs::path& path, std::string_view bytes);
// Reads a whole file; throws on failure (tests only).
std::string read_file(const fs::path& path);

} // namespace vexmor::test
