/*
 * Tests the zip reader by writing archives into a temporary directory and checking what
 * `sys::zip::Archive` reports for them. Each test builds its archive in memory with
 * `test::make_zip`, saves it, and then calls `Archive::open` followed by `read_entry`. The first
 * test covers stored and deflated entries and exact name matching. The others cover files that are
 * missing, not zip archives, cut short, or holding damaged data.
 */
#include <gtest/gtest.h>

#include "support/environment.hpp"
#include "support/mojang_server.hpp"
#include "sys/zip.hpp"

using namespace vexmor;

namespace {

using test::binary_sample;

// Flips one byte of the archive `offset` bytes after where `needle` first stands.
std::string damaged_at(std::string archive, const std::string& needle, std::size_t offset)
{
    auto at = archive.find(needle);
    EXPECT_NE(at, std::string::npos);
    // XOR with a nonzero mask always changes the byte, so the copy is sure to differ from the
    // original at that spot.
    archive[at + offset] ^= 0x5a;
    return archive;
}

} // namespace

TEST(ZipArchive, ReadsStoredAndDeflatedEntriesByExactName)
{
    test::TempDir dir;
    // One MiB of a single repeated byte shrinks to very little when deflated, so the reader must
    // inflate it back to its full size.
    const std::string compressible(1 << 20, 'x');
    const std::string binary = binary_sample(70000);
    test::write_file(dir / "a.jar",
        test::make_zip({
            { "stored.bin", binary, test::ZipMethod::Stored },
            { "deflated.txt", compressible, test::ZipMethod::Deflate },
            { "empty", "", test::ZipMethod::Deflate },
            { "dir/Name.png", "upper", test::ZipMethod::Deflate },
        }));
    auto archive = sys::zip::Archive::open(dir / "a.jar");
    ASSERT_TRUE(archive.ok()) << archive.error_text();

    struct Case {
        const char* name;
        std::optional<std::string> expected;
    };
    // A case with no expected value must make `read_entry` fail. "dir/" fails because no directory
    // entry was written, only a file inside it.
    const Case cases[] = {
        { "stored.bin", binary },
        { "deflated.txt", compressible },
        { "empty", std::string() },
        { "dir/Name.png", std::string("upper") },
        { "dir/name.png", std::nullopt }, // case-sensitive
        { "Name.png", std::nullopt },     // the folder is part of the name
        { "dir/", std::nullopt },
    };
    for (const auto& c : cases) {
        auto bytes = archive->read_entry(c.name);
        if (c.expected) {
            ASSERT_TRUE(bytes.ok()) << c.name << ": " << bytes.error_text();
            EXPECT_EQ(*bytes, *c.expected) << c.name;
        } else {
            EXPECT_FALSE(bytes.ok()) << c.name;
        }
    }
}

TEST(ZipArchive, RefusesMissingForeignAndCutShortArchives)
{
    test::TempDir dir;
    std::string good = test::make_zip({ { "a", binary_sample(5000), test::ZipMethod::Stored } });
    test::write_file(dir / "text.jar", "this is not an archive at all, only some words");
    // Keeping only the first half drops the archive's end, where zip keeps its central directory.
    test::write_file(dir / "cut.jar", good.substr(0, good.size() / 2));

    auto missing = sys::zip::Archive::open(dir / "missing.jar");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error_text(), "No such file or directory (os error 2)");
    auto text = sys::zip::Archive::open(dir / "text.jar");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error_text(), "Not a zip archive");
    EXPECT_FALSE(sys::zip::Archive::open(dir / "cut.jar").ok());
}

TEST(ZipArchive, DamagedEntryDataFailsItsCrcCheck)
{
    test::TempDir dir;
    const std::string stored = "stored content that will be damaged in the middle";
    const std::string deflated = binary_sample(3000) + std::string(3000, 'y');
    std::string archive = test::make_zip({
        { "stored", stored, test::ZipMethod::Stored },
        { "deflated", deflated, test::ZipMethod::Deflate },
    });
    // The stored entry's bytes sit uncompressed in the archive, so the text itself is found and
    // its 25th byte (49 / 2 = 24) is flipped.
    test::write_file(dir / "stored.jar", damaged_at(archive, stored, stored.size() / 2));
    // The first "deflated" is the entry's local header name; its compressed data follows.
    test::write_file(dir / "deflated.jar", damaged_at(archive, "deflated", 500));

    for (const char* name : { "stored", "deflated" }) {
        auto opened = sys::zip::Archive::open(dir / (std::string(name) + ".jar"));
        ASSERT_TRUE(opened.ok()) << name << ": " << opened.error_text();
        auto bytes = opened->read_entry(name);
        ASSERT_FALSE(bytes.ok()) << name;
        EXPECT_FALSE(bytes.error_text().empty());
        // Damaged deflate data may fail while inflating, before any CRC is compared, so only the
        // stored entry has its exact message checked.
        if (std::string(name) == "stored") {
            EXPECT_EQ(bytes.error_text(), "CRC error");
        }
    }
}
