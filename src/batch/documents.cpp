#include "batch/documents.hpp"

#include "batch/text.hpp"
#include "batch/usage_error.hpp"
#include "platform/in_quotes.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

namespace bm::batch {

std::u16string givenPath(files::FileSystem& fs, const std::u16string& path) {
    try {
        return fs.fullPath(path);
    } catch (const Failure& f) {
        throw UsageError(inQuotes(path) + u" is not a usable path: " + f.description());
    }
}

files::Type givenType(files::FileSystem& fs, const std::u16string& path) {
    try {
        return fs.type(path);
    } catch (const Failure& f) {
        throw UsageError(u"Can't tell what " + inQuotes(path) + u" is: " + f.description());
    }
}

namespace {

struct Found {
    std::u16string path;
    std::optional<files::FileId> id; // as the folder's listing told it
};

void walk(files::FileSystem& fs, const std::u16string& root, bool documentsOnly,
          std::vector<Found>& out, std::vector<Unreadable>& unreadable) {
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
        for (auto& e : entries) {
            std::u16string path = pathrules::join(folder, e.name);
            if (e.folder) {
                if (!e.link) pending.push_back(std::move(path));
            } else if (!documentsOnly || isDocumentName(e.name)) {
                out.push_back({std::move(path), e.id});
            }
        }
    }
}

} // namespace

// Every file (or every document) under a folder. Linked folders are not followed.
void filesUnder(files::FileSystem& fs, const std::u16string& root, bool documentsOnly,
                std::vector<std::u16string>& out, std::vector<Unreadable>& unreadable) {
    std::vector<Found> found;
    walk(fs, root, documentsOnly, found, unreadable);
    for (auto& f : found)
        out.push_back(std::move(f.path));
}

void warnUnreadable(console::Console& con, const std::vector<Unreadable>& unreadable) {
    for (const auto& u : unreadable)
        con.error("Warning: the folder " + toUtf8(inQuotes(u.folder)) +
                  " could not be searched: " + toUtf8(u.description) + "\n");
}

bool isDocumentName(std::u16string_view name) noexcept {
    if (name.size() < 5 || name[name.size() - 4] != u'.') return false;
    char16_t ext[3];
    for (int i = 0; i < 3; ++i) {
        const char16_t c = name[name.size() - 3 + static_cast<std::size_t>(i)];
        ext[i] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    }
    const std::u16string_view e(ext, 3);
    return e == u"ipt" || e == u"iam" || e == u"idw";
}

pathrules::Fold foldOf(const files::FileSystem& fs) {
    return [&fs](std::u16string_view text) { return fs.fold(text); };
}

std::vector<RunInput> foundDocuments(files::FileSystem& fs,
                                     const std::vector<std::u16string>& given,
                                     std::vector<Unreadable>& unreadable) {
    std::vector<Found> found;
    for (const auto& p : given) {
        const std::u16string path = givenPath(fs, p);
        switch (givenType(fs, path)) {
        case files::Type::Missing:
            throw UsageError(inQuotes(p) + u" does not exist.");
        case files::Type::File:
            if (!isDocumentName(pathrules::fileName(path)))
                throw UsageError(inQuotes(p) +
                                 u" is not a document: its name must end in .ipt, .iam "
                                 u"or .idw.");
            found.push_back({path, std::nullopt});
            break;
        case files::Type::Folder:
            walk(fs, path, true, found, unreadable);
            break;
        }
    }
    struct Keyed {
        std::u16string key;
        Found found;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(found.size());
    const pathrules::Fold fold = [&fs](std::u16string_view text) { return fs.fold(text); };
    for (auto& f : found)
        keyed.push_back({pathrules::key(f.path, fold), std::move(f)});
    // Of one name found twice, the one whose listing told its id comes first, and is kept.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.found.path != b.found.path) return a.found.path < b.found.path;
        return a.found.id.has_value() && !b.found.id.has_value();
    });
    // One file is one document, whatever names reach it (a link, another spelling); two files
    // whose names differ only by case (on a share that tells them apart) are two. A file whose
    // identity can't be had is told apart by its folded name, as the file system compares names.
    // Every shard gathers every document of the run, as its share is its place among them all;
    // the ids come with the folders' listings where the file system tells them, so that no shard
    // asks each file of the vault. An id is had one name after another, while another run may be
    // saving: a save renames a new file over its document, and the old file's id can pass to a
    // file made since. So a repeated id counts only while the name that first gave it still gives
    // it, and a listed one only once the name itself still gives it.
    std::vector<RunInput> out;
    std::map<files::FileId, std::u16string> firstWithId;
    std::unordered_set<std::u16string> keysWithoutId;
    std::u16string lastName;
    for (auto& k : keyed) {
        std::u16string& path = k.found.path;
        // The same name found again (a folder under two of the given paths: SOURCE under --in,
        // say) is the same document, whatever happens to its file meanwhile: no file is asked.
        if (path == lastName) continue;
        lastName = path;
        auto id = k.found.id;
        // A listed id that repeats one before it is asked of the name itself.
        if (!id || firstWithId.count(*id)) id = identityOf(fs, path);
        if (!id) {
            if (!keysWithoutId.insert(k.key).second) continue;
        } else if (auto [at, added] = firstWithId.try_emplace(*id, path); !added) {
            if (identityOf(fs, at->second) == id) continue;
            at->second = path;
        }
        out.push_back({RunInput::Role::Document, std::move(path), id});
    }
    return out;
}

std::vector<std::u16string> pathsOf(const std::vector<RunInput>& found) {
    std::vector<std::u16string> out;
    out.reserve(found.size());
    for (const auto& d : found)
        out.push_back(d.path);
    return out;
}

std::vector<std::u16string> shardOf(const std::vector<std::u16string>& documents, std::size_t shard,
                                    std::size_t shards) {
    std::vector<std::u16string> out;
    for (std::size_t i = shard; i < documents.size(); i += shards)
        out.push_back(documents[i]);
    return out;
}

} // namespace bm::batch
