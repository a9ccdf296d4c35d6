#pragma once
// A data directory, a release key and a primary release server, all the test's own.

#include <gtest/gtest.h>

#include <memory>

#include "support/environment.hpp"
#include "support/keys.hpp"
#include "support/release_server.hpp"

namespace vexmor::test {

class ReleaseFixture : public ::testing::Test {
public:
    // A manifest with the given entries (JSON text of each, or empty for none).
    static std::string manifest_json(const std::string& launcher, const std::string& game, const std::string& extra = "");
    // An entry for this platform: {"version": v, "platforms": {"macos-x86_64": {file, sha256, size}}}.
    static std::string entry_json(const std::string& version, const std::string& file, const std::string& sha256,
        long long size);

protected:
    ReleaseFixture()
        : home_env("VEXMOR_HOME", home.path().string())
        , release_env("VEXMOR_RELEASE_URL", server.base_url())
        , key_setting([this](settings::Settings& s) { s.release_public_key = key.public_hex(); })
    {
    }

    TempDir home;
    SigningKey key;
    ReleaseServer server;
    ScopedEnv home_env;
    ScopedEnv release_env;
    ScopedSettings key_setting;
};

} // namespace vexmor::test
