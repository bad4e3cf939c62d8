/*
 * Keeps files and folders in memory and answers file, existence, lock and document calls from
 * them, so the batch program can be tested without a disk or a CAD server. Both maps are keyed by
 * keyOf(), while their values keep the spelling given. Opening a document hands out a copy of its
 * references, and saving writes that copy back; read() and create() carry a document as plain
 * bytes, which replace() or openDocument() turns into a document again. Locks go by idOf(), which
 * follows links. The worker channels at the end run real worker sessions against the same vault.
 */
#include "doubles/fake_vault.hpp"

#include "batch/protocol.hpp"
#include "doubles/fake_file_system.hpp"
#include "platform/path_rules.hpp"

#include <algorithm>

namespace bm::fakes {

using automation::Arg;
using automation::CallKind;
using automation::Object;
using automation::Value;

namespace {

// The 0x8007 values are Win32 error codes in HRESULT form, with the code in the low 16 bits:
// 0x80070005 is error 5, access denied.
constexpr std::int32_t NotFound = static_cast<std::int32_t>(0x80070002u);
constexpr std::int32_t AccessDenied = static_cast<std::int32_t>(0x80070005u);
constexpr std::int32_t NotADocument = static_cast<std::int32_t>(0x80040201u);
constexpr std::int32_t BadNetPath = static_cast<std::int32_t>(0x80070035u);

std::u16string quoted(std::u16string_view s) {
    return u"\"" + std::u16string(s) + u"\"";
}

} // namespace

namespace {
constexpr std::string_view DocumentMark = "fake document\n";
}

// The mark comes first, then one line for each reference. References to C:\a and C:\b give "fake
// document\nC:\a\nC:\b\n"; refsOfBytes() reads the same layout, so the two must change together.
std::string documentBytes(const std::vector<std::u16string>& refs) {
    std::string out(DocumentMark);
    for (const auto& r : refs)
        out += narrow(r) + "\n";
    return out;
}

namespace {
// The targets of a document's bytes; nullopt for the bytes of another file.
std::optional<std::vector<std::u16string>> refsOfBytes(const std::string& bytes) {
    // The mark itself ends in a newline, so a document without references passes and gives an
    // empty list, not nullopt. The check for a final newline also ensures that the find() below
    // succeeds for each line.
    if (!bytes.starts_with(DocumentMark) || !bytes.ends_with('\n')) return std::nullopt;
    std::vector<std::u16string> refs;
    for (std::size_t at = DocumentMark.size(), end; at < bytes.size(); at = end + 1) {
        end = bytes.find('\n', at);
        refs.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return refs;
}
} // namespace

// The server factory keeps this pointer, so the vault must stay where it is and live for as long
// as the factory may be called. With serves false the factory is left as it was.
FakeVault::FakeVault(FakeAutomation& au, bool serves) : au_(au) {
    // The current folder is there, as on a real disk, for what is written relative to it.
    folder(currentFolder);
    if (serves)
        au_.serverFactory = [this] {
            ++servers;
            return makeDocumentServer(au_, *this);
        };
}

// Paths are given as they were spelled, not as keys. Folders get a trailing backslash to tell them
// from files, and a link shows up with empty bytes, since its content belongs to the target.
std::map<std::u16string, std::string> FakeVault::disk() const {
    std::map<std::u16string, std::string> out;
    for (const auto& [k, f] : files_)
        out[f.path] = f.document ? documentBytes(f.refs) : f.bytes;
    for (const auto& [k, path] : folders_)
        out[path + u"\\"] = "(folder)";
    return out;
}

std::u16string FakeVault::keyOf(std::u16string_view path) const {
    // The key is of the normal form, so the long form names the same file as the short one.
    return pathrules::key(path, [this](std::u16string_view text) { return fold(text); });
}

// Registers the folder and each folder above it, cutting at the last backslash: C:\a\b adds
// C:\a\b, C:\a and C:. The other methods rely on parents being there.
FakeVault& FakeVault::folder(const std::u16string& path) {
    std::u16string p(pathrules::withoutTrailingSeparators(path));
    while (!p.empty()) {
        // emplace leaves an existing entry alone, so the first spelling of a folder stays.
        folders_.emplace(keyOf(p), p);
        const std::size_t sep = p.find_last_of(u'\\');
        if (sep == std::u16string::npos) break;
        p.resize(sep);
    }
    return *this;
}

// Replaces the whole entry, so a read-only flag or a link set earlier under this path is gone. The
// parent folders are made first.
FakeVault& FakeVault::document(const std::u16string& path, std::vector<std::u16string> refs) {
    const std::size_t sep = path.find_last_of(u'\\');
    if (sep != std::u16string::npos) folder(path.substr(0, sep));
    files_[keyOf(path)] = VaultFile{path, true, std::move(refs), {}, false, {}};
    return *this;
}

FakeVault& FakeVault::file(const std::u16string& path, std::string bytes) {
    const std::size_t sep = path.find_last_of(u'\\');
    if (sep != std::u16string::npos) folder(path.substr(0, sep));
    files_[keyOf(path)] = VaultFile{path, false, {}, std::move(bytes), false, {}};
    return *this;
}

// The target is looked up at each use, so it may be added after the link, or be missing.
FakeVault& FakeVault::link(const std::u16string& path, const std::u16string& target) {
    const std::size_t sep = path.find_last_of(u'\\');
    if (sep != std::u16string::npos) folder(path.substr(0, sep));
    VaultFile f;
    f.path = path;
    f.linkTo = target;
    files_[keyOf(path)] = std::move(f);
    return *this;
}

// Follows one link, not a chain of them. A link whose target is missing gives nullptr, just as a
// missing file does.
const VaultFile* FakeVault::resolve(std::u16string_view path) const {
    auto it = files_.find(keyOf(path));
    if (it != files_.end() && !it->second.linkTo.empty())
        it = files_.find(keyOf(it->second.linkTo));
    return it == files_.end() ? nullptr : &it->second;
}

// The cast is legitimate because the entries belong to this non-const object. Through a link, the
// caller changes the target's entry.
VaultFile* FakeVault::edit(const std::u16string& path) {
    return const_cast<VaultFile*>(resolve(path));
}

const VaultFile* FakeVault::find(const std::u16string& path) const {
    return resolve(path);
}

// An empty result can mean a missing file as well as a document without references; use find() to
// tell them apart.
std::vector<std::u16string> FakeVault::refsOf(const std::u16string& path) const {
    const VaultFile* f = find(path);
    return f ? f->refs : std::vector<std::u16string>{};
}

// Leaves out links and plain files. A copy of a document written through create() counts as plain
// until replace() or openDocument() recognises its bytes.
std::map<std::u16string, std::vector<std::u16string>> FakeVault::snapshot() const {
    std::map<std::u16string, std::vector<std::u16string>> out;
    for (const auto& [k, f] : files_)
        if (f.document && f.linkTo.empty()) out[f.path] = f.refs;
    return out;
}

// The callers log before they do their work, so calls that fail are in the log too. The recorder
// can itself throw a Failure, and the operation is then left undone.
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
    // As Win32 does: from the current folder, or its drive's root, then in normal form. The
    // long form is passed on as written.
    if (path.starts_with(u"\\\\?\\")) return std::u16string(path);
    if (pathrules::isFull(path)) return pathrules::normal(path);
    // With C:\work as the current folder, \x becomes C:\x, C:y becomes C:\work\y, and y becomes
    // C:\work\y. D:y names another drive, so it is taken from the root of D:. The current folder
    // must start with a drive letter and colon.
    switch (pathrules::rootOf(path).kind) {
    case pathrules::RootKind::RootRelative:
        return pathrules::normal(currentFolder.substr(0, 2) + std::u16string(path));
    case pathrules::RootKind::DriveRelative:
        if (fold(path.substr(0, 2)) != fold(std::u16string_view(currentFolder).substr(0, 2)))
            return pathrules::normal(pathrules::join(path.substr(0, 2), path.substr(2)));
        return pathrules::normal(pathrules::join(currentFolder, path.substr(2)));
    default:
        return pathrules::normal(pathrules::join(currentFolder, path));
    }
}

// The uncheckable set is matched by the exact spelling passed in, not by key. Links aren't
// followed here, so one with a missing target still counts as a file.
files::Type FakeVault::type(std::u16string_view path) {
    record("type", path);
    const std::u16string k = keyOf(path);
    if (uncheckable.count(std::u16string(path)))
        throw Failure(AccessDenied, u"Access to " + quoted(path) + u" is denied.");
    checkReachable(path);
    if (files_.count(k)) return files::Type::File;
    if (folders_.count(k)) return files::Type::Folder;
    return files::Type::Missing;
}

// Turns failures into answers instead of letting them out of type(). A folder counts as Missing,
// because the question is about a file. An empty path is answered without a log entry.
probe::Result FakeVault::look(std::u16string_view path) {
    if (path.empty()) return {probe::Answer::Missing, {}};
    if (unreachableRoots.count(probe::rootOf(path))) {
        // type() isn't called on this branch, so its entry is made here; the log then looks the
        // same for reachable and unreachable paths.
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

// As Win32 does: a share that can't be reached is no answer, not a share with nothing on it.
void FakeVault::checkReachable(std::u16string_view path) const {
    if (unreachableRoots.count(probe::rootOf(path)))
        throw Failure(BadNetPath, u"The network path " + quoted(path) + u" was not found.");
}

// Compares by fold() alone, without bringing the names into normal form as keyOf() does.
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
    // Gives a name for direct children only. With k as C:\A, the key C:\A\B passes, C:\A\B\C has a
    // further separator, and C:\ABC has no separator right after the prefix. The name comes from
    // the stored path, so its case is kept.
    const auto childName = [&](const std::u16string& key,
                               const std::u16string& path) -> std::optional<std::u16string> {
        if (key.size() <= k.size() + 1 || !key.starts_with(k) || key[k.size()] != u'\\')
            return std::nullopt;
        if (key.find(u'\\', k.size() + 1) != std::u16string::npos) return std::nullopt;
        return std::u16string(pathrules::fileName(path));
    };
    for (const auto& [key, f] : files_) {
        auto name = childName(key, f.path);
        if (!name) continue;
        // An uncheckable file is still listed, but without an id, so one such file doesn't fail
        // the whole listing.
        files::Entry e{*name, false, false};
        // As a hard link's: the id of the file it names.
        if (listsIds && !uncheckable.count(f.path))
            if (const auto id = idOf(f.path)) e.id = files::FileId{volumeOf(f.path), *id};
        out.push_back(std::move(e));
    }
    for (const auto& [key, path] : folders_)
        if (auto name = childName(key, path)) out.push_back({*name, true, false});
    // Listings come in no particular order; the batch program sorts.
    std::reverse(out.begin(), out.end());
    return out;
}

// Reads through a link. A document's bytes are built from its current references, so copying what
// is read here copies the references too.
std::string FakeVault::read(std::u16string_view path) {
    record("read", path);
    const VaultFile* f = find(std::u16string(path));
    if (!f) throw Failure(NotFound, u"The file " + quoted(path) + u" does not exist.");
    return f->document ? documentBytes(f->refs) : f->bytes;
}

// Empties an existing file at once, before anything is written. The folder must exist, unless the
// path has no folder part.
std::unique_ptr<files::Output> FakeVault::create(std::u16string_view path) {
    record("create", path);
    const std::u16string p(path);
    if (const std::u16string_view folder = pathrules::folderOf(path);
        !folder.empty() && !folders_.count(keyOf(folder)))
        throw Failure(hr::PathNotFound, u"No folder for the file " + quoted(path) + u".");
    if (const VaultFile* old = find(p); old && old->readOnly)
        throw Failure(AccessDenied, u"The file " + quoted(path) + u" is read-only.");
    // The output writes straight into this entry's bytes, so the entry must not be erased while
    // the output is still written to. What is written can be read from the vault before the output
    // is closed.
    VaultFile& f = files_[keyOf(path)];
    f.path = p;
    f.document = false;
    f.refs.clear();
    f.bytes.clear();
    // Reports are the .csv files; every other file's writes are the file system's.
    const bool report = p.size() > 4 && fold(p.substr(p.size() - 4)) == u".CSV";
    return std::make_unique<FakeOutput>(au_, report ? "report" : "files", f.bytes);
}

// Checks the whole way up before making anything, so a failure leaves no folders behind.
void FakeVault::makeFolders(std::u16string_view path) {
    record("makeFolders", path);
    // A file on the way can't become a folder.
    for (std::u16string_view p = pathrules::withoutTrailingSeparators(path), up; !p.empty();
         p = up) {
        if (files_.count(keyOf(p)))
            throw Failure(hr::AlreadyExists, u"The file " + quoted(p) + u" is in the way.");
        up = pathrules::withoutTrailingSeparators(pathrules::folderOf(p));
        // A root may be its own parent; stopping once the path no longer gets shorter keeps the
        // loop from running forever.
        if (up.size() >= p.size()) break;
    }
    folder(std::u16string(path));
}

// Looks in the links map by exact spelling. The entries made by link() play no part here.
std::u16string FakeVault::finalPath(std::u16string_view path) {
    record("finalPath", path);
    if (auto it = links.find(std::u16string(path)); it != links.end()) return it->second;
    return std::u16string(path);
}

// Moves the source over whatever is at the target. The source entry itself is moved, without
// following a link, and the result is writable whatever the source was.
void FakeVault::replace(std::u16string_view from, std::u16string_view to) {
    record("replace", from);
    auto source = files_.find(keyOf(from));
    if (source == files_.end())
        throw Failure(NotFound, u"The file " + quoted(from) + u" does not exist.");
    if (const VaultFile* old = find(std::u16string(to)); old && old->readOnly)
        throw Failure(AccessDenied, u"The file " + quoted(to) + u" is read-only.");
    VaultFile moved = std::move(source->second);
    files_.erase(source);
    moved.path = std::u16string(to);
    moved.readOnly = false;
    // This is how a copy written as bytes becomes a document once it is put in place. A source
    // that is already a document has empty bytes, so it fails the test and keeps its references.
    if (auto refs = refsOfBytes(moved.bytes)) {
        moved.document = true;
        moved.refs = std::move(*refs);
        moved.bytes.clear();
    }
    files_[keyOf(to)] = std::move(moved);
}

bool FakeVault::readOnly(std::u16string_view path) {
    record("readOnly", path);
    const VaultFile* f = find(std::u16string(path));
    if (!f) throw Failure(NotFound, u"The file " + quoted(path) + u" does not exist.");
    return f->readOnly;
}

// Drives that aren't in the volumes map share volume 7, so a rename from C: to D: works unless a
// test gives them different numbers. The map's keys must be folded, such as D:.
std::uint64_t FakeVault::volumeOf(std::u16string_view path) const {
    const auto it = volumes.find(fold(path.substr(0, 2)));
    return it == volumes.end() ? 7 : it->second;
}

// Unlike replace(), refuses a target that exists and a move to another volume. Where case doesn't
// matter, C:\a and C:\A have the same key, so a rename that changes just the case is refused too.
void FakeVault::rename(std::u16string_view from, std::u16string_view to) {
    record("rename", from);
    if (volumeOf(from) != volumeOf(to))
        throw Failure(static_cast<std::int32_t>(0x80070011u),
                      u"The system cannot move the file to a different disk drive.");
    if (find(std::u16string(to)) || folders_.count(keyOf(to)))
        throw Failure(static_cast<std::int32_t>(0x800700B7u), quoted(to) + u" exists.");
    auto source = files_.find(keyOf(from));
    if (source != files_.end()) {
        auto node = files_.extract(source);
        node.mapped().path = std::u16string(to);
        node.key() = keyOf(to);
        files_.insert(std::move(node));
        return;
    }
    const std::u16string old = keyOf(from);
    if (!folders_.count(old)) throw Failure(NotFound, quoted(from) + u" does not exist.");
    // The old prefix is cut off by length: moving C:\a to C:\b turns C:\a\x into C:\b plus \x.
    // This needs stored paths whose prefix is as long as its key.
    const std::u16string newPrefix(to);
    const auto moveKey = [&](const std::u16string& key) {
        return key == old || (key.starts_with(old) && key[old.size()] == u'\\');
    };
    // The nodes move, not the files in them, so an open output keeps writing to its file.
    std::vector<std::u16string> moving;
    // Keys are collected first, because extracting a node during the loop would invalidate the
    // loop's iterator.
    for (const auto& [k, f] : files_)
        if (moveKey(k)) moving.push_back(k);
    std::map<std::u16string, VaultFile> files;
    for (const auto& k : moving) {
        auto node = files_.extract(k);
        node.mapped().path = newPrefix + node.mapped().path.substr(old.size());
        node.key() = keyOf(node.mapped().path);
        files.insert(std::move(node));
    }
    files_.merge(files);
    std::map<std::u16string, std::u16string> folders;
    // The folders are rebuilt in a new map, since a changed path needs a new key; folders outside
    // the moved one are carried over as they are.
    for (auto& [k, p] : folders_) {
        const std::u16string path = moveKey(k) ? newPrefix + p.substr(old.size()) : p;
        folders[keyOf(path)] = path;
    }
    folders_ = std::move(folders);
}

// A link is removed as an entry of its own and its target stays. A folder goes only when nothing
// is below it.
void FakeVault::remove(std::u16string_view path) {
    record("remove", path);
    if (files_.erase(keyOf(path))) return;
    const std::u16string k = keyOf(path);
    if (!folders_.count(k)) throw Failure(NotFound, quoted(path) + u" does not exist.");
    // The added backslash matters: without it, C:\AB would count as something inside C:\A.
    for (const auto& [key, f] : files_)
        if (key.starts_with(k + u"\\"))
            throw Failure(static_cast<std::int32_t>(0x80070091u), u"The folder is not empty.");
    for (const auto& [key, p] : folders_)
        if (key.starts_with(k + u"\\"))
            throw Failure(static_cast<std::int32_t>(0x80070091u), u"The folder is not empty.");
    folders_.erase(k);
}

// Folds the whole text, unless it lies under a case-sensitive root; then just the root is folded
// and the rest stays as written. With \\s\cs as such a root, \\S\CS\Ab keeps its Ab, while
// elsewhere Ab becomes AB.
std::u16string FakeVault::fold(std::u16string_view text) const {
    std::u16string out(text);
    for (char16_t& c : out)
        c = foldCase(c);
    for (const auto& root : caseSensitiveRoots) {
        std::u16string r = root;
        for (char16_t& c : r)
            c = foldCase(c);
        // The root must end at a separator or at the end of the text, so the root \\s\cs doesn't
        // take in \\s\cs2.
        if (out.starts_with(r) && (out.size() == r.size() || out[r.size()] == u'\\'))
            return r + std::u16string(text.substr(r.size()));
    }
    return out;
}

// A link and its target give the same id, as hard links do. An id set in fileIds, under the file's
// stored path, wins over the hash. The file: and folder: prefixes make the hashed text differ
// between the two kinds.
std::optional<std::uint64_t> FakeVault::idOf(std::u16string_view path) const {
    if (const VaultFile* f = resolve(path)) {
        if (auto it = fileIds.find(f->path); it != fileIds.end()) return it->second;
        return std::hash<std::u16string>{}(u"file:" + keyOf(f->path));
    }
    const std::u16string k = keyOf(path);
    if (folders_.count(k)) return std::hash<std::u16string>{}(u"folder:" + k);
    return std::nullopt;
}

std::optional<files::FileId> FakeVault::identity(std::u16string_view path) {
    record("identity", path);
    // Runs before the checks and the lookup, so what the hook changes in the vault shows in this
    // same answer.
    if (beforeIdentity) beforeIdentity(path);
    if (uncheckable.count(std::u16string(path)))
        throw Failure(AccessDenied, u"Access to " + quoted(path) + u" is denied.");
    checkReachable(path);
    const auto id = idOf(path);
    if (!id) return std::nullopt;
    return files::FileId{volumeOf(path), *id};
}

namespace {

// Holding the object is holding the lock: the constructor enters the id and the destructor takes
// it out. It refers to the vault's set and counter, so it must not outlive the vault.
class FakeLock final : public locks::Lock {
  public:
    FakeLock(std::multiset<std::uint64_t>& held, int& heldNow, std::uint64_t id)
        : held_(held), heldNow_(heldNow), id_(id) {
        held_.insert(id_);
        ++heldNow_;
    }
    ~FakeLock() override {
        // Erases one entry through its iterator. Erasing by value would drop every equal id, and
        // documents without an id share 0.
        held_.erase(held_.find(id_));
        --heldNow_;
    }

  private:
    std::multiset<std::uint64_t>& held_;
    int& heldNow_;
    std::uint64_t id_;
};

} // namespace

// Refusals are returned in the attempt, not thrown. A document in both sets counts as unlockable,
// since that set is asked first.
locks::Attempt FakeVault::lock(std::u16string_view document) {
    locks::Attempt a;
    const auto id = idOf(document);
    // An existing document is matched by id, so another spelling or a link to it matches too. One
    // that doesn't exist has no id and is matched by key.
    const auto matches = [&](const std::set<std::u16string>& paths) {
        for (const auto& p : paths)
            if (id ? idOf(p) == id : keyOf(p) == keyOf(document)) return true;
        return false;
    };
    if (matches(unlockable)) {
        a.description = u"The lock file can't be created.";
        return a;
    }
    // A lock of this run that is still held counts as another run's too: no run takes one twice.
    if (matches(inUse) || (id && held_.count(*id))) {
        a.outcome = locks::Attempt::Outcome::InUse;
        return a;
    }
    // Counted under the spelling passed in, and only for locks that were taken.
    ++locked[std::u16string(document)];
    a.outcome = locks::Attempt::Outcome::Taken;
    a.lock = std::make_unique<FakeLock>(held_, heldNow, id.value_or(0));
    return a;
}

std::shared_ptr<OpenedDocument>
FakeVault::openDocument(const std::u16string& path,
                        const std::vector<std::shared_ptr<OpenedDocument>>& held) {
    // A copy of a document, written as plain bytes, is that document again.
    if (VaultFile* copy = edit(path); copy && !copy->document) {
        if (auto refs = refsOfBytes(copy->bytes)) {
            copy->document = true;
            copy->refs = std::move(*refs);
            copy->bytes.clear();
        }
    }
    const VaultFile* f = find(path);
    if (!f) throw Failure(NotFound, u"The file " + quoted(path) + u" does not exist.");
    // Counted before the checks below, so an open that then fails as not a document is included.
    if (const auto id = idOf(path); id && held_.count(*id)) ++opensWhileLocked;
    if (!f->document || unopenable.count(path))
        throw Failure(NotADocument, u"The file " + quoted(path) + u" is not a document.");
    // As the real server, one that holds the document open gives it again, with whatever was
    // re-pointed in it and not saved.
    for (const auto& d : held)
        if (keyOf(d->path) == keyOf(f->path)) return d;
    // The references are copied. Changes to the opened document reach the vault only through
    // saveDocuments(), and a document opened through a link carries the target's path.
    return std::make_shared<OpenedDocument>(OpenedDocument{f->path, f->refs, true});
}

void FakeVault::documentsHeld(std::size_t n) {
    // Keeps the highest number reported so far; a lower one changes nothing.
    mostOpen = std::max(mostOpen, n);
}

// A scripted refusal is matched by the target's exact text and comes before the check that the
// target exists, so it also works for a missing target. A folder doesn't count as an existing
// target.
void FakeVault::checkTarget(const OpenedDocument&, std::int32_t, const std::u16string& target) {
    if (auto it = refusedTargets.find(target); it != refusedTargets.end())
        throw Failure(serverhr::IdentityMismatch, it->second);
    if (!find(target))
        throw Failure(NotFound, u"The new target " + quoted(target) + u" does not exist.");
}

// A save that fails stays in the set, as a CAD system's server may keep it; the replacement
// server empties its set whatever the outcome. The batch program must cope with the worse.
void FakeVault::saveDocuments(SaveEntries& entries) {
    std::optional<Failure> first;
    SaveEntries failed;
    for (auto& entry : entries) {
        VaultFile* f = edit(entry.second);
        if (!f || f->readOnly) {
            if (!first)
                first = Failure(AccessDenied, u"Saving " + quoted(entry.second) +
                                                  u" failed: the file is read-only.");
            failed.push_back(entry);
            continue;
        }
        // Counts saves that go through, made while no lock on that document's id is held; failed
        // saves have already been skipped.
        if (const auto id = idOf(entry.second); !id || !held_.count(*id)) ++savesWithoutLock;
        f->refs = entry.first->refs;
        ++saves[f->path];
    }
    // Must come before the throw, so that the caller finds just the failed entries in its set.
    entries = std::move(failed);
    if (first) throw *first;
}

void FakeVault::serverClosed() {
    ++closes;
}

// A write after close() fails without being logged. The log entry has an empty text in place of
// the bytes.
void FakeOutput::write(std::string_view bytes) {
    if (closed_) throw Failure(static_cast<std::int32_t>(0x80070006u), u"The file is closed.");
    au_.record({Call::Type::Invoke,
                role_,
                "write",
                std::nullopt,
                CallKind::Method,
                {ArgRecord{"str", std::u16string()}},
                {}});
    text_ += bytes;
}

// Marked closed before logging, so the output counts as closed even when the recorder throws.
void FakeOutput::close() {
    closed_ = true;
    au_.record({Call::Type::Invoke, role_, "close", std::nullopt, CallKind::Method, {}, {}});
}

// Hands out the scripted lines in order; nullopt stands for the end of the input.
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
    // The vault is passed three times because it serves as three of the session's interfaces. The
    // crash set is kept by reference, so the launcher must outlive the channel, and documents
    // added after the start still count.
    FakeChannel(FakeAutomation& au, FakeVault& vault, const std::set<std::u16string>& crashOn,
                std::chrono::milliseconds limit)
        : au_(au), crashOn_(crashOn), session_(au, vault, vault, vault, limit) {}

    void send(std::string_view line) override {
        try {
            log("send");
        } catch (const Failure&) {
            ended_ = crashed_ = true; // a send fails when the worker is gone
            throw;
        }
        if (crashed_ || ended_ || session_.exitCode() != 0)
            throw Failure(static_cast<std::int32_t>(0x800700E8u), u"The pipe is being "
                                                                  u"closed.");
        // Document lines wait here until receive() needs an answer. Other lines go to the session
        // at once, and what feed() returns for them is dropped.
        if (line.starts_with("doc\t"))
            pending_.emplace_back(line);
        else
            session_.feed(line);
    }
    // Only marks the end of the input; documents already sent are still worked on by receive().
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
        // Works through waiting documents until one gives an answer. Answers already there are
        // handed out first, even when the session has since ended with an error code.
        while (answers_.empty()) {
            // A worker ends by itself after a line that made no sense.
            if (crashed_ || session_.exitCode() != 0) return std::nullopt;
            if (pending_.empty()) {
                // With the input still open and nothing to do, a real worker would block; throwing
                // turns such a deadlock into a failure the test can see.
                if (!ended_) throw Failure(hr::Unexpected, u"The worker would wait forever.");
                session_.finish();
                return std::nullopt;
            }
            const std::string line = std::move(pending_.front());
            pending_.pop_front();
            // The crash set is matched against the third field of the line. The document gets no
            // answer, the next turn of the loop returns nullopt, and the documents behind it stay
            // undone.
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
        // This is the session's own code. A scripted crash doesn't change it and shows in
        // receive() ending early.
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
    // Comes after the log entry, so a start that the recorder makes fail isn't counted.
    ++started;
    return std::make_unique<FakeChannel>(au_, vault_, crashOn, existenceLimit);
}

} // namespace bm::fakes
