#pragma once
// Folders of the user's in the install and uninstall tests: what a test put there, checked byte
// for byte once the launcher has run, and the entries a folder holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/environment.hpp"

namespace vexmor::test {

// Every entry under `folder`, as paths relative to it.
inline std::set<std::string> entries_under(const fs::path& folder)
{
    std::set<std::string> entries;
    std::error_code code;
    for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
        entries.insert(fs::relative(it->path(), folder).string());
    return entries;
}

// Files of the user's: written where the test puts them, still there with their bytes later.
struct UsersFiles {
    fs::path folder;
    std::vector<std::pair<std::string, std::string>> files;
    void write() const
    {
        for (const auto& [name, bytes] : files)
            write_file(folder / name, bytes);
    }
    void check(const std::string& context) const
    {
        for (const auto& [name, bytes] : files) {
            ASSERT_TRUE(fs::exists(folder / name)) << context << ": " << name;
            EXPECT_EQ(read_file(folder / name), bytes) << context << ": " << name;
        }
    }
};

} // namespace vexmor::test
