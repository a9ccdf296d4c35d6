#pragma once
// Reading single entries out of a zip archive (the client jar), over libzip: an entry is found
// by its exact, case-sensitive name and read whole, stored or DEFLATE-compressed, and accepted
// only when its length and CRC-32 match what the archive declares. An Archive is used by one
// thread at a time; separate Archives may be used on separate threads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "sys/result.hpp"

struct zip;

namespace vexmor::sys::zip {

class Archive {
public:
    // Opens an archive file for reading. Failure: the system error text when the file cannot be
    // opened, else the zip reader's description ("Not a zip archive", for instance).
    [[nodiscard]] static Result<Archive> open(const std::filesystem::path& path);

    // The index of the entry named exactly `name`; failure: the zip reader's description.
    [[nodiscard]] Result<std::uint64_t> find(std::string_view name) const;

    // The entry's bytes, decompressed and checked against its declared size and CRC-32.
    [[nodiscard]] Result<std::string> read(std::uint64_t index) const;

    // find, then read.
    [[nodiscard]] Result<std::string> read_entry(std::string_view name) const;

private:
    struct Closer {
        void operator()(::zip* archive) const;
    };
    explicit Archive(::zip* archive)
        : m_archive(archive)
    {
    }
    std::unique_ptr<::zip, Closer> m_archive;
};

} // namespace vexmor::sys::zip
