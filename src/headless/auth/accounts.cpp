// The accounts store: accounts.json, its legacy single-account predecessor, and the
// load-modify-save operations under ACCOUNTS_LOCK and the lock file beside the store.

#include "headless/auth/accounts.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unistd.h>

#include "headless/paths.hpp"
#include "sys/errors.hpp"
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

// The replacement character that stands in for bytes that were not UTF-8.
constexpr std::string_view DAMAGE_MARK = "\xEF\xBF\xBD";

bool record_is_damaged(const Account& account)
{
    for (const std::string* text : { &account.name, &account.uuid, &account.token, &account.refresh }) {
        if (text->find(DAMAGE_MARK) != std::string::npos)
            return true;
    }
    return false;
}

// `repaired`: the text had bytes that were not UTF-8 and were marked before parsing; a record
// carrying a mark is one of the damaged ones and is rejected, the others are kept.
AccountsFile accounts_file_from(const sys::Json& document, bool repaired)
{
    AccountsFile file;
    const sys::Json& selected = sys::json::member(document, "selected");
    if (selected.is_string())
        file.selected = selected.get<std::string>();
    const sys::Json& accounts = sys::json::member(document, "accounts");
    if (accounts.is_array()) {
        for (const sys::Json& record : accounts) {
            auto account = read_account(record);
            if (account && !(repaired && record_is_damaged(*account)))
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
Result<void> write_owner_only(const fs::path& path, std::string_view bytes)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Error { sys::last_os_error_text() };
    return sys::write_new_file(path, bytes, 0600);
}

// This process's temporary file. Writers of one process take turns under ACCOUNTS_LOCK, so
// one name per process keeps every writer to a file of its own.
fs::path temporary_path(const fs::path& path)
{
    return sys::with_replaced_extension(path, fmt::format("{}.tmp", ::getpid()));
}

// A temporary file of the store's as some launcher names it: this one's accounts.<pid>.tmp, or
// the older accounts.tmp that every process shared. Other names beside the store are not the
// launcher's.
bool is_temporary_name(std::string_view name, std::string_view stem)
{
    if (!name.starts_with(stem) || !name.ends_with(".tmp"))
        return false;
    name.remove_prefix(stem.size());
    name.remove_suffix(4);
    if (name.empty())
        return true;
    if (name.front() != '.' || name.size() == 1)
        return false;
    return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Temporary files of any process, the older shared name included: each holds the tokens of
// some save. Only called while the store's lock is held, when no launcher is between its
// write and its rename, so every one found is a leftover.
void remove_temporary_files(const fs::path& path)
{
    const std::string stem = path.stem().string();
    std::error_code code;
    for (fs::directory_iterator it(path.parent_path(), code), end; !code && it != end; it.increment(code)) {
        std::error_code unknown; // an entry that cannot be looked at is left, and the listing goes on
        if (is_temporary_name(it->path().filename().string(), stem)
            && fs::symlink_status(it->path(), unknown).type() == fs::file_type::regular)
            sys::remove_quietly(it->path());
    }
}

struct StoreRead {
    AccountsFile file;
    // accounts.json exists but could not be read: whatever it holds is not in `file`, so
    // nothing may be written over it.
    bool unreadable = false;
};

StoreRead read_store()
{
    fs::path path = paths::accounts_path();
    auto bytes = sys::read_file(path);
    StoreRead read;
    read.unreadable = !bytes.ok() && !sys::is_not_found(path);
    // Bytes that are not UTF-8 are marked, and cost only the records they stand in.
    const bool repaired = bytes.ok() && !sys::is_valid_utf8(bytes.value());
    std::string text = !bytes.ok() ? std::string() : repaired ? sys::to_valid_utf8(bytes.value()) : bytes.release_value();
    if (bytes.ok() && !repaired) {
        if (auto document = sys::json::parse(text); document.ok()) {
            read.file = accounts_file_from(document.value(), false);
            return read;
        }
    }

    if (auto legacy = read_json_file(paths::legacy_account_path())) {
        if (auto account = read_account(*legacy)) {
            read.file.selected = account->uuid;
            read.file.accounts.push_back(std::move(*account));
            return read;
        }
    }

    // A damaged accounts.json still holds the records written before the damage and those
    // the damage did not touch; a record cut inside one of its values lacks that key and is
    // rejected by read_account.
    if (!text.empty())
        read.file = accounts_file_from(sys::json::salvage(text), repaired);
    return read;
}

// One read-change-write of the store, held against this process's other threads by
// ACCOUNTS_LOCK and against other launcher processes by the lock file beside accounts.json.
struct HeldStore {
    std::unique_lock<std::mutex> guard;
    sys::FileLock lock;
    AccountsFile file;
};

Error not_saved(const std::string& why)
{
    return error("couldn't save {} ({})", paths::accounts_path().string(), why);
}

// A failure when the lock cannot be had or the store could not be read: the change is dropped.
Result<HeldStore> hold_store()
{
    std::unique_lock guard(ACCOUNTS_LOCK);
    fs::path path = paths::accounts_path();
    if (auto made = sys::create_dirs(path.parent_path()); !made.ok())
        return not_saved(made.error_text());
    auto lock = sys::FileLock::exclusive(sys::with_replaced_extension(path, "lock"));
    if (!lock.ok())
        return not_saved(lock.error_text());
    StoreRead read = read_store();
    if (read.unreadable)
        return not_saved("the saved accounts could not be read, so they were left as they are");
    return HeldStore { std::move(guard), lock.release_value(), std::move(read.file) };
}

bool has_account(const std::vector<Account>& accounts, std::string_view uuid)
{
    for (const auto& account : accounts) {
        if (account.uuid == uuid)
            return true;
    }
    return false;
}

// Puts the account in the place of the first record with `saved_uuid`; false when there is none.
bool replace_saved(std::vector<Account>& accounts, std::string_view saved_uuid, const Account& account)
{
    for (auto& existing : accounts) {
        if (existing.uuid == saved_uuid) {
            existing = account;
            return true;
        }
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

AccountsFile load_accounts() { return read_store().file; }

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

Result<void> save_accounts(std::string_view selected, const std::vector<Account>& accounts)
{
    fs::path path = paths::accounts_path();
    fs::path temporary = temporary_path(path);
    // A save that failed or was cut short earlier, in this launcher or another, may have left
    // tokens behind that are no longer the player's.
    remove_temporary_files(path);
    if (accounts.empty()) {
        sys::remove_quietly(path);
        sys::remove_quietly(paths::legacy_account_path());
        return ok();
    }

    ignore_failure(sys::create_dirs(path.parent_path()), "a folder that cannot be made shows in the write's own failure");

    sys::Json document = sys::Json::object();
    document["selected"] = std::string(selected);
    sys::Json list = sys::Json::array();
    for (const auto& account : accounts)
        list.push_back(account_json(account));
    document["accounts"] = std::move(list);

    // A write or rename that fails leaves no tokens behind in a temporary file either.
    if (auto written = write_owner_only(temporary, sys::json::compact(document)); !written.ok()) {
        remove_temporary_files(path);
        return not_saved(written.error_text());
    }
    if (auto renamed = sys::rename_file(temporary, path); !renamed.ok()) {
        remove_temporary_files(path);
        return not_saved(renamed.error_text());
    }
    sys::remove_quietly(paths::legacy_account_path());
    return ok();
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

Result<void> save_and_select(const Account& account)
{
    auto held = TRY(hold_store());
    upsert_account(held.file.accounts, account);
    return save_accounts(account.uuid, held.file.accounts);
}

Result<void> remove_account(std::string_view uuid)
{
    auto held = TRY(hold_store());
    AccountsFile& file = held.file;
    std::vector<Account> remaining;
    for (auto& account : file.accounts) {
        if (account.uuid != uuid)
            remaining.push_back(std::move(account));
    }
    if (remaining.empty())
        return save_accounts({}, remaining);
    std::string selected = has_account(remaining, file.selected) ? file.selected : remaining.front().uuid;
    return save_accounts(selected, remaining);
}

Result<void> select_account(std::string_view uuid)
{
    auto held = TRY(hold_store());
    const AccountsFile& file = held.file;
    if (!has_account(file.accounts, uuid))
        return ok();
    return save_accounts(uuid, file.accounts);
}

Result<void> replace_and_select(std::string_view saved_uuid, const Account& account)
{
    auto held = TRY(hold_store());
    if (!replace_saved(held.file.accounts, saved_uuid, account))
        return ok();
    return save_accounts(account.uuid, held.file.accounts);
}

Result<void> save_refreshed_account(std::string_view saved_uuid, const Account& account)
{
    auto held = TRY(hold_store());
    AccountsFile& file = held.file;
    if (!replace_saved(file.accounts, saved_uuid, account))
        return ok();
    std::string selected = has_account(file.accounts, file.selected) ? file.selected : account.uuid;
    return save_accounts(selected, file.accounts);
}

} // namespace vexmor::auth
