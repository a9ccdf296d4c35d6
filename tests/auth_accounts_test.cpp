/*
 * Tests the account store against a fresh VEXMOR_HOME in each test, so every paths:: lookup
 * resolves inside a temporary directory. The tests pin the exact compact form of a save and how
 * the older single-account file is read and then retired. They check what survives truncated,
 * malformed, deeply nested or invalid-byte documents, and how selection and upsert/remove behave.
 * Saves are checked to go through a per-process temporary file and a rename, where a failure
 * leaves the store and legacy file untouched, files end up owner-only, links are not followed and
 * leftover temporaries are removed. Threads and separate processes save at the same time, and no
 * account may be lost.
 */
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "headless/auth/accounts.hpp"
#include "headless/paths.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "sys/process.hpp"

using namespace vexmor;
using auth::Account;

namespace {

namespace fs = std::filesystem;

// The token and refresh values are derived from the uuid. Comparing a loaded record with
// make_account(name, uuid) therefore also checks that its secrets and default expiry came through
// intact.
Account make_account(std::string name, std::string uuid, std::uint64_t expires = 1700000000)
{
    return Account {
        .name = name,
        .uuid = uuid,
        .token = "token-of-" + uuid,
        .refresh = "refresh-of-" + uuid,
        .expires = expires,
    };
}

std::vector<std::string> uuids_of(const std::vector<Account>& accounts)
{
    std::vector<std::string> uuids;
    for (const auto& account : accounts)
        uuids.push_back(account.uuid);
    return uuids;
}

// lstat reports a link's own mode rather than its target's. On failure it returns 07777, which no
// expectation here (0600, 0644) matches, so a missing file fails the check.
unsigned mode_of(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return 07777;
    return info.st_mode & 07777;
}

// A data directory of its own for each test; the store's paths follow VEXMOR_HOME.
class AccountsStore : public ::testing::Test {
protected:
    // home is declared before env, so it is built first and env can take its path. They are
    // destroyed in reverse order, which restores the variable before the directory goes.
    test::TempDir home;
    test::ScopedEnv env { "VEXMOR_HOME", home.path().string() };

    // These paths are worked out on each call, so they follow the VEXMOR_HOME that the fixture
    // set.
    fs::path accounts() const { return paths::accounts_path(); }
    // This process's own temporary file.
    fs::path temporary() const { return paths::launcher_dir() / ("accounts." + std::to_string(::getpid()) + ".tmp"); }
    fs::path legacy() const { return paths::legacy_account_path(); }
    void write_accounts(std::string_view text) const { test::write_file(accounts(), text); }
    void write_legacy(std::string_view text) const { test::write_file(legacy(), text); }
};

// This is a single account object, not a store document. The failure tests use it byte-for-byte to
// show the legacy file was not touched.
constexpr const char* LEGACY_RECORD
    = R"({"name":"Old","uuid":"old-id","token":"t","expires":5,"refresh":"r"})";

} // namespace

TEST_F(AccountsStore, SavedFileIsCompactWithKeysInTheirFixedOrder)
{
    // The name holds a quote, a backslash, a tab and non-ASCII letters, and expires is the largest
    // 64-bit value. Together they test escaping and the full integer range.
    Account odd = make_account("Quote\" Back\\ Tab\t Ünï", "u2", 18446744073709551615ull);
    EXPECT_TRUE(auth::save_accounts("u2", { make_account("Alex", "u1", 1700000000), odd }).ok());
    // There are no blanks anywhere. "selected" comes first, each record's keys are in the order
    // name, uuid, token, expires, refresh, and the non-ASCII text is written unescaped.
    EXPECT_EQ(test::read_file(accounts()),
        R"({"selected":"u2","accounts":[)"
        R"({"name":"Alex","uuid":"u1","token":"token-of-u1","expires":1700000000,"refresh":"refresh-of-u1"},)"
        R"({"name":"Quote\" Back\\ Tab\t Ünï","uuid":"u2","token":"token-of-u2","expires":18446744073709551615,"refresh":"refresh-of-u2"}]})");

    auth::AccountsFile loaded = auth::load_accounts();
    EXPECT_EQ(loaded.selected, "u2");
    ASSERT_EQ(loaded.accounts.size(), 2u);
    EXPECT_EQ(loaded.accounts[1], odd);
}

// With only the legacy file present, its one record is both listed and selected. The first save
// writes accounts.json with the legacy record first, adds the new one after it and deletes the
// legacy file.
TEST_F(AccountsStore, LegacyAccountLoadsSelectedAndIsRemovedByTheFirstSave)
{
    write_legacy(LEGACY_RECORD);
    auth::AccountsFile loaded = auth::load_accounts();
    EXPECT_EQ(loaded.selected, "old-id");
    EXPECT_EQ(uuids_of(loaded.accounts), std::vector<std::string> { "old-id" });
    ASSERT_TRUE(auth::selected_account());
    EXPECT_EQ(auth::selected_account()->name, "Old");

    EXPECT_TRUE(auth::save_and_select(make_account("New", "new-id")).ok());
    EXPECT_FALSE(fs::exists(legacy()));
    loaded = auth::load_accounts();
    EXPECT_EQ(loaded.selected, "new-id");
    EXPECT_EQ(uuids_of(loaded.accounts), (std::vector<std::string> { "old-id", "new-id" }));
}

// These texts all parse but lack an accounts array. They read as an empty store, and the legacy
// file is not consulted, unlike in the test below.
TEST_F(AccountsStore, DocumentsWithoutAListAreEmptyAndHideTheLegacyFile)
{
    write_legacy(LEGACY_RECORD);
    for (const char* text : { "null", "[]", "{}", R"({"selected":3,"accounts":5})", R"("text")" }) {
        write_accounts(text);
        auth::AccountsFile loaded = auth::load_accounts();
        EXPECT_TRUE(loaded.accounts.empty()) << text;
        EXPECT_EQ(loaded.selected, "") << text;
        EXPECT_FALSE(auth::selected_account()) << text;
    }
}

// Texts that cannot be parsed at all make the loader fall back to the legacy file, selection
// included.
TEST_F(AccountsStore, UnreadableDocumentsFallBackToTheLegacyFile)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        { "cut short", R"({"selected":"a","accounts":[{"name":"A","uu)" },
        { "garbage", "\x01\x02garbage\xff" },
        { "invalid UTF-8 in a string", "{\"selected\":\"\xc3\x28\",\"accounts\":[]}" },
        { "empty", "" },
    };
    write_legacy(LEGACY_RECORD);
    for (const auto& c : cases) {
        write_accounts(c.text);
        auth::AccountsFile loaded = auth::load_accounts();
        EXPECT_EQ(uuids_of(loaded.accounts), std::vector<std::string> { "old-id" }) << c.name;
        EXPECT_EQ(loaded.selected, "old-id") << c.name;
    }
}

TEST_F(AccountsStore, CutShortDocumentKeepsTheRecordsCompleteBeforeTheCut)
{
    EXPECT_TRUE(auth::save_accounts("b", { make_account("A", "a"), make_account("B", "b"), make_account("C", "c") }).ok());
    std::string whole = test::read_file(accounts());
    // Cut inside the third record, inside the second record's refresh token, and right after it.
    std::size_t third = whole.find(R"({"name":"C")");
    // "refresh-of-b" + 8 cuts just after "refresh-", in the middle of b's refresh value. third - 1
    // is the comma before C's record, so that cut ends right after b's closing brace. A length of
    // 14 keeps {"selected":"b with no closing quote.
    std::size_t second_refresh_end = whole.find("refresh-of-b") + 8;
    struct Case {
        const char* name;
        std::size_t length;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "inside the third record", third + 20, { "a", "b" } },
        { "inside a token", second_refresh_end, { "a" } },
        { "after a complete record", third - 1, { "a", "b" } },
        { "inside the selection", 14, {} },
    };
    for (const auto& c : cases) {
        write_accounts(whole.substr(0, c.length));
        auth::AccountsFile loaded = auth::load_accounts();
        EXPECT_EQ(uuids_of(loaded.accounts), c.expected) << c.name;
        // Every rescued record must be whole, with no shortened token or refresh value.
        for (const auto& account : loaded.accounts)
            EXPECT_EQ(account, make_account(account.name, account.uuid)) << c.name;
    }

    // The next save writes the rescued records back together with the new one.
    write_accounts(whole.substr(0, third + 20));
    // The rescued a and b from the truncated file are written back with d appended.
    EXPECT_TRUE(auth::save_and_select(make_account("D", "d")).ok());
    EXPECT_EQ(uuids_of(auth::load_accounts().accounts), (std::vector<std::string> { "a", "b", "d" }));
}

TEST_F(AccountsStore, DeeplyNestedDocumentsReadAsEmptyWithoutCrashing)
{
    // 200000 open brackets, first unclosed and then balanced. Either way the load must return an
    // empty list.
    const std::size_t depth = 200000;
    const std::string cut = R"({"accounts":)" + std::string(depth, '[');
    const std::string whole = cut + std::string(depth, ']') + "}";
    for (const std::string* text : { &cut, &whole }) {
        write_accounts(*text);
        EXPECT_TRUE(auth::load_accounts().accounts.empty());
    }
}

TEST_F(AccountsStore, InvalidRecordsAreSkippedAndDroppedByTheNextSave)
{
    // Each record breaks one rule. expires is a string, negative, fractional, written with an
    // exponent, or 2^64, one past the 64-bit range. Or refresh is missing, the name is a number,
    // the uuid is null, or the entry is not an object.
    const char* invalid[] = {
        R"({"name":"S","uuid":"s","token":"t","expires":"5","refresh":"r"})",
        R"({"name":"N","uuid":"n","token":"t","expires":-5,"refresh":"r"})",
        R"({"name":"F","uuid":"f","token":"t","expires":1.5,"refresh":"r"})",
        R"({"name":"E","uuid":"e","token":"t","expires":1e3,"refresh":"r"})",
        R"({"name":"B","uuid":"b","token":"t","expires":18446744073709551616,"refresh":"r"})",
        R"({"name":"M","uuid":"m","token":"t","expires":5})",
        R"({"name":7,"uuid":"x","token":"t","expires":5,"refresh":"r"})",
        R"({"name":"Z","uuid":null,"token":"t","expires":5,"refresh":"r"})",
        R"(["name","uuid"])",
        R"("account")",
    };
    std::string text = R"({"accounts":[)";
    for (const char* record : invalid)
        text += std::string(record) + ",";
    // Key order, blanks and extra keys do not matter to the reader.
    text += R"( { "refresh" : "r", "extra" : [1], "expires" : 0, "token" : "t", "uuid" : "ok", "name" : "Ok" } ],)"
            R"( "selected" : "ok" })";
    write_accounts(text);

    auth::AccountsFile loaded = auth::load_accounts();
    EXPECT_EQ(loaded.selected, "ok");
    ASSERT_EQ(uuids_of(loaded.accounts), std::vector<std::string> { "ok" });
    EXPECT_EQ(loaded.accounts[0], (Account { .name = "Ok", .uuid = "ok", .token = "t", .refresh = "r", .expires = 0 }));

    // Selecting forces a rewrite in the compact form, which drops the invalid records, the extra
    // key and the blanks.
    EXPECT_TRUE(auth::select_account("ok").ok());
    EXPECT_EQ(test::read_file(accounts()),
        R"({"selected":"ok","accounts":[{"name":"Ok","uuid":"ok","token":"t","expires":0,"refresh":"r"}]})");
}

TEST_F(AccountsStore, SelectionThatNamesNoAccountFallsBackToTheFirst)
{
    // The recorded selection "gone" names no account, so selected_account reports the first one.
    EXPECT_TRUE(auth::save_accounts("gone", { make_account("A", "a"), make_account("B", "b") }).ok());
    ASSERT_TRUE(auth::selected_account());
    EXPECT_EQ(auth::selected_account()->uuid, "a");

    // With a selection that names no account, saving a refresh of b records b as the selection.
    EXPECT_TRUE(auth::save_refreshed_account("b", make_account("B2", "b", 99)).ok());
    auth::AccountsFile loaded = auth::load_accounts();
    EXPECT_EQ(loaded.selected, "b");
    EXPECT_EQ(loaded.accounts[1], make_account("B2", "b", 99));
}

TEST_F(AccountsStore, RefreshedAccountKeepsARecordedSelection)
{
    EXPECT_TRUE(auth::save_accounts("a", { make_account("A", "a"), make_account("B", "b") }).ok());
    EXPECT_TRUE(auth::save_refreshed_account("b", make_account("B", "b", 42)).ok());
    auth::AccountsFile loaded = auth::load_accounts();
    EXPECT_EQ(loaded.selected, "a");
    EXPECT_EQ(loaded.accounts[1].expires, 42u);

    // A profile whose id changed takes the place of the record it was refreshed from.
    EXPECT_TRUE(auth::save_refreshed_account("b", make_account("B", "b-new")).ok());
    // The record with the new uuid stays in b's place (second), rather than being appended.
    EXPECT_EQ(uuids_of(auth::load_accounts().accounts), (std::vector<std::string> { "a", "b-new" }));
}

TEST_F(AccountsStore, UpsertReplacesTheFirstMatchInPlaceAndRemoveTakesEveryMatch)
{
    std::vector<Account> list = { make_account("A", "a"), make_account("D1", "dup"), make_account("D2", "dup") };
    // Only the first "dup" (index 1) is replaced, and the second keeps its name D2.
    auth::upsert_account(list, make_account("D3", "dup", 7));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], make_account("D3", "dup", 7));
    EXPECT_EQ(list[2].name, "D2");
    auth::upsert_account(list, make_account("Z", "z"));
    EXPECT_EQ(uuids_of(list), (std::vector<std::string> { "a", "dup", "dup", "z" }));
    // Uuids compare as exact bytes.
    auth::upsert_account(list, make_account("Upper", "A"));
    // "A" differs from "a", so upsert appends it as a fifth record.
    EXPECT_EQ(list.size(), 5u);

    EXPECT_TRUE(auth::save_accounts("dup", list).ok());
    // Both "dup" records go. The load then reports "a" as selected, since the selected uuid is
    // gone.
    EXPECT_TRUE(auth::remove_account("dup").ok());
    auth::AccountsFile loaded = auth::load_accounts();
    EXPECT_EQ(uuids_of(loaded.accounts), (std::vector<std::string> { "a", "z", "A" }));
    EXPECT_EQ(loaded.selected, "a");
}

TEST_F(AccountsStore, RemoveKeepsASelectionThatStillNamesAnAccount)
{
    EXPECT_TRUE(auth::save_accounts("b", { make_account("A", "a"), make_account("B", "b") }).ok());
    EXPECT_TRUE(auth::remove_account("a").ok());
    auth::AccountsFile loaded = auth::load_accounts();
    EXPECT_EQ(loaded.selected, "b");
    EXPECT_EQ(uuids_of(loaded.accounts), std::vector<std::string> { "b" });
}

TEST_F(AccountsStore, RemovingTheLastAccountDeletesTheStore)
{
    write_legacy(LEGACY_RECORD);
    EXPECT_TRUE(auth::save_accounts("a", { make_account("A", "a") }).ok());
    // The legacy file is written again after the first save removed it, so this checks that
    // removing the last account clears it too.
    write_legacy(LEGACY_RECORD);
    test::write_file(temporary(), "left by an earlier failed save");

    EXPECT_TRUE(auth::remove_account("a").ok());
    EXPECT_FALSE(fs::exists(accounts()));
    EXPECT_FALSE(fs::exists(legacy()));
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_TRUE(auth::load_accounts().accounts.empty());
    EXPECT_FALSE(auth::selected_account());
}

TEST_F(AccountsStore, SelectingAnUnknownAccountWritesNothing)
{
    // Hand-written layout: any rewrite would show as changed bytes.
    std::string text = R"({ "selected": "a", "accounts": [ )" + std::string(LEGACY_RECORD) + "]}";
    // select_account with an unknown uuid succeeds, but the file keeps its hand-written bytes.
    write_accounts(text);
    EXPECT_TRUE(auth::select_account("nobody").ok());
    EXPECT_EQ(test::read_file(accounts()), text);

    EXPECT_TRUE(auth::select_account("old-id").ok());
    EXPECT_EQ(auth::load_accounts().selected, "old-id");
    EXPECT_NE(test::read_file(accounts()), text);
}

TEST_F(AccountsStore, FailedWriteLeavesTheStoreAsItWas)
{
    write_legacy(LEGACY_RECORD);
    // A folder where the temporary file should go: the write fails even for root.
    fs::create_directories(temporary() / "blocked");
    // A folder at the temporary path makes creating the temporary file fail. accounts.json must
    // not appear, and the legacy file stays and is still what gets read.
    EXPECT_FALSE(auth::save_and_select(make_account("New", "new-id")).ok());
    EXPECT_FALSE(fs::exists(accounts()));
    EXPECT_EQ(test::read_file(legacy()), LEGACY_RECORD);
    EXPECT_EQ(uuids_of(auth::load_accounts().accounts), std::vector<std::string> { "old-id" });

    fs::remove_all(temporary());
    EXPECT_TRUE(auth::save_accounts("a", { make_account("A", "a") }).ok());
    std::string saved = test::read_file(accounts());
    // The second half checks that an existing store also keeps its exact bytes after a failed
    // save.
    fs::create_directories(temporary() / "blocked");
    EXPECT_FALSE(auth::save_and_select(make_account("B", "b")).ok());
    EXPECT_EQ(test::read_file(accounts()), saved);
}

TEST_F(AccountsStore, FailedRenameKeepsTheLegacyFile)
{
    write_legacy(LEGACY_RECORD);
    // A non-empty folder in the place of accounts.json cannot be replaced by a rename.
    fs::create_directories(accounts() / "blocked");
    // The rename fails, so the legacy record must still be both on disk and what is read.
    EXPECT_FALSE(auth::save_and_select(make_account("New", "new-id")).ok());
    EXPECT_TRUE(fs::is_directory(accounts()));
    EXPECT_EQ(test::read_file(legacy()), LEGACY_RECORD);
    EXPECT_EQ(uuids_of(auth::load_accounts().accounts), std::vector<std::string> { "old-id" });
}

TEST_F(AccountsStore, FilesAreOwnerOnlyWhateverTheMaskAndStaleTemporaryFile)
{
    // With umask 0, any mode the store asks for takes full effect. The stale 0666 temporary file
    // must not pass its mode on to accounts.json, which must end up 0600.
    mode_t previous_mask = ::umask(0);
    fs::create_directories(paths::launcher_dir());

    // A stale temporary file readable by everyone.
    test::write_file(temporary(), "stale");
    ::chmod(temporary().c_str(), 0666);
    EXPECT_TRUE(auth::save_accounts("a", { make_account("A", "a") }).ok());
    EXPECT_EQ(mode_of(accounts()), 0600u);

    // A symbolic link in the temporary file's place must not be followed.
    fs::path outside = home / "outside.txt";
    // The link's target must keep its text and its 0644 mode after a successful save through the
    // temporary path.
    test::write_file(outside, "not yours");
    ::chmod(outside.c_str(), 0644);
    fs::create_symlink(outside, temporary());
    EXPECT_TRUE(auth::save_and_select(make_account("B", "b")).ok());
    EXPECT_EQ(test::read_file(outside), "not yours");
    EXPECT_EQ(mode_of(outside), 0644u);
    EXPECT_EQ(mode_of(accounts()), 0600u);
    EXPECT_EQ(uuids_of(auth::load_accounts().accounts), (std::vector<std::string> { "a", "b" }));

    // The temporary file itself, while it is there: a rename that fails removes it.
    fs::remove(accounts());
    // A non-empty folder at accounts.json makes the rename fail, and the failing save must remove
    // the temporary file it wrote. Only EXPECTs come before it, so the umask restore below always
    // runs.
    fs::create_directories(accounts() / "blocked");
    test::write_file(temporary(), "stale");
    ::chmod(temporary().c_str(), 0666);
    EXPECT_FALSE(auth::save_accounts("a", { make_account("A", "a") }).ok());
    EXPECT_FALSE(fs::exists(temporary()));

    ::umask(previous_mask);
}

TEST_F(AccountsStore, ConcurrentWritersNeverLoseAnAccount)
{
    // 6 sign-in threads each add 15 new uuids while 4 refreshers each rewrite their own record 15
    // times. That gives 4 + 6 × 15 = 94 accounts at the end.
    constexpr int SIGN_INS = 6;
    constexpr int REFRESHERS = 4;
    constexpr int ROUNDS = 15;
    std::vector<Account> existing;
    for (int i = 0; i < REFRESHERS; ++i)
        existing.push_back(make_account("R" + std::to_string(i), "r" + std::to_string(i), 0));
    EXPECT_TRUE(auth::save_accounts("r0", existing).ok());
    std::vector<std::thread> threads;
    for (int i = 0; i < SIGN_INS; ++i) {
        threads.emplace_back([i] {
            for (int round = 0; round < ROUNDS; ++round)
                EXPECT_TRUE(auth::save_and_select(make_account("S", "s" + std::to_string(i) + "-" + std::to_string(round))).ok());
        });
    }
    for (int i = 0; i < REFRESHERS; ++i) {
        threads.emplace_back([i] {
            for (int round = 1; round <= ROUNDS; ++round)
                EXPECT_TRUE(auth::save_refreshed_account(
                    "r" + std::to_string(i), make_account("R" + std::to_string(i), "r" + std::to_string(i), round)).ok());
        });
    }
    // The main thread switches accounts meanwhile.
    for (int round = 0; round < ROUNDS; ++round)
        EXPECT_TRUE(auth::select_account("r" + std::to_string(round % REFRESHERS)).ok());
    for (auto& thread : threads)
        thread.join();

    auth::AccountsFile loaded = auth::load_accounts();
    EXPECT_EQ(loaded.accounts.size(), static_cast<std::size_t>(REFRESHERS + SIGN_INS * ROUNDS));
    // The refreshed records keep the first four places, and each ends with expires 15 from its
    // last round, so no later write brought back an older copy.
    for (int i = 0; i < REFRESHERS; ++i)
        EXPECT_EQ(loaded.accounts[i].expires, static_cast<std::uint64_t>(ROUNDS)) << i;
    for (int i = 0; i < SIGN_INS; ++i) {
        for (int round = 0; round < ROUNDS; ++round) {
            std::string uuid = "s" + std::to_string(i) + "-" + std::to_string(round);
            auto uuids = uuids_of(loaded.accounts);
            EXPECT_NE(std::find(uuids.begin(), uuids.end(), uuid), uuids.end()) << uuid;
        }
    }
    EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(AccountsStore, ABadByteCostsOnlyItsOwnRecord)
{
    std::string first = R"({"name":"A","uuid":"a","token":"ta","expires":1,"refresh":"ra"})";
    std::string second = "{\"name\":\"B\xFF\",\"uuid\":\"b\",\"token\":\"tb\",\"expires\":2,\"refresh\":\"rb\"}";
    std::string third = R"({"name":"C","uuid":"c","token":"tc","expires":3,"refresh":"rc"})";
    write_accounts(R"({"selected":"c","accounts":[)" + first + "," + second + "," + third + "]}");
    EXPECT_EQ(uuids_of(auth::load_accounts().accounts), (std::vector<std::string> { "a", "c" }));

    EXPECT_TRUE(auth::save_and_select(make_account("D", "d")).ok());
    auth::AccountsFile saved = auth::load_accounts();
    EXPECT_EQ(uuids_of(saved.accounts), (std::vector<std::string> { "a", "c", "d" }));
    EXPECT_EQ(saved.selected, "d");
}

TEST_F(AccountsStore, AStoreThatCannotBeReadIsNeverReplaced)
{
    // A link that leads back to itself: it exists, yet no one, root included, can read through it.
    fs::create_directories(paths::launcher_dir());
    // The link points to its own name. It exists, yet reading through it fails, so load falls back
    // to the legacy file.
    fs::create_symlink("accounts.json", accounts());
    write_legacy(LEGACY_RECORD);
    EXPECT_EQ(uuids_of(auth::load_accounts().accounts), std::vector<std::string> { "old-id" });

    // All four writers must fail without replacing the link, touching the legacy file or leaving a
    // temporary behind.
    EXPECT_FALSE(auth::save_and_select(make_account("New", "new-id")).ok());
    EXPECT_FALSE(auth::save_refreshed_account("new-id", make_account("New", "new-id")).ok());
    EXPECT_FALSE(auth::select_account("old-id").ok());
    EXPECT_FALSE(auth::remove_account("old-id").ok());
    EXPECT_TRUE(fs::is_symlink(accounts()));
    EXPECT_EQ(fs::read_symlink(accounts()), "accounts.json");
    EXPECT_EQ(test::read_file(legacy()), LEGACY_RECORD);
    EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(AccountsStore, LauncherProcessesSavingAtOnceKeepEveryAccount)
{
    constexpr int PROCESSES = 4;
    constexpr int SAVES = 40;
    std::vector<pid_t> children;
    for (int i = 0; i < PROCESSES; ++i) {
        // Each child runs the helper program with a prefix p0..p3 and a count of 40, and is
        // expected to save uuids p{i}-0 to p{i}-39.
        auto child = sys::process::spawn({ test::test_program("account_saver"), { "p" + std::to_string(i), std::to_string(SAVES) }, {} });
        ASSERT_TRUE(child.ok()) << child.error_text();
        children.push_back(child->pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(sys::process::exit_status_text(status), "exit status: 0");
    }

    std::vector<std::string> uuids = uuids_of(auth::load_accounts().accounts);
    // 4 × 40 = 160 accounts are expected, with no .tmp file left in the launcher folder by any
    // process.
    EXPECT_EQ(uuids.size(), static_cast<std::size_t>(PROCESSES * SAVES));
    for (int i = 0; i < PROCESSES; ++i) {
        for (int save = 0; save < SAVES; ++save) {
            std::string uuid = "p" + std::to_string(i) + "-" + std::to_string(save);
            EXPECT_NE(std::find(uuids.begin(), uuids.end(), uuid), uuids.end()) << uuid;
        }
    }
    for (const auto& entry : fs::directory_iterator(paths::launcher_dir()))
        EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

TEST_F(AccountsStore, ARefreshedAccountOnlyTakesThePlaceOfItsSavedRecord)
{
    struct Case {
        const char* name;
        std::function<Result<void>(const Account&)> store;
        std::string selected_after;
    };
    // replace_and_select makes the refreshed account the selection. save_refreshed_account keeps
    // the recorded selection "a".
    const Case cases[] = {
        { "launch", [](const Account& a) { return auth::replace_and_select("b", a); }, "b" },
        { "other account", [](const Account& a) { return auth::save_refreshed_account("b", a); }, "a" },
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(auth::save_accounts("a", { make_account("A", "a"), make_account("B", "b") }).ok());
        EXPECT_TRUE(c.store(make_account("B", "b", 77)).ok()) << c.name;
        auto loaded = auth::load_accounts();
        EXPECT_EQ(uuids_of(loaded.accounts), (std::vector<std::string> { "a", "b" })) << c.name;
        EXPECT_EQ(loaded.accounts[1].expires, 77u) << c.name;
        EXPECT_EQ(loaded.selected, c.selected_after) << c.name;

        // Logged out while the refresh ran: the account stays out, and nothing is written.
        EXPECT_TRUE(auth::remove_account("b").ok());
        // After b is removed, storing its refresh must neither add it back nor rewrite the file.
        // The byte comparison shows that no write took place.
        const std::string before = test::read_file(accounts());
        EXPECT_TRUE(c.store(make_account("B", "b", 88)).ok()) << c.name;
        EXPECT_EQ(test::read_file(accounts()), before) << c.name;
    }
}

// Temporary files of the store that a launcher left behind (the older shared name, a process
// that ended between its write and its rename) hold old tokens: every save takes them, while
// the player's own files beside the store stay.
TEST_F(AccountsStore, EverySaveRemovesLeftoverTemporaryFiles)
{
    struct Case {
        const char* name;
        std::function<Result<void>()> save;
    };
    const Case cases[] = {
        { "sign-in", [] { return auth::save_and_select(make_account("C", "c")); } },
        { "log out of one of two", [] { return auth::remove_account("b"); } },
        { "account picked", [] { return auth::select_account("b"); } },
        { "launch refresh", [] { return auth::replace_and_select("a", make_account("A", "a", 5)); } },
        { "other account refreshed", [] { return auth::save_refreshed_account("b", make_account("B", "b", 5)); } },
    };
    // The leftovers are the plain "accounts.tmp", a numbered "accounts.<number>.tmp" and this
    // process's own temporary file.
    const std::vector<fs::path> leftovers = { paths::launcher_dir() / "accounts.tmp",
        paths::launcher_dir() / "accounts.4194304.tmp", temporary() };
    // Files whose names only look similar must keep their content.
    const std::vector<fs::path> players = { paths::launcher_dir() / "accounts.backup.tmp",
        paths::launcher_dir() / "accounts.json.tmp", paths::launcher_dir() / "accounts.tmp.txt" };
    for (const auto& c : cases) {
        EXPECT_TRUE(auth::save_accounts("a", { make_account("A", "a"), make_account("B", "b") }).ok());
        for (const auto& path : leftovers)
            test::write_file(path, R"({"selected":"old","accounts":[{"token":"an old token"}]})");
        for (const auto& path : players)
            test::write_file(path, "the player's");
        EXPECT_TRUE(c.save().ok()) << c.name;
        for (const auto& path : leftovers)
            EXPECT_FALSE(fs::exists(path)) << c.name << ": " << path;
        for (const auto& path : players)
            EXPECT_EQ(test::read_file(path), "the player's") << c.name << ": " << path;
    }

    // A save that fails leaves no tokens behind either: not its own, not those of earlier ones.
    fs::remove(accounts());
    // This save fails at the rename because a folder stands in place of accounts.json, yet the
    // leftovers must still be gone.
    fs::create_directories(accounts() / "blocked");
    for (const auto& path : leftovers)
        test::write_file(path, "an old token");
    EXPECT_FALSE(auth::save_accounts("a", { make_account("A", "a") }).ok());
    for (const auto& path : leftovers)
        EXPECT_FALSE(fs::exists(path)) << "failed save: " << path;
}

TEST_F(AccountsStore, AFailedSaveSaysWhy)
{
    // A folder in the place of accounts.json cannot be read as the store.
    fs::create_directories(accounts() / "blocked");
    // The error text must begin with "couldn't save", the store's full path and an opening
    // parenthesis.
    auto saved = auth::save_and_select(make_account("New", "new-id"));
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error_text().starts_with("couldn't save " + accounts().string() + " (")) << saved.error_text();
}
