#pragma once
// Doubles of the batch program's world: a vault of documents and plain files that is both the
// file system and what a scripted document server serves, a console, and worker processes that
// run in this process. Every call is logged through one FakeAutomation, so a test sees a run's
// calls in order and can make any of them fail.

#include "batch/worker_session.hpp"
#include "doubles/fake_automation.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/workers.hpp"

#include <deque>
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
};

class FakeVault final : public files::FileSystem {
  public:
    explicit FakeVault(FakeAutomation& au);

    FakeVault& document(const std::u16string& path, std::vector<std::u16string> refs);
    FakeVault& file(const std::u16string& path, std::string bytes = {});
    FakeVault& folder(const std::u16string& path);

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
    std::set<std::u16string> unreadableFolders; // list fails
    std::set<std::u16string> uncheckable;       // type fails
    std::u16string currentFolder = u"C:\\Work";

    std::u16string fullPath(std::u16string_view path) override;
    files::Type type(std::u16string_view path) override;
    std::vector<files::Entry> list(std::u16string_view folder) override;
    std::string read(std::u16string_view path) override;
    std::unique_ptr<files::Output> create(std::u16string_view path) override;
    std::u16string fold(std::u16string_view text) const override;

  private:
    std::shared_ptr<FakeObject> makeServer();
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

  private:
    FakeAutomation& au_;
    std::string role_;
    std::string& text_;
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
        const auto it = variables.find(std::u16string(name));
        if (it == variables.end() || it->second.empty()) return std::nullopt;
        return it->second;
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
