/*
 * Keeps byte copies of documents about to be saved over, lists them in a manifest of one JSON
 * record per line, and later puts them back. On the way in, Copies::keep stores the old bytes and
 * their hash, Copies::saved hashes what the save wrote, and Manifest::add records both. On the way
 * back, newest finds a journal, read turns it into Contents, and undo restores a document only
 * while it still is what the run wrote. A recorded move is reversed after the documents. Copies
 * and manifest share one folder, and copies are listed by name within it.
 */
#include "journal/journal.hpp"

#include "journal/sha256.hpp"
#include "platform/decimal.hpp"
#include "platform/in_quotes.hpp"
#include "platform/utf8.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace bm::journal {

using Json = nlohmann::json;

namespace {

// An empty folder gives the bare name, with no separator in front.
std::u16string join(const std::u16string& folder, std::u16string_view name) {
    std::u16string out = folder;
    if (!out.empty() && out.back() != u'\\' && out.back() != u'/') out += u'\\';
    out += name;
    return out;
}

// Widens byte by byte, which is right for ASCII only; it is used here for time stamps, process ids
// and hashes.
std::u16string ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

bool isHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Whether every surrogate is one of a pair, so that the text has a UTF-8 form.
bool wellFormed(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A high surrogate with a low one after it is stepped over as a pair; any other surrogate,
        // such as a high one at the very end, fails the text.
        if (isHigh(s[i]) && i + 1 < s.size() && isLow(s[i + 1]))
            ++i;
        else if (isHigh(s[i]) || isLow(s[i]))
            return false;
    }
    return true;
}

// A lone surrogate becomes U+FFFD, so the output is valid UTF-8 but can't always be turned back
// into the same path; putPath stores the units for that case.
std::string utf8(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (isHigh(s[i]) && i + 1 < s.size() && isLow(s[i + 1])) {
            // Each half gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
            ++i;
        } else if (isHigh(s[i]) || isLow(s[i])) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::optional<std::u16string> fromUtf8(std::string_view s) {
    std::u16string out;
    // The loop has no increment of its own: decodeUtf8 moves i past what it read.
    for (std::size_t i = 0; i < s.size();) {
        const auto cp = decodeUtf8(s, i);
        if (!cp) return std::nullopt;
        appendUtf16(out, *cp);
    }
    return out;
}

// A path goes in as UTF-8 for people to read; one that is not well-formed UTF-16 (a Windows
// file name may hold a lone surrogate) goes in also as its 16-bit units, which undo then uses.
void putPath(Json& object, const char* key, const std::u16string& path) {
    object[key] = utf8(path);
    if (wellFormed(path)) return;
    static constexpr char Hex[] = "0123456789abcdef";
    std::string units;
    // Four lower-case digits per unit, highest first, so 0xD800 becomes "d800". pathOf accepts no
    // upper-case digits, so the two must change together.
    for (char16_t c : path)
        for (int shift = 12; shift >= 0; shift -= 4)
            units += Hex[(c >> shift) & 0xF];
    object[std::string(key) + "Units"] = units;
}

// The units win over the readable text, which may hold replacement characters. Bad units or bad
// UTF-8 throw Failure, a missing key or wrong type a JSON exception; read turns both into its
// failure for a damaged line.
std::u16string pathOf(const Json& object, const char* key) {
    const std::string unitsKey = std::string(key) + "Units";
    if (object.contains(unitsKey)) {
        const std::string units = object.at(unitsKey).get<std::string>();
        if (units.size() % 4 != 0) throw Failure(hr::InvalidArg, u"bad units");
        std::u16string out;
        for (std::size_t i = 0; i < units.size(); i += 4) {
            char16_t c = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const char d = units[i + k];
                const int v = d >= '0' && d <= '9'   ? d - '0'
                              : d >= 'a' && d <= 'f' ? d - 'a' + 10
                                                     : -1;
                if (v < 0) throw Failure(hr::InvalidArg, u"bad units");
                // Each digit pushes the earlier ones up four bits: "d83d" grows as 0xD, 0xD8,
                // 0xD83, 0xD83D.
                c = static_cast<char16_t>(c << 4 | v);
            }
            out += c;
        }
        return out;
    }
    auto text = fromUtf8(object.at(key).get<std::string>());
    if (!text) throw Failure(hr::InvalidArg, u"bad UTF-8");
    return *text;
}

// "2026-12-19T00:17:32.123Z" (iso) or "20261219T001732.123Z" (for a folder's name).
std::string utcText(std::int64_t ms, bool iso) {
    // Rounds down for times before 1970 too, so that millis stays within 0 to 999: -1 ms gives
    // second -1 and 999 ms. The days below are rounded the same way.
    std::int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const int millis = static_cast<int>(ms - seconds * 1000);
    std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int daySeconds = static_cast<int>(seconds - days * 86400);
    // Days since 1970-01-01 to a civil date (H. Hinnant's algorithm).
    days += 719468;
    // Days now count from 0000-03-01, which puts the leap day at the end of a year; an era is 400
    // years, or 146097 days. For 1970-01-01 the count is 719468: era 4, doe 135080, yoe 369, doy
    // 306, mp 10, hence d 1, m 1 and y 1970.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months are counted from March, so January and February belong to the next civil year.
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
    const auto two = [](unsigned v) {
        return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
    };
    std::string year = std::to_string(y);
    while (year.size() < 4)
        year.insert(year.begin(), '0');
    // Adding 1000 and dropping the first digit pads with zeros: 7 becomes "1007", then "007".
    const std::string ms3 = std::to_string(1000 + millis).substr(1);
    const unsigned h = static_cast<unsigned>(daySeconds / 3600);
    const unsigned mi = static_cast<unsigned>(daySeconds / 60 % 60);
    const unsigned s = static_cast<unsigned>(daySeconds % 60);
    if (iso)
        return year + "-" + two(m) + "-" + two(d) + "T" + two(h) + ":" + two(mi) + ":" + two(s) +
               "." + ms3 + "Z";
    return year + two(m) + two(d) + "T" + two(h) + two(mi) + two(s) + "." + ms3 + "Z";
}

// Lets clean-up run inside a catch block without replacing the failure being handled; what can't
// be removed stays.
void removeQuietly(files::FileSystem& fs, const std::u16string& path) noexcept {
    try {
        fs.remove(path);
    } catch (...) {
    }
}

} // namespace

// An empty result means there is no place for a journal, and SingleSave then keeps none.
std::u16string defaultRoot(profile::Profile& profile) {
    std::u16string base = profile.localAppData();
    while (!base.empty() && (base.back() == u'\\' || base.back() == u'/'))
        base.pop_back();
    if (base.empty()) return {};
    return base + u"\\Brindlemark\\journal";
}

// The UTC time comes first and has a fixed width for four-digit years, so order by name is order
// by time, which newest relies on. The process id tells apart runs that start in the same
// millisecond.
std::u16string newFolder(const std::u16string& root, profile::Profile& profile) {
    return join(root, ascii(utcText(profile.utcMilliseconds(), false) + "-" +
                            std::to_string(profile.processId())));
}

// Numbers start at 1 and have at least six digits: sequence 0 with "C:\a\part.ipt" gives
// "000001.ipt".
std::u16string copyName(std::size_t sequence, std::u16string_view document) {
    std::u16string out = decimal(static_cast<std::int64_t>(sequence) + 1);
    while (out.size() < 6)
        out.insert(out.begin(), u'0');
    const std::size_t sep = document.find_last_of(u"\\/");
    const std::size_t dot = document.rfind(u'.');
    // A dot counts only after the last separator: "C:\v1.2\part" has no extension and gives a bare
    // "000001".
    if (dot != std::u16string_view::npos && (sep == std::u16string_view::npos || dot > sep))
        out += document.substr(dot);
    return out;
}

// ---- the copies ---------------------------------------------------------------------------

Copies::Copies(files::FileSystem& fs, std::u16string folder)
    : fs_(fs), folder_(std::move(folder)) {}

// Must run before the document is saved over. The copy and the before hash come from the same
// bytes in memory, so they agree even if the document changes meanwhile. The entry's written hash
// stays empty until saved fills it in.
Entry Copies::keep(const std::u16string& document, std::u16string copy) {
    // The folder is made by the first keep, not by the constructor, so an object that keeps
    // nothing leaves no folder. The flag is set after the call, so a failed attempt is made again
    // next time.
    if (!made_) {
        fs_.makeFolders(folder_);
        made_ = true;
    }
    const std::string bytes = fs_.read(document);
    const std::u16string path = join(folder_, copy);
    try {
        auto out = fs_.create(path);
        out->write(bytes);
        out->close();
    } catch (const Failure&) {
        // A copy cut short must not stay under a name that looks whole; the caller gets the
        // failure and no entry.
        removeQuietly(fs_, path);
        throw;
    }
    return {document, std::move(copy), sha256(bytes), {}};
}

// Call it after the save and before the entry goes into the manifest. An empty hash means that
// what was written is unknown, and undo then won't overwrite the document.
void Copies::saved(Entry& entry) noexcept {
    try {
        entry.written = sha256(fs_.read(entry.document));
    } catch (...) {
        entry.written.clear();
    }
}

void Copies::drop(const Entry& entry) noexcept {
    // join can throw before removeQuietly is entered, so this noexcept method needs a try of its
    // own.
    try {
        removeQuietly(fs_, join(folder_, entry.copy));
    } catch (...) {
    }
}

// ---- the manifest -------------------------------------------------------------------------

Manifest::Manifest(files::FileSystem& fs, std::u16string folder, std::string_view program,
                   profile::Profile* profile)
    : fs_(fs), folder_(std::move(folder)) {
    fs_.makeFolders(folder_);
    const std::u16string path = join(folder_, ManifestName);
    // One folder holds one journal: read expects a single header, on the first line.
    if (fs_.type(path) != files::Type::Missing)
        throw Failure(hr::AlreadyExists,
                      u"The folder " + inQuotes(folder_) + u" holds a journal already.");
    out_ = fs_.create(path);
    // read checks the format version alone; the other header fields are there for information.
    Json header = {{"journal", FormatVersion}, {"program", std::string(program)}};
    if (profile) {
        header["started"] = utcText(profile->utcMilliseconds(), true);
        header["process"] = profile->processId();
    }
    // The header isn't counted in records_, so a manifest with nothing else in it is removed by
    // finish.
    line(header.dump());
}

// Finishes a manifest that is still open, for instance when an exception passes its owner; after
// an explicit finish, out_ is empty and nothing happens.
Manifest::~Manifest() {
    if (out_) finish();
}

void Manifest::line(const std::string& text) {
    if (!out_) throw Failure(hr::Unexpected, u"The journal's manifest is closed.");
    // dump writes no line breaks and escapes those inside strings, so the only line end is the one
    // added here. read depends on that to tell whole records from one cut short.
    out_->write(text + "\n");
}

void Manifest::add(const Entry& entry) {
    Json j = Json::object();
    putPath(j, "document", entry.document);
    putPath(j, "copy", entry.copy);
    j["before"] = entry.before;
    j["written"] = entry.written;
    line(j.dump());
    // Counted after the write, so a record that failed to go out doesn't keep an otherwise empty
    // journal.
    ++records_;
}

void Manifest::add(const Move& move) {
    Json m = Json::object();
    putPath(m, "source", move.source);
    putPath(m, "destination", move.destination);
    m["folder"] = move.folder;
    m["renamed"] = move.renamed;
    // The outer "move" key is what read tells a move from a document by.
    line(Json{{"move", m}}.dump());
    ++records_;
}

void Manifest::finish() noexcept {
    try {
        if (out_) out_->close();
    } catch (...) {
    }
    out_.reset();
    // Without records there is nothing to undo, so the manifest goes, then the folder that held
    // it. Both removals are quiet, so whatever can't be removed stays.
    if (records_ > 0) return;
    removeQuietly(fs_, join(folder_, ManifestName));
    removeQuietly(fs_, folder_);
}

// ---- the window's one save ----------------------------------------------------------------

SingleSave::SingleSave(files::FileSystem* fs, profile::Profile* profile,
                       const std::u16string& document) noexcept
    : fs_(fs), profile_(profile) {
    // Without a file system or profile, or after any failure below, entry_ stays empty and finish
    // does nothing; the failure doesn't reach the caller, so the document can be saved without a
    // journal.
    if (!fs_ || !profile_) return;
    try {
        const std::u16string root = defaultRoot(*profile_);
        if (root.empty()) return;
        const std::u16string folder = newFolder(root, *profile_);
        // The full path is recorded because a relative one would name something else under another
        // current folder.
        const std::u16string path = fs_->fullPath(document);
        Copies copies(*fs_, folder);
        entry_ = copies.keep(path, copyName(0, path));
        // Set once the copy exists, so folder_ and entry_ are valid together.
        folder_ = folder;
    } catch (...) {
        entry_.reset();
    }
}

void SingleSave::finish(bool saved) noexcept {
    if (!entry_) return;
    try {
        Copies copies(*fs_, folder_);
        // Nothing was saved, so the copy and its folder go, and no manifest is written.
        if (!saved) {
            copies.drop(*entry_);
            removeQuietly(*fs_, folder_);
            return;
        }
        // The order matters: saved hashes the document as the save left it, and add writes the
        // entry as it then stands. The manifest is made only now, so a run that ends before this
        // leaves a folder that newest passes over.
        copies.saved(*entry_);
        Manifest manifest(*fs_, folder_, "brindlemark", profile_);
        manifest.add(*entry_);
        manifest.finish();
    } catch (...) {
        // The save went ahead; only its way back is lost.
    }
    entry_.reset();
}

// ---- reading a journal back ---------------------------------------------------------------

Contents read(files::FileSystem& fs, const std::u16string& folder) {
    if (fs.type(folder) != files::Type::Folder)
        throw Failure(hr::PathNotFound, u"The journal " + inQuotes(folder) + u" is not a folder.");
    const std::u16string path = join(folder, ManifestName);
    if (fs.type(path) != files::Type::File)
        throw Failure(hr::FileNotFound, u"The folder " + inQuotes(folder) +
                                            u" is not a journal: it " + u"holds no " +
                                            std::u16string(ManifestName) + u".");
    const std::string text = fs.read(path);
    Contents out;
    std::size_t at = 0, number = 0;
    // A last line without its line end was cut short: its save may not have happened.
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        ++number;
        const auto damaged = [&] {
            return Failure(hr::InvalidArg, u"The journal's manifest " + inQuotes(path) +
                                               u" is damaged at line " +
                                               decimal(static_cast<std::int64_t>(number)) + u".");
        };
        try {
            const Json j = Json::parse(text.substr(at, end - at));
            if (number == 1) {
                if (!j.is_object() || !j.contains("journal") || j.at("journal") != FormatVersion)
                    throw Failure(hr::InvalidArg, u"The folder " + inQuotes(folder) +
                                                      u" holds no journal of a known format.");
                continue;
            }
            if (j.contains("move")) {
                const Json& m = j.at("move");
                // Contents holds one move, so a later move line replaces an earlier one.
                out.move = Move{pathOf(m, "source"), pathOf(m, "destination"),
                                m.at("folder").get<bool>(), m.at("renamed").get<bool>()};
            } else if (j.contains("document")) {
                out.entries.push_back({pathOf(j, "document"), pathOf(j, "copy"),
                                       j.at("before").get<std::string>(),
                                       j.at("written").get<std::string>()});
                const std::u16string& copy = out.entries.back().copy;
                // undo joins this name to the journal's folder, so it must be a plain file name; a
                // separator or colon could make it point elsewhere.
                if (copy.empty() || copy.find_first_of(u"\\/:") != std::u16string::npos)
                    throw damaged();
            } else {
                throw damaged();
            }
        } catch (const Json::exception&) {
            throw damaged();
        } catch (const Failure& f) {
            // On the first line, InvalidArg is the unknown-format failure and passes as it is.
            // Everything else becomes the damaged-line failure, including one from pathOf, which
            // knows no line number.
            if (f.number() == hr::InvalidArg && number == 1) throw;
            throw damaged();
        }
    }
    // Only ended lines are counted, so an empty manifest and one whose header was cut short both
    // come here.
    if (number == 0)
        throw Failure(hr::InvalidArg,
                      u"The folder " + inQuotes(folder) + u" holds no journal of a known format.");
    return out;
}

std::optional<std::u16string> newest(files::FileSystem& fs, const std::u16string& root) {
    if (fs.type(root) != files::Type::Folder) return std::nullopt;
    std::vector<std::u16string> names;
    for (const files::Entry& e : fs.list(root))
        if (e.folder && !e.link) names.push_back(e.name);
    // Descending names put the latest time stamp first, so the first usable journal found is the
    // newest.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (const auto& name : names) {
        const std::u16string folder = join(root, name);
        try {
            const Contents c = read(fs, folder);
            // A journal with a header alone has nothing to undo, so the search goes on to the next
            // older one.
            if (!c.entries.empty() || c.move) return folder;
        } catch (const Failure&) {
            // A folder that is no journal, or one cut short before its first save.
        }
    }
    return std::nullopt;
}

// ---- undo ---------------------------------------------------------------------------------

const char* outcomeName(Outcome o) noexcept {
    switch (o) {
    case Outcome::Restored:
        return "restored";
    case Outcome::ChangedSince:
        return "changed-since";
    case Outcome::Unchanged:
        return "unchanged";
    case Outcome::Failed:
        return "failed";
    }
    return "?";
}

namespace {

Undone undoOne(files::FileSystem& fs, const std::u16string& folder, const Entry& e) {
    // The row starts as Failed, so the error returns below only add a detail.
    Undone row{e.document, Outcome::Failed, {}};
    std::string copy;
    try {
        copy = fs.read(join(folder, e.copy));
    } catch (const Failure& f) {
        row.detail = u"The journal's copy of it can't be read: " + f.description();
        return row;
    }
    // Checked before the document is looked at, so a damaged copy can't replace a document.
    if (sha256(copy) != e.before) {
        row.detail = u"The journal's copy of it is damaged; it is left as it is.";
        return row;
    }
    std::string now;
    try {
        if (fs.type(e.document) != files::Type::File) {
            row.outcome = Outcome::ChangedSince;
            row.detail = u"It is no longer there.";
            return row;
        }
        now = fs.read(e.document);
    } catch (const Failure& f) {
        row.detail = u"It can't be read: " + f.description();
        return row;
    }
    // Comes before the test of written, so a document already in its old state is Unchanged even
    // if that hash is unknown. Undoing the same journal twice therefore reports Unchanged the
    // second time.
    if (now == copy) {
        row.outcome = Outcome::Unchanged;
        return row;
    }
    // The document is overwritten only if it still is exactly what the run wrote; later edits, or
    // an unknown hash, leave it alone.
    if (e.written.empty() || sha256(now) != e.written) {
        row.outcome = Outcome::ChangedSince;
        row.detail = e.written.empty()
                         ? u"What the run wrote is not known, and it is not as it was before; it "
                           u"is left as it is."
                         : u"It was changed after the run; it is left as it is.";
        return row;
    }
    try {
        safeWrite(fs, e.document, copy);
    } catch (const Failure& f) {
        row.detail = u"It could not be put back, and is as the run left it: " + f.description();
        return row;
    }
    row.outcome = Outcome::Restored;
    return row;
}

Undone undoMove(files::FileSystem& fs, const Move& m) {
    Undone row{m.source, Outcome::Failed, {}};
    try {
        const files::Type source = fs.type(m.source);
        const files::Type destination = fs.type(m.destination);
        const files::Type moved = m.folder ? files::Type::Folder : files::Type::File;
        // The item is at its old place and gone from the new one: there is no move left to
        // reverse.
        if (source == moved && destination == files::Type::Missing) {
            row.outcome = Outcome::Unchanged;
            return row;
        }
        // A copy across volumes may have been cut short before its source was removed: what is
        // left of the source is completed from the copy.
        const bool partial = !m.renamed && m.folder && source == files::Type::Folder;
        // The destination must hold the kind of item that was moved, and the old place must be
        // free unless a folder was copied there. A file copied across volumes whose source still
        // exists is thus ChangedSince, not overwritten.
        if ((source != files::Type::Missing && !partial) || destination != moved) {
            row.outcome = Outcome::ChangedSince;
            row.detail = u"It is not where the run moved it, " + inQuotes(m.destination) +
                         u", or its old place is taken; it is left as it is.";
            return row;
        }
        moveBack(fs, m);
    } catch (const Failure& f) {
        row.detail =
            u"It could not be moved back from " + inQuotes(m.destination) + u": " + f.description();
        return row;
    }
    row.outcome = Outcome::Restored;
    row.detail = u"Moved back from " + inQuotes(m.destination) + u".";
    return row;
}

} // namespace

std::vector<Undone> undo(files::FileSystem& fs, const std::u16string& folder,
                         const Contents& contents) {
    // Newest first, so that a document saved twice goes back through each of its states.
    std::vector<Undone> rows;
    // Once the move is undone, a document that moved with it is at its old place again.
    bool movedBack = false;
    if (const auto& m = contents.move) {
        try {
            // True when the move has been undone before, as in a second undo; if the types can't
            // be read it stays false and the recorded paths are used.
            movedBack = fs.type(m->destination) == files::Type::Missing &&
                        fs.type(m->source) == (m->folder ? files::Type::Folder : files::Type::File);
        } catch (const Failure&) {
        }
    }
    for (auto it = contents.entries.rbegin(); it != contents.entries.rend(); ++it) {
        Entry e = *it;
        // The destination's prefix is swapped for the source: with "D:\new" moved back to
        // "C:\old", "D:\new\a.ipt" becomes "C:\old\a.ipt".
        if (movedBack && inside(fs, contents.move->destination, e.document))
            e.document =
                contents.move->source + e.document.substr(contents.move->destination.size());
        rows.push_back(undoOne(fs, folder, e));
    }
    // Restoring ran backwards, but the rows are returned in the manifest's order, with the move's
    // row last.
    std::reverse(rows.begin(), rows.end());
    // Runs after the documents: those inside the destination are restored there and then go back
    // with it.
    if (contents.move) rows.push_back(undoMove(fs, *contents.move));
    return rows;
}

// Empty folders are copied too. A failure part way leaves what was copied so far.
void copyTree(files::FileSystem& fs, const std::u16string& from, const std::u16string& to) {
    if (fs.type(from) == files::Type::File) {
        const std::string bytes = fs.read(from);
        auto out = fs.create(to);
        out->write(bytes);
        out->close();
        return;
    }
    fs.makeFolders(to);
    for (const files::Entry& e : fs.list(from)) {
        // Following a link could lead out of the tree or round in a circle.
        if (e.link) continue;
        copyTree(fs, join(from, e.name), join(to, e.name));
    }
}

void removeTree(files::FileSystem& fs, const std::u16string& path) {
    // Contents go first, so the folder is empty when its own turn comes.
    if (fs.type(path) == files::Type::Folder)
        for (const files::Entry& e : fs.list(path))
            removeTree(fs, join(path, e.name));
    fs.remove(path);
}

namespace {

// What copyTree would add at `to`: only the files and folders that are missing there.
void completeTree(files::FileSystem& fs, const std::u16string& from, const std::u16string& to) {
    const files::Type there = fs.type(to);
    if (there == files::Type::Missing) {
        copyTree(fs, from, to);
        return;
    }
    // Something is there already. A file stays as it is, even if its bytes differ from the copy's,
    // and so does a pair of different kinds; only two folders are compared child by child.
    if (there != files::Type::Folder || fs.type(from) != files::Type::Folder) return;
    for (const files::Entry& e : fs.list(from))
        if (!e.link) completeTree(fs, join(from, e.name), join(to, e.name));
}

} // namespace

void moveBack(files::FileSystem& fs, const Move& m) {
    if (m.renamed) {
        fs.rename(m.destination, m.source);
        return;
    }
    // Nothing at the destination: the copy never began.
    if (fs.type(m.destination) == files::Type::Missing) return;
    // Removal starts only after completeTree has returned, so a failure while copying leaves the
    // destination whole for another try.
    completeTree(fs, m.destination, m.source);
    removeTree(fs, m.destination);
}

// Writes all the bytes to a temporary file and puts that in the target's place at the end, so a
// failed write leaves the target untouched.
void safeWrite(files::FileSystem& fs, const std::u16string& path, std::string_view bytes) {
    const std::u16string target = fs.finalPath(path);
    const std::size_t sep = target.find_last_of(u"\\/");
    const std::u16string folder =
        sep == std::u16string::npos ? std::u16string() : target.substr(0, sep);
    // Beside the target, so that putting it in place is a rename on one volume; named after the
    // target, so that two files of one folder never share a temporary file.
    const std::u16string temp =
        (folder.empty() ? std::u16string() : folder + u"\\") + u"~bm" +
        ascii(
            sha256(utf8(target.substr(sep == std::u16string::npos ? 0 : sep + 1))).substr(0, 12)) +
        u".tmp";
    try {
        auto out = fs.create(temp);
        out->write(bytes);
        out->close();
        // The file object is let go before the replace, so that this code no longer holds the
        // temporary file open.
        out.reset();
        fs.replace(temp, target);
    } catch (const Failure&) {
        removeQuietly(fs, temp);
        throw;
    }
}

// The folder itself counts as inside. Separators, trailing backslashes and the file system's
// folding are evened out before comparing.
bool inside(files::FileSystem& fs, const std::u16string& folder, const std::u16string& path) {
    const auto normal = [&](std::u16string p) {
        std::replace(p.begin(), p.end(), u'/', u'\\');
        // A lone backslash is kept, so that the root isn't reduced to an empty path.
        while (p.size() > 1 && p.back() == u'\\')
            p.pop_back();
        return fs.fold(p);
    };
    const std::u16string f = normal(folder), p = normal(path);
    // The prefix must end at a separator: "C:\ab\x" starts with "C:\a" but is not inside it.
    return p == f || (p.size() > f.size() && p.starts_with(f) && p[f.size()] == u'\\');
}

} // namespace bm::journal
