/*
 * Builds the JSON text of a release manifest and of a single-platform entry, for tests to sign and
 * serve.
 */
#include "support/release_fixture.hpp"

#include <fmt/format.h>

namespace vexmor::test {

std::string ReleaseFixture::manifest_json(const std::string& launcher, const std::string& game, const std::string& extra)
{
    std::string body = "{\"published\": 1700000000";
    if (!launcher.empty())
        body += ", \"launcher\": " + launcher;
    if (!game.empty())
        body += ", \"game\": " + game;
    // extra is pasted in as it is before the closing brace, so it needs its own leading comma, as
    // in ", \"x\": 1".
    body += extra + "}";
    return body;
}

std::string ReleaseFixture::entry_json(const std::string& version, const std::string& file, const std::string& sha256,
    long long size)
{
    // In fmt, doubled braces are literal braces; version fills both the version and the notes.
    return fmt::format(R"({{"version": "{}", "notes": "notes of {}", "platforms": {{"macos-x86_64": {{"file": "{}", "sha256": "{}", "size": {}}}}}}})",
        version, version, file, sha256, size);
}

} // namespace vexmor::test
