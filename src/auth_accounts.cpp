// The accounts store: accounts.json, its legacy single-account predecessor, and the
// load-modify-save operations under ACCOUNTS_LOCK.

#include "auth.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "paths.hpp"
#include "sys/files.hpp"
#include "sys/text.hpp"

namespace vexmor::auth {

std::mutex ACCOUNTS_LOCK;

std::uint64_t unix_now()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool is_due_for_refresh(const Account& account, std::uint64_t now)
{
    return account.expires < now + REFRESH_MARGIN_SECS;
}

namespace {

// Builds the document as far as the text is valid JSON. A file cut short (a crash mid-write
// on a file system that lost the data, or a careless hand edit) still yields every record that
// was complete before the cut, instead of the whole store being forgotten at the next save.
// Scalars only arrive whole, so a record cut inside one of its values lacks that key and is
// rejected by read_account.
class SalvagingBuilder {
public:
    using number_integer_t = sys::Json::number_integer_t;
    using number_unsigned_t = sys::Json::number_unsigned_t;
    using number_float_t = sys::Json::number_float_t;
    using string_t = sys::Json::string_t;
    using binary_t = sys::Json::binary_t;

    bool null() { return add(sys::Json(nullptr)); }
    bool boolean(bool value) { return add(sys::Json(value)); }
    bool number_integer(number_integer_t value) { return add(sys::Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(sys::Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(sys::Json(value)); }
    bool string(string_t& value) { return add(sys::Json(std::move(value))); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open(sys::Json::object()); }
    bool key(string_t& value)
    {
        m_key = std::move(value);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(sys::Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    sys::Json take() { return std::move(m_root); }

private:
    sys::Json* place(sys::Json value)
    {
        if (m_open.empty()) {
            if (m_has_root)
                return nullptr;
            m_has_root = true;
            m_root = std::move(value);
            return &m_root;
        }
        sys::Json& parent = *m_open.back();
        if (parent.is_object()) {
            sys::Json& slot = parent[m_key];
            slot = std::move(value);
            return &slot;
        }
        parent.push_back(std::move(value));
        return &parent.back();
    }
    bool add(sys::Json value) { return place(std::move(value)) != nullptr; }
    bool open(sys::Json container)
    {
        sys::Json* placed = place(std::move(container));
        if (!placed)
            return false;
        m_open.push_back(placed);
        return true;
    }
    bool close()
    {
        if (m_open.empty())
            return false;
        m_open.pop_back();
        return true;
    }

    sys::Json m_root;
    bool m_has_root = false;
    // The containers still open, innermost last. Only the innermost one ever grows, so the
    // pointers to its ancestors stay valid.
    std::vector<sys::Json*> m_open;
    std::string m_key;
};

sys::Json salvage_json(std::string_view text)
{
    SalvagingBuilder builder;
    try {
        sys::Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception&) {
        // The builder keeps what it had; nothing else to recover.
    }
    return builder.take();
}

AccountsFile accounts_file_from(const sys::Json& document)
{
    AccountsFile file;
    const sys::Json& selected = sys::json::member(document, "selected");
    if (selected.is_string())
        file.selected = selected.get<std::string>();
    const sys::Json& accounts = sys::json::member(document, "accounts");
    if (accounts.is_array()) {
        for (const sys::Json& record : accounts) {
            if (auto account = read_account(record))
                file.accounts.push_back(std::move(*account));
        }
    }
    return file;
}

sys::Json account_json(const Account& account)
{
    sys::Json record = sys::Json::object();
    record["name"] = account.name;
    record["uuid"] = account.uuid;
    record["token"] = account.token;
    record["expires"] = account.expires;
    record["refresh"] = account.refresh;
    return record;
}

// Writes a file that only its owner may read. A stale file at the path, whatever its
// permissions, or a symbolic link planted there, is removed rather than reused: the new file
// is created by this call with mode 0600 (O_EXCL never follows a link), so the secrets are
// never readable by others, not even for a moment.
bool write_owner_only(const fs::path& path, std::string_view bytes)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The creation mask can only take bits away; make sure the owner can still read it back.
    bool written = ::fchmod(fd, 0600) == 0;
    while (written && !bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            written = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // The rename that follows must never put an empty or partial file in place of the old one.
    if (written && ::fsync(fd) != 0)
        written = false;
    if (::close(fd) != 0)
        written = false;
    return written;
}

bool has_account(const std::vector<Account>& accounts, std::string_view uuid)
{
    for (const auto& account : accounts) {
        if (account.uuid == uuid)
            return true;
    }
    return false;
}

} // namespace

std::optional<sys::Json> read_json_file(const fs::path& path)
{
    auto bytes = sys::read_file(path);
    if (!bytes.ok() || !sys::is_valid_utf8(bytes.value()))
        return std::nullopt;
    auto value = sys::json::parse(bytes.value());
    if (!value.ok())
        return std::nullopt;
    return value.release_value();
}

std::optional<Account> read_account(const sys::Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const sys::Json& name = sys::json::member(value, "name");
    const sys::Json& uuid = sys::json::member(value, "uuid");
    const sys::Json& token = sys::json::member(value, "token");
    const sys::Json& expires = sys::json::member(value, "expires");
    const sys::Json& refresh = sys::json::member(value, "refresh");
    // The reader keeps every non-negative integer that fits 64 bits as unsigned; negative ones,
    // fractions, exponents and larger numbers arrive as other number types.
    if (!name.is_string() || !uuid.is_string() || !token.is_string() || !refresh.is_string()
        || !expires.is_number_unsigned())
        return std::nullopt;
    return Account {
        .name = name.get<std::string>(),
        .uuid = uuid.get<std::string>(),
        .token = token.get<std::string>(),
        .refresh = refresh.get<std::string>(),
        .expires = expires.get<std::uint64_t>(),
    };
}

AccountsFile load_accounts()
{
    fs::path path = paths::accounts_path();
    if (auto document = read_json_file(path))
        return accounts_file_from(*document);

    if (auto legacy = read_json_file(paths::legacy_account_path())) {
        if (auto account = read_account(*legacy)) {
            AccountsFile file;
            file.selected = account->uuid;
            file.accounts.push_back(std::move(*account));
            return file;
        }
    }

    // A damaged accounts.json still holds the records written before the damage.
    auto bytes = sys::read_file(path);
    if (bytes.ok() && !bytes.value().empty())
        return accounts_file_from(salvage_json(bytes.value()));
    return {};
}

std::optional<Account> selected_account()
{
    AccountsFile file = load_accounts();
    if (file.accounts.empty())
        return std::nullopt;
    for (const auto& account : file.accounts) {
        if (account.uuid == file.selected)
            return account;
    }
    return file.accounts.front();
}

void save_accounts(std::string_view selected, const std::vector<Account>& accounts)
{
    fs::path path = paths::accounts_path();
    fs::path temporary = sys::with_replaced_extension(path, "tmp");
    if (accounts.empty()) {
        sys::remove_quietly(path);
        sys::remove_quietly(paths::legacy_account_path());
        // A save that failed earlier may have left the tokens of the last account behind.
        sys::remove_quietly(temporary);
        return;
    }

    (void)sys::create_dirs(path.parent_path());

    sys::Json document = sys::Json::object();
    document["selected"] = std::string(selected);
    sys::Json list = sys::Json::array();
    for (const auto& account : accounts)
        list.push_back(account_json(account));
    document["accounts"] = std::move(list);

    if (!write_owner_only(temporary, sys::json::compact(document)))
        return;
    if (!sys::rename_file(temporary, path).ok())
        return;
    sys::remove_quietly(paths::legacy_account_path());
}

void upsert_account(std::vector<Account>& accounts, Account account)
{
    for (auto& existing : accounts) {
        if (existing.uuid == account.uuid) {
            existing = std::move(account);
            return;
        }
    }
    accounts.push_back(std::move(account));
}

void save_and_select(const Account& account)
{
    std::lock_guard guard(ACCOUNTS_LOCK);
    std::vector<Account> accounts = load_accounts().accounts;
    upsert_account(accounts, account);
    save_accounts(account.uuid, accounts);
}

void remove_account(std::string_view uuid)
{
    std::lock_guard guard(ACCOUNTS_LOCK);
    AccountsFile file = load_accounts();
    std::vector<Account> remaining;
    for (auto& account : file.accounts) {
        if (account.uuid != uuid)
            remaining.push_back(std::move(account));
    }
    if (remaining.empty()) {
        save_accounts({}, remaining);
        return;
    }
    std::string selected = has_account(remaining, file.selected) ? file.selected : remaining.front().uuid;
    save_accounts(selected, remaining);
}

void select_account(std::string_view uuid)
{
    std::lock_guard guard(ACCOUNTS_LOCK);
    AccountsFile file = load_accounts();
    if (has_account(file.accounts, uuid))
        save_accounts(uuid, file.accounts);
}

void save_refreshed_account(const Account& account)
{
    std::lock_guard guard(ACCOUNTS_LOCK);
    AccountsFile file = load_accounts();
    upsert_account(file.accounts, account);
    std::string selected = has_account(file.accounts, file.selected) ? file.selected : account.uuid;
    save_accounts(selected, file.accounts);
}

} // namespace vexmor::auth
