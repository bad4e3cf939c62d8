#include "docserver/server.hpp"

#include "docserver/text.hpp"

#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

namespace bm::docserver {
namespace {

namespace fs = std::filesystem;

std::u16string u16(std::string_view text) {
    return toUtf16Lossy(text);
}
// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::u16string here.
std::u16string inQuotesText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + 2);
    out += u'"';
    out += wellFormed(text);
    out += u'"';
    return out;
}
std::u16string inQuotes(const fs::path& path) {
    return inQuotesText(displayPath(path));
}
std::u16string number(std::int64_t n) {
    return u16(std::to_string(n));
}
std::u16string kindText(Kind kind) {
    return u16(kindName(kind));
}
std::u16string withArticle(Kind kind) {
    return (kind == Kind::Assembly ? u"an " : u"a ") + kindText(kind);
}

// Makes a client's path absolute (relative paths are taken from the current folder).
Result<fs::path> absolutePath(std::u16string_view text, std::u16string_view what) {
    if (text.empty())
        return Error{code::InvalidArg,
                     u"No " + std::u16string(what) + u" was given: the path is empty."};
    const auto path = pathFromUtf16(text);
    if (!path)
        return Error{code::InvalidArg, u"The " + std::u16string(what) + u" " + inQuotesText(text) +
                                           u" is not a valid path."};
    std::error_code ec;
    const fs::path absolute = fs::absolute(*path, ec);
    if (ec)
        return Error{code::InvalidArg, u"The " + std::u16string(what) + u" " + inQuotesText(text) +
                                           u" is not a valid path (" + u16(ec.message()) + u")."};
    return absolute.lexically_normal();
}

Result<std::string> readFile(const fs::path& file, std::u16string_view role) {
    const auto failed = [&] {
        return Error{code::ReadFailed,
                     std::u16string(role) + u" " + inQuotes(file) + u" could not be read."};
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) return failed();
    std::string text;
    char chunk[64 * 1024];
    // One byte past the limit is enough for the parser to report the file as too large.
    while (text.size() <= MaxDocumentBytes) {
        in.read(chunk, sizeof chunk);
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    if (in.bad()) return failed();
    return text;
}

// Reads and checks a document file. role starts each message: "The file", "The new target".
Result<Document> loadDocument(const fs::path& file, std::u16string_view role) {
    const std::u16string subject = std::u16string(role) + u" " + inQuotes(file);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found)
        return Error{code::FileNotFound, subject + u" does not exist."};
    if (ec)
        return Error{code::ReadFailed,
                     subject + u" could not be read (" + u16(ec.message()) + u")."};
    if (fs::is_directory(status))
        return Error{code::NotADocument, subject + u" is a folder, not a document."};
    if (!fs::is_regular_file(status))
        return Error{code::NotADocument, subject + u" is not a regular file."};
    const auto byExtension = kindForPath(file);
    if (!byExtension)
        return Error{code::WrongExtension,
                     subject + u" is not a part, assembly or drawing: its name must end in .ipt, "
                               u".iam or .idw."};

    auto text = readFile(file, role);
    if (!text.ok()) return text.error();
    auto parsed = parseDocument(text.value());
    if (!parsed.ok()) {
        const Error& e = parsed.error();
        if (e.code == code::NotADocument)
            return Error{e.code,
                         subject + u" is not a document of this server: " + e.description + u"."};
        return Error{e.code, subject + u" is a damaged document: " + e.description + u"."};
    }
    if (parsed.value().kind != *byExtension)
        return Error{code::WrongExtension,
                     subject + u" holds " + withArticle(parsed.value().kind) +
                         u", but its name ends in " + displayPath(file.extension()) +
                         u", the extension of " + withArticle(*byExtension) + u"."};
    return parsed;
}

} // namespace

// ---- OpenedDocument ----

std::u16string OpenedDocument::fullPath() const {
    return displayPath(path_);
}

Status OpenedDocument::checkOpen() const {
    if (!open_)
        return Error{code::Closed,
                     u"The document " + inQuotes(path_) + u" was closed together with its server."};
    return {};
}

Result<std::int32_t> OpenedDocument::referenceCount() const {
    if (auto s = checkOpen(); !s.ok()) return s.error();
    return static_cast<std::int32_t>(references_.size());
}

Result<std::size_t> OpenedDocument::referenceSlot(std::int64_t index) const {
    if (auto s = checkOpen(); !s.ok()) return s.error();
    const auto count = static_cast<std::int64_t>(references_.size());
    if (index < 1 || index > count)
        return Error{code::BadIndex,
                     u"There is no reference " + number(index) + u": the document " +
                         inQuotes(path_) +
                         (count == 0 ? u" has no references."
                                     : u" has references 1 to " + number(count) + u".")};
    return static_cast<std::size_t>(index - 1);
}

Result<std::u16string> OpenedDocument::referencePath(std::size_t slot) const {
    if (auto s = checkOpen(); !s.ok()) return s.error();
    if (slot >= references_.size()) return Error{code::BadIndex, u"There is no such reference."};
    return displayPath(references_[slot].target);
}

Status OpenedDocument::replaceTarget(std::size_t slot, std::u16string_view newPath) {
    if (auto s = checkOpen(); !s.ok()) return s;
    if (slot >= references_.size()) return Error{code::BadIndex, u"There is no such reference."};
    Reference& reference = references_[slot];

    auto target = absolutePath(newPath, u"new target");
    if (!target.ok()) return target.error();
    auto candidate = loadDocument(target.value(), u"The new target");
    if (!candidate.ok()) return candidate.error();

    const Document& found = candidate.value();
    const std::u16string subject = u"The new target " + inQuotes(target.value());
    if (found.kind != reference.kind)
        return Error{code::KindMismatch, subject + u" is " + withArticle(found.kind) +
                                             u", but the reference needs " +
                                             withArticle(reference.kind) + u"."};
    if (found.identity != reference.expects)
        return Error{code::IdentityMismatch, subject + u" is not the " + kindText(reference.kind) +
                                                 u" this reference expects: its identity is " +
                                                 inQuotesText(u16(found.identity)) + u", not " +
                                                 inQuotesText(u16(reference.expects)) + u"."};

    reference.target = std::move(target.value());
    reference.repointed = true;
    return {};
}

// ---- Server ----

Result<std::shared_ptr<OpenedDocument>> Server::open(std::u16string_view path) {
    auto file = absolutePath(path, u"document path");
    if (!file.ok()) return file.error();

    for (const auto& document : opened_) {
        std::error_code ec;
        if (document->path_ == file.value() || fs::equivalent(document->path_, file.value(), ec))
            return document;
    }

    auto loaded = loadDocument(file.value(), u"The file");
    if (!loaded.ok()) return loaded.error();
    Document& content = loaded.value();

    auto document = std::make_shared<OpenedDocument>();
    document->path_ = file.value();
    document->kind_ = content.kind;
    document->identity_ = std::move(content.identity);
    const fs::path folder = file.value().parent_path();
    for (auto& entry : content.references) {
        const auto written = pathFromDocumentText(entry.path);
        if (!written) // parseDocument only passes valid UTF-8, so this is a safeguard
            return Error{code::Malformed, u"The file " + inQuotes(file.value()) +
                                              u" is a damaged document: a reference path is not "
                                              u"valid text."};
        const fs::path target = written->is_absolute() ? *written : folder / *written;
        document->references_.push_back(
            OpenedDocument::Reference{target.lexically_normal(), std::move(entry.path), false,
                                      std::move(entry.expects), entry.kind});
    }
    opened_.push_back(document);
    return document;
}

Status Server::addToSaveSet(const std::shared_ptr<OpenedDocument>& document,
                            std::u16string_view path) {
    if (!document)
        return Error{code::InvalidArg, u"The object given is not a document of this server."};
    if (auto s = document->checkOpen(); !s.ok()) return s;
    auto target = absolutePath(path, u"path to save under");
    if (!target.ok()) return target.error();
    if (kindForPath(target.value()) != document->kind())
        return Error{code::WrongExtension, u"The " + kindText(document->kind()) + u" " +
                                               inQuotes(document->path()) +
                                               u" cannot be saved as " + inQuotes(target.value()) +
                                               u": the name must end in the extension of " +
                                               withArticle(document->kind()) + u"."};
    for (const auto& entry : saveSet_)
        if (entry.document == document && entry.path == target.value()) return {};
    saveSet_.push_back(SaveEntry{document, std::move(target.value())});
    return {};
}

Status Server::performSave() {
    Status first;
    std::vector<SaveEntry> failed;
    for (auto& entry : saveSet_) {
        Status s = entry.document->checkOpen();
        if (s.ok()) s = save(*entry.document, entry.path);
        if (!s.ok()) {
            if (first.ok()) first = s;
            failed.push_back(std::move(entry));
        }
    }
    saveSet_ = std::move(failed);
    return first;
}

Status Server::save(OpenedDocument& document, const fs::path& target) {
    std::error_code ec;
    const bool existed = fs::exists(target, ec);
    const auto failure = [&](std::int32_t number, const std::u16string& reason) {
        return Error{number, u"Saving " + inQuotes(target) + u" failed: " + reason +
                                 (existed ? u". The file on disk was left as it was."
                                          : u". No file was written.")};
    };

    const fs::path folder = target.parent_path();
    if (!fs::is_directory(folder, ec))
        return failure(code::SaveFailed, u"the folder " + inQuotes(folder) + u" does not exist");
    if (existed) {
        const fs::file_status status = fs::status(target, ec);
        if (fs::is_directory(status)) return failure(code::SaveFailed, u"it is a folder");
        // Checked by hand: a rename would replace a read-only file on POSIX file systems.
        if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
            return failure(code::AccessDenied, u"the file is read-only");
    }

    // References are written relative to the folder saved into whenever that is possible, so a
    // document tree keeps working when it is copied elsewhere.
    Document content{document.kind_, document.identity_, {}};
    for (const auto& reference : document.references_) {
        std::string text;
        if (!reference.repointed && folder == document.path_.parent_path()) {
            text = reference.written;
        } else {
            const fs::path relative = reference.target.lexically_relative(folder);
            const auto written = pathToDocumentText(relative.empty() ? reference.target : relative);
            if (!written)
                return failure(code::SaveFailed, u"the reference path " +
                                                     inQuotes(reference.target) +
                                                     u" cannot be written as UTF-8 text");
            text = *written;
        }
        content.references.push_back(
            ReferenceEntry{std::move(text), reference.expects, reference.kind});
    }
    std::string text;
    try {
        text = serializeDocument(content);
    } catch (const std::exception& e) {
        return failure(code::SaveFailed, u16(e.what()));
    }

    unsigned salt = 0;
    try {
        salt = std::random_device{}();
    } catch (const std::exception&) {
        static unsigned counter = 0;
        salt = ++counter;
    }
    fs::path temporary = target;
    temporary += ".~" + std::to_string(salt) + ".tmp";
    const auto discardTemporary = [&] {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    };

    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            discardTemporary();
            return failure(code::SaveFailed,
                           u"the temporary file " + inQuotes(temporary) + u" could not be created");
        }
        errno = 0;
        if (fault_ && fault_(SaveStage::WriteTemporary)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size() / 2));
            out.close();
            discardTemporary();
            return failure(code::SaveFailed, u"writing the temporary file " + inQuotes(temporary) +
                                                 u" failed (simulated write failure)");
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        out.close();
        if (out.fail()) {
            const int error = errno;
            discardTemporary();
            return failure(code::SaveFailed,
                           u"writing the temporary file " + inQuotes(temporary) + u" failed (" +
                               (error != 0 ? u16(std::generic_category().message(error))
                                           : std::u16string(u"the disk may be full")) +
                               u")");
        }
    }

    if (fault_ && fault_(SaveStage::ReplaceOriginal)) {
        discardTemporary();
        return failure(code::SaveFailed, u"replacing it with the temporary file failed "
                                         u"(simulated rename failure)");
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        discardTemporary();
        return failure(code::SaveFailed,
                       u"replacing it with the temporary file failed (" + u16(ec.message()) + u")");
    }

    if (target == document.path_) {
        for (std::size_t i = 0; i < document.references_.size(); ++i) {
            document.references_[i].written = content.references[i].path;
            document.references_[i].repointed = false;
        }
    }
    return {};
}

void Server::close() {
    for (const auto& document : opened_)
        document->open_ = false;
    opened_.clear();
    saveSet_.clear();
}

} // namespace bm::docserver
