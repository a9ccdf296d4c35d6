#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "windowed/assets.hpp"

using namespace vexmor;

namespace {

std::string source_file(const char* relative)
{
    // The fixture folder is tests/fixtures of the source tree; the icons are in assets/.
    auto root = std::filesystem::path(VEXMOR_FIXTURE_DIR).parent_path().parent_path();
    std::ifstream in(root / "assets" / relative, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

TEST(AssetSource, ServesTheThreeIconsByExactPath)
{
    assets::Assets source;
    for (const char* path : { "icons/discord.svg", "icons/chevron.svg", "icons/check.svg" }) {
        auto bytes = source.load(path);
        ASSERT_TRUE(bytes.has_value()) << path;
        std::string text(bytes->begin(), bytes->end());
        EXPECT_EQ(text, source_file(path)) << path;
        EXPECT_TRUE(text.starts_with("<svg ")) << path;
        // Served from the program's data: two lookups see the same bytes, not copies.
        EXPECT_EQ(source.load(path)->data(), bytes->data()) << path;
    }
}

TEST(AssetSource, UnknownPathsYieldNothing)
{
    assets::Assets source;
    for (const char* path : { "", "icons", "icons/", "Icons/discord.svg", "icons/Discord.svg", "/icons/discord.svg",
             "icons/discord.svg ", "./icons/check.svg", "icons/app-icon.png", "chevron.svg" })
        EXPECT_FALSE(source.load(path).has_value()) << '"' << path << '"';
    EXPECT_TRUE(source.list("icons").empty());
    EXPECT_TRUE(source.list("").empty());
}
