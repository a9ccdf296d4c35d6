/*
 * Test fixtures that change process-wide state and undo it in their destructors: a temporary
 * folder, one environment variable and the global settings. There are also whole-file read and
 * write helpers that throw instead of returning errors.
 */
#include "support/environment.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vexmor::test {

TempDir::TempDir()
{
    // mkdtemp rewrites the XXXXXX in this buffer in place, so the string then names the created
    // folder.
    std::string pattern = (fs::temp_directory_path() / "vexmor-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("couldn't make a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // Every filesystem call below reports into this code instead of throwing, so the destructor
    // never throws.
    std::error_code ignored;
    // Tests make read-only folders; give permissions back so everything can go.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Symlinked folders are skipped so that no permission changes outside the folder. The
        // iterator never yields the root itself, hence the separate call after the loop.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : m_name(std::move(name))
{
    if (const char* previous = std::getenv(m_name.c_str()))
        m_previous = previous;
    if (value)
        ::setenv(m_name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_previous)
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedSettings::ScopedSettings(const std::function<void(settings::Settings&)>& change)
    : m_previous(settings::current())
{
    // The change is applied to a copy. Nested instances must end in reverse order so that each one
    // restores what it saved.
    settings::Settings changed = m_previous;
    change(changed);
    settings::replace(std::move(changed));
}

ScopedSettings::~ScopedSettings() { settings::replace(m_previous); }

void write_file(const fs::path& path, std::string_view bytes)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    // An existing file is truncated. One stream check after the write also catches a failed open.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("couldn't write " + path.string());
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("couldn't read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace vexmor::test
