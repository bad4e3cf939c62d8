#include "batch/batch.hpp"

#include "batch/command_line.hpp"
#include "batch/document_worker.hpp"
#include "batch/merge.hpp"
#include "batch/paths.hpp"
#include "batch/pool.hpp"
#include "batch/progress.hpp"
#include "batch/protocol.hpp"
#include "batch/report.hpp"
#include "batch/rules.hpp"
#include "batch/shard_environment.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"
#include "batch/worker_session.hpp"
#include "brindlemark/version.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace bm::batch {

namespace {

constexpr const char* Program = "brindlemark-batch: ";

std::u16string q(std::u16string_view text) {
    std::u16string out = u"\"";
    out += text;
    out += u'"';
    return out;
}

std::u16string full(files::FileSystem& fs, const std::u16string& path) {
    try {
        return fs.fullPath(path);
    } catch (const Failure& f) {
        throw UsageError(q(path) + u" is not a usable path: " + f.description());
    }
}

files::Type typeOf(files::FileSystem& fs, const std::u16string& path) {
    try {
        return fs.type(path);
    } catch (const Failure& f) {
        throw UsageError(u"Can't tell what " + q(path) + u" is: " + f.description());
    }
}

// Every file (or every document) under a folder. Linked folders are not followed.
void walk(files::FileSystem& fs, const std::u16string& root, bool documentsOnly,
          std::vector<std::u16string>& out, std::vector<Unreadable>& unreadable) {
    std::vector<std::u16string> pending{root};
    while (!pending.empty()) {
        const std::u16string folder = std::move(pending.back());
        pending.pop_back();
        std::vector<files::Entry> entries;
        try {
            entries = fs.list(folder);
        } catch (const Failure& f) {
            unreadable.push_back({folder, f.description()});
            continue;
        }
        for (const auto& e : entries) {
            std::u16string path = paths::join(folder, e.name);
            if (e.folder) {
                if (!e.link) pending.push_back(std::move(path));
            } else if (!documentsOnly || paths::isDocumentName(e.name)) {
                out.push_back(std::move(path));
            }
        }
    }
}

void warnUnreadable(console::Console& con, const std::vector<Unreadable>& unreadable) {
    for (const auto& u : unreadable)
        con.error("Warning: the folder " + toUtf8(q(u.folder)) +
                  " could not be searched: " + toUtf8(u.description) + "\n");
}

Rules buildRules(Environment& env, const Options& o, std::vector<Unreadable>& unreadable) {
    Rules rules(env.files);
    for (const RuleOption& option : o.rules) {
        switch (option.kind) {
        case RuleOption::Kind::Replace:
            rules.addReplace(option.value);
            break;
        case RuleOption::Kind::Map: {
            const std::u16string path = full(env.files, option.value);
            const files::Type t = typeOf(env.files, path);
            if (t != files::Type::File)
                throw UsageError(
                    u"The map file " + q(option.value) +
                    (t == files::Type::Folder ? u" is a folder." : u" does not exist."));
            std::string text;
            try {
                text = env.files.read(path);
            } catch (const Failure& f) {
                throw UsageError(u"The map file " + q(option.value) + u" could not be read: " +
                                 f.description());
            }
            rules.addMap(text, option.value);
            break;
        }
        case RuleOption::Kind::Search: {
            const std::u16string path = full(env.files, option.value);
            if (typeOf(env.files, path) != files::Type::Folder)
                throw UsageError(u"The search folder " + q(option.value) + u" does not exist.");
            std::vector<std::u16string> found;
            walk(env.files, path, false, found, unreadable);
            rules.countSearchFolder();
            for (const auto& f : found)
                rules.addFound(f);
            break;
        }
        }
    }
    return rules;
}

} // namespace

std::vector<std::u16string> documentsOf(files::FileSystem& fs,
                                        const std::vector<std::u16string>& given,
                                        std::vector<Unreadable>& unreadable) {
    std::vector<std::u16string> found;
    for (const auto& p : given) {
        const std::u16string path = full(fs, p);
        switch (typeOf(fs, path)) {
        case files::Type::Missing:
            throw UsageError(q(p) + u" does not exist.");
        case files::Type::File:
            if (!paths::isDocumentName(paths::fileName(path)))
                throw UsageError(q(p) + u" is not a document: its name must end in .ipt, .iam "
                                        u"or .idw.");
            found.push_back(path);
            break;
        case files::Type::Folder:
            walk(fs, path, true, found, unreadable);
            break;
        }
    }
    struct Keyed {
        std::u16string key, path;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(found.size());
    for (auto& f : found)
        keyed.push_back({paths::key(fs, f), std::move(f)});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : a.path < b.path;
    });
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < keyed.size(); ++i)
        if (i == 0 || keyed[i].key != keyed[i - 1].key) out.push_back(std::move(keyed[i].path));
    return out;
}

std::vector<std::u16string> shardOf(const std::vector<std::u16string>& documents, std::size_t shard,
                                    std::size_t shards) {
    std::vector<std::u16string> out;
    for (std::size_t i = shard; i < documents.size(); i += shards)
        out.push_back(documents[i]);
    return out;
}

namespace {

class Run {
  public:
    Run(Environment& env, const Options& o) : env_(env), o_(o) {}

    int main() {
        std::vector<Unreadable> unreadable;
        const Rules rules = buildRules(env_, o_, unreadable);
        const auto documents =
            shardOf(documentsOf(env_.files, o_.paths, unreadable), o_.shard, o_.shards);
        warnUnreadable(env_.console, unreadable);
        for (std::size_t i = 0; i < unreadable.size(); ++i)
            tally_.folderUnreadable();

        std::unique_ptr<files::Output> file;
        if (o_.report) {
            const std::u16string path = full(env_.files, *o_.report);
            try {
                file = env_.files.create(path);
            } catch (const Failure& f) {
                throw UsageError(u"The report " + q(*o_.report) + u" can't be written: " +
                                 f.description());
            }
        }
        out_ = file ? file.get() : &env_.console.out();
        sharesConsole_ = !file && env_.console.outIsInteractive();
        if (!write(o_.mode == Mode::List ? listHeader() : repointHeader())) return finish();

        progress_ = std::make_unique<Progress>(env_.console, documents.size(),
                                               !o_.quiet && env_.console.errorIsInteractive());
        const Job job{o_.mode, o_.dryRun};
        const ResultSink sink = [&](std::size_t i, DocumentResult&& r) {
            return take(i, std::move(r), documents);
        };
        if (o_.jobs <= 1) {
            DocumentWorker worker(env_.automation, env_.files, rules, job, env_.existenceLimit);
            try {
                for (std::size_t i = 0; i < documents.size(); ++i)
                    if (!sink(i, worker.process(documents[i]))) break;
            } catch (const ServerUnavailable& e) {
                return noServer(e.description());
            }
        } else {
            const PoolEnd end =
                runPool(env_.launcher, o_.jobs, protocol::jobLines(job, rules), documents, sink);
            if (end.serverFailed) return noServer(end.serverFailure);
        }
        return finish();
    }

  private:
    bool write(const std::string& text) {
        try {
            out_->write(text);
            return true;
        } catch (const Failure& f) {
            if (progress_) progress_->clear();
            env_.console.error(std::string(Program) + "the report could not be written: " +
                               toUtf8(f.description()) + "\n");
            tally_.reportFailed();
            return false;
        }
    }

    bool take(std::size_t i, DocumentResult&& r, const std::vector<std::u16string>& documents) {
        if (sharesConsole_) progress_->clear();
        if (o_.mode == Mode::List) {
            for (const Row& row : r.rows) {
                if (row.action == Action::OpenFailed || row.action == Action::Failed)
                    progress_->clear();
                if (row.action == Action::OpenFailed)
                    env_.console.error("Error: " + toUtf8(q(r.document)) +
                                       " did not open: " + toUtf8(row.detail) + "\n");
                else if (row.action == Action::Failed)
                    env_.console.error("Error: reference " + std::to_string(row.index) + " of " +
                                       toUtf8(q(r.document)) +
                                       " could not be read: " + toUtf8(row.detail) + "\n");
            }
        }
        tally_.add(o_.mode, r);
        if (!write(csvRows(o_.mode, r))) return false;
        progress_->advance(i + 1, documents[i]);
        return true;
    }

    int noServer(const std::u16string& description) {
        if (progress_) progress_->clear();
        env_.console.error(std::string(Program) +
                           "the document server can't be created: " + toUtf8(description) + "\n");
        return exit_code::NoServer;
    }

    int finish() {
        if (progress_) progress_->clear();
        env_.console.error(tally_.summary(o_.mode));
        return tally_.exitCode();
    }

    Environment& env_;
    const Options& o_;
    Tally tally_;
    files::Output* out_ = nullptr;
    bool sharesConsole_ = false;
    std::unique_ptr<Progress> progress_;
};

} // namespace

int run(const std::vector<std::u16string>& args, Environment& env) {
    Options o;
    try {
        if (!args.empty() && args[0] == u"merge") return merge(args, env.files, env.console);
        o = parseCommandLine(args);
        if (o.help || o.version) {
            try {
                env.console.out().write(o.help ? std::string(UsageText)
                                               : "brindlemark-batch " BM_VERSION_STRING "\n");
            } catch (const Failure&) {
                return exit_code::Failed;
            }
            return exit_code::Ok;
        }
        if (o.worker)
            return serveWorker(env.console, env.automation, env.files, env.existenceLimit);
        if (o.shardAuto) {
            const ShardChoice c = shardFromEnvironment(
                [&](std::u16string_view name) { return env.console.variable(name); }, o.shardCount);
            o.shard = c.shard;
            o.shards = c.shards;
            env.console.error("Shard " + std::to_string(c.shard) + "/" + std::to_string(c.shards) +
                              ", from " + toUtf8(c.source) + ".\n");
        }
        return Run(env, o).main();
    } catch (const UsageError& e) {
        env.console.error(std::string(Program) + toUtf8(e.reason()) + "\n" + UsageText);
        return exit_code::Usage;
    }
}

} // namespace bm::batch
