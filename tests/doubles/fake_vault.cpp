#include "doubles/fake_vault.hpp"

#include "batch/paths.hpp"
#include "batch/protocol.hpp"
#include "components/document_server.hpp"
#include "doubles/fake_file_system.hpp"

#include <algorithm>

namespace bm::fakes {

namespace ds = components::docserver;
using automation::Arg;
using automation::CallKind;
using automation::Object;
using automation::Value;

namespace {

constexpr std::int32_t NotFound = static_cast<std::int32_t>(0x80070002u);
constexpr std::int32_t AccessDenied = static_cast<std::int32_t>(0x80070005u);
constexpr std::int32_t NotADocument = static_cast<std::int32_t>(0x80040201u);

std::u16string quoted(std::u16string_view s) {
    return u"\"" + std::u16string(s) + u"\"";
}

const std::u16string& stringOf(std::span<Arg> a, std::size_t i) {
    if (i >= a.size()) throw Failure(hr::InvalidArg, u"Argument not optional");
    if (a[i].isRef()) return *a[i].ref;
    if (auto* s = std::get_if<std::u16string>(&a[i].value)) return *s;
    throw Failure(hr::TypeMismatch, u"Type mismatch");
}

struct OpenDoc {
    std::u16string path;
    std::vector<std::u16string> refs;
};

struct ServerState {
    std::vector<std::pair<std::weak_ptr<automation::Dispatch>, std::shared_ptr<OpenDoc>>> docs;
    std::vector<std::pair<std::shared_ptr<OpenDoc>, std::u16string>> saveSet;
    bool closed = false;
};

} // namespace

FakeVault::FakeVault(FakeAutomation& au) : au_(au) {
    au_.serverFactory = [this] { return makeServer(); };
}

std::u16string FakeVault::keyOf(std::u16string_view path) const {
    return batch::paths::key(*this, path);
}

FakeVault& FakeVault::folder(const std::u16string& path) {
    std::u16string p(batch::paths::withoutTrailingSeparators(path));
    while (!p.empty()) {
        folders_.emplace(keyOf(p), p);
        const std::size_t sep = p.find_last_of(u'\\');
        if (sep == std::u16string::npos) break;
        p.resize(sep);
    }
    return *this;
}

FakeVault& FakeVault::document(const std::u16string& path, std::vector<std::u16string> refs) {
    const std::size_t sep = path.find_last_of(u'\\');
    if (sep != std::u16string::npos) folder(path.substr(0, sep));
    files_[keyOf(path)] = VaultFile{path, true, std::move(refs), {}, false};
    return *this;
}

FakeVault& FakeVault::file(const std::u16string& path, std::string bytes) {
    const std::size_t sep = path.find_last_of(u'\\');
    if (sep != std::u16string::npos) folder(path.substr(0, sep));
    files_[keyOf(path)] = VaultFile{path, false, {}, std::move(bytes), false};
    return *this;
}

VaultFile* FakeVault::edit(const std::u16string& path) {
    auto it = files_.find(keyOf(path));
    return it == files_.end() ? nullptr : &it->second;
}

const VaultFile* FakeVault::find(const std::u16string& path) const {
    auto it = files_.find(keyOf(path));
    return it == files_.end() ? nullptr : &it->second;
}

std::vector<std::u16string> FakeVault::refsOf(const std::u16string& path) const {
    const VaultFile* f = find(path);
    return f ? f->refs : std::vector<std::u16string>{};
}

std::map<std::u16string, std::vector<std::u16string>> FakeVault::snapshot() const {
    std::map<std::u16string, std::vector<std::u16string>> out;
    for (const auto& [k, f] : files_)
        if (f.document) out[f.path] = f.refs;
    return out;
}

void FakeVault::record(const char* member, std::u16string_view arg) {
    au_.record({Call::Type::Invoke,
                "files",
                member,
                std::nullopt,
                CallKind::Method,
                {ArgRecord{"str", std::u16string(arg)}},
                {}});
}

std::u16string FakeVault::fullPath(std::u16string_view path) {
    record("fullPath", path);
    std::u16string p(path);
    std::replace(p.begin(), p.end(), u'/', u'\\');
    if (p.size() >= 2 && (p[1] == u':' || p.starts_with(u"\\\\"))) return p;
    return batch::paths::join(currentFolder, p);
}

files::Type FakeVault::type(std::u16string_view path) {
    record("type", path);
    const std::u16string k = keyOf(path);
    if (uncheckable.count(std::u16string(path)))
        throw Failure(AccessDenied, u"Access to " + quoted(path) + u" is denied.");
    if (files_.count(k)) return files::Type::File;
    if (folders_.count(k)) return files::Type::Folder;
    return files::Type::Missing;
}

probe::Result FakeVault::look(std::u16string_view path) {
    if (path.empty()) return {probe::Answer::Missing, {}};
    if (unreachableRoots.count(probe::rootOf(path))) {
        record("type", path);
        return {probe::Answer::Unreachable, u"The network path was not found."};
    }
    try {
        return {type(path) == files::Type::File ? probe::Answer::Exists : probe::Answer::Missing,
                {}};
    } catch (const Failure& f) {
        return {probe::Answer::CantTell, f.description()};
    }
}

bool FakeVault::sameName(std::u16string_view a, std::u16string_view b) const {
    return fold(a) == fold(b);
}

std::vector<files::Entry> FakeVault::list(std::u16string_view folder) {
    record("list", folder);
    const std::u16string k = keyOf(folder);
    if (unreadableFolders.count(std::u16string(folder)))
        throw Failure(AccessDenied, u"The folder " + quoted(folder) + u" can't be read.");
    if (!folders_.count(k)) throw Failure(NotFound, u"No folder " + quoted(folder) + u".");
    std::vector<files::Entry> out;
    const auto childName = [&](const std::u16string& key,
                               const std::u16string& path) -> std::optional<std::u16string> {
        if (key.size() <= k.size() + 1 || !key.starts_with(k) || key[k.size()] != u'\\')
            return std::nullopt;
        if (key.find(u'\\', k.size() + 1) != std::u16string::npos) return std::nullopt;
        return std::u16string(batch::paths::fileName(path));
    };
    for (const auto& [key, f] : files_)
        if (auto name = childName(key, f.path)) out.push_back({*name, false, false});
    for (const auto& [key, path] : folders_)
        if (auto name = childName(key, path)) out.push_back({*name, true, false});
    // Listings come in no particular order; the batch program sorts.
    std::reverse(out.begin(), out.end());
    return out;
}

std::string FakeVault::read(std::u16string_view path) {
    record("read", path);
    const VaultFile* f = find(std::u16string(path));
    if (!f) throw Failure(NotFound, u"The file " + quoted(path) + u" does not exist.");
    return f->bytes;
}

std::unique_ptr<files::Output> FakeVault::create(std::u16string_view path) {
    record("create", path);
    VaultFile& f = files_[keyOf(path)];
    f.path = std::u16string(path);
    f.document = false;
    f.bytes.clear();
    return std::make_unique<FakeOutput>(au_, "report", f.bytes);
}

std::u16string FakeVault::fold(std::u16string_view text) const {
    std::u16string out(text);
    for (char16_t& c : out)
        c = foldCase(c);
    return out;
}

std::shared_ptr<FakeObject> FakeVault::makeServer() {
    ++servers;
    auto state = std::make_shared<ServerState>();
    auto server = std::make_shared<FakeObject>(
        au_, "server", std::set<std::u16string>{std::u16string(ds::ServerIid)});
    FakeAutomation& au = au_;

    server->on(ds::dispid::OpenDocument, CallKind::Method, [this, state, &au](std::span<Arg> a) {
        const std::u16string path = stringOf(a, 0);
        const VaultFile* f = find(path);
        if (!f) throw Failure(NotFound, u"The file " + quoted(path) + u" does not exist.");
        if (!f->document || unopenable.count(path))
            throw Failure(NotADocument, u"The file " + quoted(path) + u" is not a document.");
        auto open = std::make_shared<OpenDoc>(OpenDoc{f->path, f->refs});
        auto doc = std::make_shared<FakeObject>(
            au, "doc", std::set<std::u16string>{std::u16string(ds::DocumentIid)});
        doc->on(
            ds::dispid::ReferencedFiles, CallKind::PropertyGet,
            [this, open, &au](std::span<Arg>) -> Value {
                auto list = std::make_shared<FakeObject>(
                    au, "list", std::set<std::u16string>{std::u16string(ds::ReferenceListIid)});
                list->on(ds::dispid::Count, CallKind::PropertyGet, [open](std::span<Arg>) -> Value {
                    return static_cast<std::int32_t>(open->refs.size());
                });
                list->on(
                    ds::dispid::Item, CallKind::Method,
                    [this, open, &au](std::span<Arg> args) -> Value {
                        const auto k = automation::toInt32(args[0].value);
                        if (k < 1 || static_cast<std::size_t>(k) > open->refs.size())
                            throw Failure(hr::BadIndex, u"Invalid index.");
                        const auto at = static_cast<std::size_t>(k - 1);
                        auto ref = std::make_shared<FakeObject>(
                            au, "ref", std::set<std::u16string>{std::u16string(ds::ReferenceIid)});
                        ref->on(ds::dispid::FilePath, CallKind::PropertyGet,
                                [open, at](std::span<Arg>) -> Value { return open->refs[at]; });
                        ref->on(ds::dispid::ReplaceTarget, CallKind::Method,
                                [this, open, at](std::span<Arg> r) -> Value {
                                    const std::u16string target = stringOf(r, 0);
                                    if (auto it = refusedTargets.find(target);
                                        it != refusedTargets.end())
                                        throw Failure(static_cast<std::int32_t>(0x80040205u),
                                                      it->second);
                                    if (!find(target))
                                        throw Failure(NotFound, u"The new target " +
                                                                    quoted(target) +
                                                                    u" does not exist.");
                                    open->refs[at] = target;
                                    return {};
                                });
                        return Object(ref);
                    });
                return Object(list);
            });
        state->docs.emplace_back(doc, open);
        mostOpen = std::max(mostOpen, state->docs.size());
        return Object(doc);
    });

    server->on(ds::dispid::SaveSet, CallKind::PropertyGet, [this, state, &au](std::span<Arg>) {
        auto set = std::make_shared<FakeObject>(
            au, "saveset", std::set<std::u16string>{std::u16string(ds::SaveSetIid)});
        set->on(ds::dispid::AddDocument, CallKind::Method, [state](std::span<Arg> a) -> Value {
            const Object* o = a.empty() ? nullptr : std::get_if<Object>(&a[0].value);
            for (const auto& [object, open] : state->docs)
                if (o && !o->isNone() && object.lock() == o->shared()) {
                    state->saveSet.emplace_back(open, stringOf(a, 1));
                    return {};
                }
            throw Failure(hr::InvalidArg, u"Not a document of this server");
        });
        // Like the replacement server, a save that fails stays in the set.
        set->on(ds::dispid::PerformSave, CallKind::Method, [this, state](std::span<Arg>) -> Value {
            std::optional<Failure> first;
            decltype(state->saveSet) failed;
            for (auto& entry : state->saveSet) {
                VaultFile* f = nullptr;
                if (auto it = files_.find(keyOf(entry.second)); it != files_.end()) f = &it->second;
                if (!f || f->readOnly) {
                    if (!first)
                        first = Failure(AccessDenied, u"Saving " + quoted(entry.second) +
                                                          u" failed: the file is read-only.");
                    failed.push_back(entry);
                    continue;
                }
                f->refs = entry.first->refs;
                ++saves[f->path];
            }
            state->saveSet = std::move(failed);
            if (first) throw *first;
            return {};
        });
        return Object(set);
    });

    server->on(ds::dispid::CloseServer, CallKind::Method, [this, state](std::span<Arg>) -> Value {
        ++closes;
        state->docs.clear();
        state->saveSet.clear();
        state->closed = true;
        return {};
    });
    return server;
}

void FakeOutput::write(std::string_view bytes) {
    au_.record({Call::Type::Invoke,
                role_,
                "write",
                std::nullopt,
                CallKind::Method,
                {ArgRecord{"str", std::u16string()}},
                {}});
    text_ += bytes;
}

std::optional<std::string> FakeConsole::readLine() {
    if (input.empty()) return std::nullopt;
    std::string l = std::move(input.front());
    input.pop_front();
    return l;
}

namespace {

// A worker works on a document when its answer is awaited, as a real one works through its
// input in order while the batch program reads: so a worker that "ends" has done nothing past the
// document it was on.
class FakeChannel final : public workers::Channel {
  public:
    FakeChannel(FakeAutomation& au, FakeVault& vault, const std::set<std::u16string>& crashOn,
                std::chrono::milliseconds limit)
        : au_(au), crashOn_(crashOn), session_(au, vault, vault, limit) {}

    void send(std::string_view line) override {
        try {
            log("send");
        } catch (const Failure&) {
            ended_ = crashed_ = true; // a send fails when the worker is gone
            throw;
        }
        if (crashed_)
            throw Failure(static_cast<std::int32_t>(0x800700E8u), u"The pipe is being "
                                                                  u"closed.");
        if (line.starts_with("doc\t"))
            pending_.emplace_back(line);
        else
            session_.feed(line);
    }
    void closeInput() override {
        log("closeInput");
        ended_ = true;
    }
    std::optional<std::string> receive() override {
        try {
            log("receive");
        } catch (const Failure&) {
            crashed_ = true; // a read fails when the worker is gone
            throw;
        }
        while (answers_.empty()) {
            if (crashed_) return std::nullopt;
            if (pending_.empty()) {
                if (!ended_) throw Failure(hr::Unexpected, u"The worker would wait forever.");
                session_.finish();
                return std::nullopt;
            }
            const std::string line = std::move(pending_.front());
            pending_.pop_front();
            if (const auto f = batch::protocol::fields(line); f && crashOn_.count((*f)[2])) {
                crashed_ = true;
                continue;
            }
            for (auto& l : session_.feed(line))
                answers_.push_back(std::move(l));
        }
        std::string l = std::move(answers_.front());
        answers_.pop_front();
        return l;
    }
    int wait() override {
        log("wait");
        return session_.exitCode();
    }

  private:
    void log(const char* member) {
        au_.record({Call::Type::Invoke, "worker", member, std::nullopt, CallKind::Method, {}, {}});
    }
    FakeAutomation& au_;
    const std::set<std::u16string>& crashOn_;
    batch::WorkerSession session_;
    std::deque<std::string> pending_, answers_;
    bool crashed_ = false, ended_ = false;
};

} // namespace

std::unique_ptr<workers::Channel> FakeLauncher::start() {
    au_.record({Call::Type::Invoke, "workers", "start", std::nullopt, CallKind::Method, {}, {}});
    ++started;
    return std::make_unique<FakeChannel>(au_, vault_, crashOn, existenceLimit);
}

} // namespace bm::fakes
