#include "sys/zip.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <zip.h>

#include "sys/errors.hpp"
#include "sys/fd.hpp"

namespace vexmor::sys::zip {

namespace {

constexpr std::size_t CHUNK = 64 * 1024;
// What is reserved up front at the most; a larger entry grows as it is read, so a header that
// lies about its size cannot make us allocate what the entry never delivers.
constexpr std::uint64_t MAX_RESERVE = 16 * 1024 * 1024;

std::string error_code_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

void Archive::Closer::operator()(::zip* archive) const { zip_discard(archive); }

Result<Archive> Archive::open(const std::filesystem::path& path)
{
    sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open())
        return Error { sys::last_os_error_text() };
    int code = 0;
    ::zip* archive = zip_fdopen(fd.get(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive)
        return Error { error_code_text(code) };
    // The descriptor passes to libzip only when the archive opens.
    (void)fd.release();
    return Archive(archive);
}

Result<std::uint64_t> Archive::find(std::string_view name) const
{
    std::string exact(name);
    zip_int64_t index = zip_name_locate(m_archive.get(), exact.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0)
        return Error { zip_strerror(m_archive.get()) };
    return static_cast<std::uint64_t>(index);
}

Result<std::string> Archive::read(std::uint64_t index) const
{
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(m_archive.get(), index, 0, &info) != 0)
        return Error { zip_strerror(m_archive.get()) };
    if (!(info.valid & ZIP_STAT_SIZE))
        return Error { "the archive does not say how large the entry is" };

    // libzip checks the CRC-32 itself once the last byte has been read and fails that read.
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(m_archive.get(), index, 0));
    if (!file)
        return Error { zip_strerror(m_archive.get()) };

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(info.size, MAX_RESERVE)));
    char buffer[CHUNK];
    for (;;) {
        zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0)
            return Error { zip_file_strerror(file.get()) };
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > info.size)
            break;
    }
    if (bytes.size() != info.size)
        return error("the entry {} holds {} bytes, not the {} the archive declares", info.name ? info.name : "",
            bytes.size(), info.size);
    return bytes;
}

Result<std::string> Archive::read_entry(std::string_view name) const
{
    std::uint64_t index = TRY(find(name));
    return read(index);
}

} // namespace vexmor::sys::zip
