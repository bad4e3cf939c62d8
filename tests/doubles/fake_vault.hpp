#pragma once
// Doubles of the batch program's world: a vault of documents and plain files that is both the
// file system and what a scripted document server serves, a console, and worker processes that
// run in this process. Every call is logged through one FakeAutomation, so a test sees a run's
// calls in order and can make any of them fail.

#include "batch/worker_session.hpp"
#include "doubles/fake_automation.hpp"
#include "doubles/fake_file_system.hpp"
#include "platform/console.hpp"
#include "platform/document_locks.hpp"
#include "platform/files.hpp"
#include "platform/probe.hpp"
#include "platform/profile.hpp"
#include "platform/workers.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bm::fakes {

struct VaultFile {
    std::u16string path;
    bool document = false;
    std::vector<std::u16string> refs; // a document's targets
    std::string bytes;                // a plain file's content
    bool readOnly = false;
    std::u16string linkTo; // a link: another name of that file
};

// A document's bytes on the vault's disk: its targets, one a line after a mark. A file whose
// bytes are these (one put in place by a rename, say) is that document again.
std::string documentBytes(const std::vector<std::u16string>& refs);

// Also the per-document locks, one table for every run that shares the vault, and the existence
// probe's double: it looks at the same files, through type(), so that a look is logged and can
// be made to fail like any other call.
class FakeVault final : public files::FileSystem,
                        public locks::DocumentLocks,
                        public probe::Probe,
                        private DocumentStore {
  public:
    // serves: the vault is also the document server (else au keeps its own).
    explicit FakeVault(FakeAutomation& au, bool serves = true);

    FakeVault& document(const std::u16string& path, std::vector<std::u16string> refs);
    FakeVault& file(const std::u16string& path, std::string bytes = {});
    FakeVault& folder(const std::u16string& path);
    // A second name of an existing file (a symbolic or hard link): one identity, two names.
    FakeVault& link(const std::u16string& path, const std::u16string& target);

    // The vault as it is now; a saved document shows its new targets.
    const VaultFile* find(const std::u16string& path) const;
    VaultFile* edit(const std::u16string& path);
    std::vector<std::u16string> refsOf(const std::u16string& path) const;
    // Every document's targets, to compare a whole vault before and after.
    std::map<std::u16string, std::vector<std::u16string>> snapshot() const;

    // The document server's script.
    std::map<std::u16string, std::u16string> refusedTargets; // ReplaceTarget to it fails
    std::set<std::u16string> unopenable;                     // OpenDocument fails
    std::map<std::u16string, int> saves;                     // documents saved, by path
    int servers = 0, closes = 0;
    std::size_t mostOpen = 0; // the most documents one server held open at once

    // The file system's script.
    std::set<std::u16string> unreadableFolders;     // list fails
    std::set<std::u16string> uncheckable;           // type fails
    std::set<std::u16string> unreachableRoots;      // as probe::rootOf gives them: "\\SERVER\SHARE"
    std::map<std::u16string, std::u16string> links; // a link's path -> its target
    std::u16string currentFolder = u"C:\\Work";
    // Drives on volumes of their own ("E:" -> its number; any other is volume 7): a rename
    // from one volume to another fails, as a folder's does on Windows.
    std::map<std::u16string, std::uint64_t> volumes;
    // A file's id where a test sets one, by its path as made (a file system may give a freed
    // id to a new file), and a call made before each identity is answered.
    std::map<std::u16string, std::uint64_t> fileIds;
    std::function<void(std::u16string_view)> beforeIdentity;
    // Whether a folder's listing tells each file's id, as a local volume's does; where it doesn't
    // (some shares), only identity() does.
    bool listsIds = true;
    // Below these folders names are compared with regard to case, as on some shares.
    std::set<std::u16string> caseSensitiveRoots;

    // The locks' script and record. Paths are compared by identity.
    std::set<std::u16string> inUse;       // held by another run
    std::set<std::u16string> unlockable;  // no lock can be had
    std::map<std::u16string, int> locked; // locks this run took, by path as asked
    int heldNow = 0;
    int opensWhileLocked = 0, savesWithoutLock = 0;
    // Bytes of every file (a document's as documentBytes) and every folder, to compare a whole
    // disk before and after.
    std::map<std::u16string, std::string> disk() const;

    std::u16string fullPath(std::u16string_view path) override;
    files::Type type(std::u16string_view path) override;
    std::vector<files::Entry> list(std::u16string_view folder) override;
    std::string read(std::u16string_view path) override;
    std::unique_ptr<files::Output> create(std::u16string_view path) override;
    std::optional<files::FileId> identity(std::u16string_view path) override;
    void makeFolders(std::u16string_view folder) override;
    std::u16string finalPath(std::u16string_view path) override;
    void replace(std::u16string_view from, std::u16string_view to) override;
    bool readOnly(std::u16string_view path) override;
    void rename(std::u16string_view from, std::u16string_view to) override;
    void remove(std::u16string_view path) override;
    std::u16string fold(std::u16string_view text) const override;
    locks::Attempt lock(std::u16string_view document) override;
    probe::Result look(std::u16string_view path) override;
    bool sameName(std::u16string_view a, std::u16string_view b) const override;

  private:
    const VaultFile* resolve(std::u16string_view path) const;
    void checkReachable(std::u16string_view path) const;
    std::optional<std::uint64_t> idOf(std::u16string_view path) const;
    std::uint64_t volumeOf(std::u16string_view path) const;
    std::multiset<std::uint64_t> held_;
    // The store of the document server.
    std::shared_ptr<OpenedDocument>
    openDocument(const std::u16string& path,
                 const std::vector<std::shared_ptr<OpenedDocument>>& held) override;
    void documentsHeld(std::size_t n) override;
    void checkTarget(const OpenedDocument& d, std::int32_t k,
                     const std::u16string& target) override;
    void saveDocuments(SaveEntries& entries) override;
    void serverClosed() override;
    std::u16string keyOf(std::u16string_view path) const;
    void record(const char* member, std::u16string_view arg);

    FakeAutomation& au_;
    std::map<std::u16string, VaultFile> files_;        // by key
    std::map<std::u16string, std::u16string> folders_; // by key
};

// Writes into a string; records each write as "<role>.write(str)".
class FakeOutput final : public files::Output {
  public:
    FakeOutput(FakeAutomation& au, std::string role, std::string& text)
        : au_(au), role_(std::move(role)), text_(text) {}
    void write(std::string_view bytes) override;
    void close() override;

  private:
    FakeAutomation& au_;
    std::string role_;
    std::string& text_;
    bool closed_ = false;
};

class FakeConsole final : public console::Console {
  public:
    explicit FakeConsole(FakeAutomation& au) : stdout_(au, "stdout", out_) {}

    files::Output& out() override { return stdout_; }
    void error(std::string_view text) noexcept override { err_ += text; }
    bool errorIsInteractive() const override { return interactive; }
    bool outIsInteractive() const override { return outInteractive; }
    std::optional<std::string> readLine() override;
    double seconds() const override { return clock += tick; }
    std::optional<std::u16string> variable(std::u16string_view name) const override {
        // Names are taken without regard to case, as Windows takes them.
        for (const auto& [key, value] : variables)
            if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                           [](char16_t x, char16_t y) { return foldCase(x) == foldCase(y); }))
                return value.empty() ? std::nullopt : std::optional(value);
        return std::nullopt;
    }

    bool interactive = false, outInteractive = false;
    std::map<std::u16string, std::u16string> variables; // the environment
    std::deque<std::string> input;
    mutable double clock = 0;
    double tick = 0.25; // each reading of the clock moves it on
    const std::string& stdoutText() const { return out_; }
    const std::string& stderrText() const { return err_; }

  private:
    std::string out_, err_;
    FakeOutput stdout_;
};

// A profile with a fixed place, process and clock; the clock moves on a second at each reading,
// so that journals made one after another sort in that order.
class FakeProfile final : public profile::Profile {
  public:
    std::u16string localAppData() override { return appData; }
    std::uint32_t processId() override { return pid; }
    std::int64_t utcMilliseconds() override { return ms += 1000; }

    std::u16string appData = u"C:\\Users\\me\\AppData\\Local";
    std::uint32_t pid = 4242;
    std::int64_t ms = 1797640652000; // 2026-12-19 00:37:32 UTC
};

// Workers that run in this process, each a WorkerSession with its own document servers.
class FakeLauncher final : public workers::Launcher {
  public:
    FakeLauncher(FakeAutomation& au, FakeVault& vault) : au_(au), vault_(vault) {}
    std::unique_ptr<workers::Channel> start() override;

    int started = 0;
    std::set<std::u16string> crashOn; // a worker given this document ends without an answer
    std::chrono::milliseconds existenceLimit{5000};

  private:
    FakeAutomation& au_;
    FakeVault& vault_;
};

} // namespace bm::fakes
