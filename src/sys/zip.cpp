#include "sys/zip.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <zip.h>

#include "sys/errors.hpp"
#include "sys/fd.hpp"
#include "sys/library.hpp"

namespace vexmor::sys::zip {

namespace {

constexpr std::size_t CHUNK = 64 * 1024;
// What is reserved up front at the most; a larger entry grows as it is read, so a header that
// lies about its size cannot make us allocate what the entry never delivers.
constexpr std::uint64_t MAX_RESERVE = 16 * 1024 * 1024;

// libzip is loaded by the first archive opened instead of being linked: only the game file
// build reads a zip archive, and linked, libzip and the libraries it needs (OpenSSL's libcrypto
// among them) would be mapped before main() on every start. The header still gives the types
// and constants; the functions come from this table.
constexpr const char* LIBZIP = "libzip.so.4";

struct Libzip {
    decltype(&zip_fdopen) fdopen = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_strerror) strerror = nullptr;
    decltype(&zip_error_init_with_code) error_init_with_code = nullptr;
    decltype(&zip_error_strerror) error_strerror = nullptr;
    decltype(&zip_error_fini) error_fini = nullptr;
    decltype(&zip_name_locate) name_locate = nullptr;
    decltype(&zip_stat_init) stat_init = nullptr;
    decltype(&zip_stat_index) stat_index = nullptr;
    decltype(&zip_fopen_index) fopen_index = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_file_strerror) file_strerror = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
};

Result<Libzip> load_libzip()
{
    Library library = TRY(Library::load("zip library", LIBZIP));
    Libzip z;
    TRY(library.resolve("zip_fdopen", z.fdopen));
    TRY(library.resolve("zip_discard", z.discard));
    TRY(library.resolve("zip_strerror", z.strerror));
    TRY(library.resolve("zip_error_init_with_code", z.error_init_with_code));
    TRY(library.resolve("zip_error_strerror", z.error_strerror));
    TRY(library.resolve("zip_error_fini", z.error_fini));
    TRY(library.resolve("zip_name_locate", z.name_locate));
    TRY(library.resolve("zip_stat_init", z.stat_init));
    TRY(library.resolve("zip_stat_index", z.stat_index));
    TRY(library.resolve("zip_fopen_index", z.fopen_index));
    TRY(library.resolve("zip_fread", z.fread));
    TRY(library.resolve("zip_file_strerror", z.file_strerror));
    TRY(library.resolve("zip_fclose", z.fclose));
    return z;
}

// Loaded by the first caller, on whichever thread; the others wait for it (a function-local
// static), and a failure stays the answer of every later open.
const Result<Libzip>& loaded_libzip()
{
    static const Result<Libzip> loaded = load_libzip();
    return loaded;
}

// The table, once an archive is open (and so the library loaded).
const Libzip& libzip()
{
    return loaded_libzip().value();
}

std::string error_code_text(int code)
{
    zip_error_t error;
    libzip().error_init_with_code(&error, code);
    std::string text = libzip().error_strerror(&error);
    libzip().error_fini(&error);
    return text;
}

struct FileCloser {
    void operator()(zip_file_t* file) const { libzip().fclose(file); }
};

} // namespace

void Archive::Closer::operator()(::zip* archive) const { libzip().discard(archive); }

Result<Archive> Archive::open(const std::filesystem::path& path)
{
    if (!loaded_libzip().ok())
        return Error { loaded_libzip().error_text() };
    sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open())
        return Error { sys::last_os_error_text() };
    int code = 0;
    ::zip* archive = libzip().fdopen(fd.get(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive)
        return Error { error_code_text(code) };
    // The descriptor passes to libzip only when the archive opens.
    (void)fd.release();
    return Archive(archive);
}

Result<std::uint64_t> Archive::find(std::string_view name) const
{
    std::string exact(name);
    zip_int64_t index = libzip().name_locate(m_archive.get(), exact.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0)
        return Error { libzip().strerror(m_archive.get()) };
    return static_cast<std::uint64_t>(index);
}

Result<std::string> Archive::read(std::uint64_t index) const
{
    zip_stat_t info;
    libzip().stat_init(&info);
    if (libzip().stat_index(m_archive.get(), index, 0, &info) != 0)
        return Error { libzip().strerror(m_archive.get()) };
    if (!(info.valid & ZIP_STAT_SIZE))
        return Error { "the archive does not say how large the entry is" };

    // libzip checks the CRC-32 itself once the last byte has been read and fails that read.
    std::unique_ptr<zip_file_t, FileCloser> file(libzip().fopen_index(m_archive.get(), index, 0));
    if (!file)
        return Error { libzip().strerror(m_archive.get()) };

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(info.size, MAX_RESERVE)));
    char buffer[CHUNK];
    for (;;) {
        zip_int64_t n = libzip().fread(file.get(), buffer, sizeof buffer);
        if (n < 0)
            return Error { libzip().file_strerror(file.get()) };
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
