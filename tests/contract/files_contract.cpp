// What the batch program's file system does, run against the vault double natively and against
// Win32 under Wine, so that the double can't drift from the backend it stands for.

#include "contract/files_contract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bm::contract {
namespace {

using files::Type;

// One named case of the contract. The table below pairs each name with a check, the suite at the
// end makes one test of each entry, and that test hands the check a bed of its own. So a case
// starts in an empty folder, and cases can reuse names such as a.iam without seeing each other's
// files.
struct FilesCase {
    const char* name;
    std::function<void(FilesBed&)> check;
};

class FilesContract : public ::testing::TestWithParam<FilesCase> {};

TEST_P(FilesContract, Holds) {
    const auto bed = makeFilesBed();
    GetParam().check(*bed);
}

// Makes or overwrites a file, since create() empties one that exists. The folder must be there
// already: create() throws when it is missing.
void put(files::FileSystem& fs, const std::u16string& path, const std::string& bytes) {
    auto out = fs.create(path);
    out->write(bytes);
    out->close();
}

// Touches a to z only, so b (98) becomes B (66) while a letter such as ä stays as it is.
std::u16string upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
}

std::u16string slashes(std::u16string s) {
    std::replace(s.begin(), s.end(), u'\\', u'/');
    return s;
}

// The entries of a listing as "name" and "name\" for a folder, sorted: listings come in no
// particular order.
std::vector<std::u16string> names(const std::vector<files::Entry>& entries) {
    // The added backslash lets one string comparison check the kind of an entry as well as its
    // name. Sorting goes by code unit, so expected lists put capitals before small letters.
    std::vector<std::u16string> out;
    for (const auto& e : entries)
        out.push_back(e.name + (e.folder ? u"\\" : u""));
    std::sort(out.begin(), out.end());
    return out;
}

// The length is spelled out because a string built from the bare literal would end at the NUL: 7
// characters, CR and LF, two bytes above 127, the NUL and 3 letters make 15. A backend that
// translated line ends or stopped at a NUL would fail on it.
const std::string Bytes("old,new\r\n\xC3\xA4\0end", 15);

const FilesCase Cases[] = {
    {"TellsAFileAFolderAndNothing",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         fs.makeFolders(b.folder() + u"Parts");
         put(fs, b.folder() + u"Parts\\Bolt.ipt", "x");
         // Case and a trailing backslash make no difference. A missing file, a missing parent and
         // a name below a file all count as Missing; none of them is a failure.
         const std::pair<std::u16string, Type> table[] = {
             {u"Parts\\Bolt.ipt", Type::File},
             {u"PARTS\\BOLT.IPT", Type::File},
             {u"Parts", Type::Folder},
             {u"Parts\\", Type::Folder},
             {u"Parts\\Nut.ipt", Type::Missing},
             {u"Gone\\Nut.ipt", Type::Missing},
             {u"Parts\\Bolt.ipt\\x", Type::Missing},
         };
         for (const auto& [name, type] : table)
             EXPECT_EQ(fs.type(b.folder() + name), type) << std::string(name.begin(), name.end());
     }},
    {"ANameOnADeadShareIsNoAnswer",
     [](FilesBed& b) {
         // An unreachable server has to throw. If it gave Missing, no id or an empty listing, a
         // caller couldn't tell an outage from a file that is gone.
         const std::u16string path = b.deadShare() + u"\\Parts\\Bolt.ipt";
         EXPECT_THROW(b.files().type(path), Failure);
         EXPECT_THROW(b.files().identity(path), Failure);
         EXPECT_THROW(b.files().list(b.deadShare() + u"\\Parts"), Failure);
     }},
    {"AListingHoldsEachEntryWithoutTheDots",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         fs.makeFolders(b.folder() + u"Frame\\Sub");
         put(fs, b.folder() + u"Frame\\Frame.iam", "x");
         EXPECT_EQ(names(fs.list(b.folder() + u"Frame")),
                   (std::vector<std::u16string>{u"Frame.iam", u"Sub\\"}));
         // A new folder lists nothing at all, so neither "." nor ".." may come through.
         EXPECT_TRUE(fs.list(b.folder() + u"Frame\\Sub").empty());
         EXPECT_THROW(fs.list(b.folder() + u"Gone"), Failure);
         // A file opens as a folder would, but lists nothing.
         EXPECT_THROW(fs.list(b.folder() + u"Frame\\Frame.iam"), Failure);
     }},
    // A walk of a vault takes the files' ids from the listings, so they must be identity()'s.
    {"AListingTellsEachFilesIdAsIdentityGivesItAndNoFoldersId",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         fs.makeFolders(b.folder() + u"Frame\\Sub");
         put(fs, b.folder() + u"Frame\\Frame.iam", "x");
         put(fs, b.folder() + u"Frame\\Other.iam", "y");
         const auto entries = fs.list(b.folder() + u"Frame");
         // Two files and the folder Sub. The loop below proves nothing on an empty listing, so the
         // count is asserted first.
         ASSERT_EQ(entries.size(), 3u);
         for (const auto& e : entries) {
             SCOPED_TRACE(std::string(e.name.begin(), e.name.end()));
             // A folder's entry carries no id even though identity() does give one when asked for
             // a folder, as a later case shows.
             if (e.folder) {
                 EXPECT_EQ(e.id, std::nullopt);
                 continue;
             }
             // Told on a local folder, as the bed's is.
             ASSERT_TRUE(e.id.has_value());
             EXPECT_EQ(e.id, fs.identity(b.folder() + u"Frame\\" + e.name));
         }
     }},
    {"ReadGivesTheBytesWrittenAndCreateEmptiesAFile",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         const std::u16string path = b.folder() + u"rules.csv";
         auto out = fs.create(path);
         // Written in two pieces, "old," and the rest, so that a second write has to append to the
         // first.
         out->write(Bytes.substr(0, 4));
         out->write(Bytes.substr(4));
         out->close();
         EXPECT_EQ(fs.read(path), Bytes);
         // One byte over fifteen: anything left of the longer content would show in the read.
         put(fs, path, "b");
         EXPECT_EQ(fs.read(path), "b");
         put(fs, path, "");
         EXPECT_EQ(fs.read(path), "");
         EXPECT_THROW(fs.read(b.folder() + u"none.csv"), Failure);
         EXPECT_THROW(fs.create(b.folder() + u"Gone\\a.csv"), Failure);
     }},
    {"AStreamOnlyDestroyedIsClosedAndOneClosedTakesNoMoreWrites",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         // The stream is a temporary, destroyed at the end of this statement without close(). The
         // read on the next line therefore sees what the destructor left.
         fs.create(b.folder() + u"a.csv")->write("kept");
         EXPECT_EQ(fs.read(b.folder() + u"a.csv"), "kept");
         auto out = fs.create(b.folder() + u"b.csv");
         out->write("x");
         out->close();
         EXPECT_THROW(out->write("y"), Failure);
         EXPECT_EQ(fs.read(b.folder() + u"b.csv"), "x");
     }},
    {"OneFileByEverySpellingAndTwoFilesByTheirs",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         fs.makeFolders(b.folder() + u"Sub");
         put(fs, b.folder() + u"Doc.iam", "x");
         put(fs, b.folder() + u"Other.iam", "x");
         const auto doc = fs.identity(b.folder() + u"Doc.iam");
         // Without this check a backend that gave no id for anything would pass the loop, as two
         // empty optionals compare equal.
         ASSERT_TRUE(doc.has_value());
         for (const std::u16string& same :
              {upper(b.folder() + u"doc.IAM"), slashes(b.folder() + u"Doc.iam"),
               u"\\\\?\\" + b.folder() + u"Doc.iam", b.folder() + u".\\Sub\\..\\Doc.iam"})
             EXPECT_EQ(fs.identity(same), doc) << std::string(same.begin(), same.end());
         const auto other = fs.identity(b.folder() + u"Other.iam");
         ASSERT_TRUE(other.has_value());
         EXPECT_NE(*other, *doc);
         const auto folder = fs.identity(b.folder() + u"Sub");
         ASSERT_TRUE(folder.has_value());
         EXPECT_NE(*folder, *doc);
         // Nothing there means no id, whether the file or its whole folder is missing; only an
         // unreachable place throws.
         EXPECT_EQ(fs.identity(b.folder() + u"none.iam"), std::nullopt);
         EXPECT_EQ(fs.identity(b.folder() + u"Gone\\none.iam"), std::nullopt);
     }},
    {"MakeFoldersMakesTheParentsTakesOnesThatExistAndRefusesAFileOnTheWay",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         const std::u16string deep = b.folder() + u"a\\b\\c";
         fs.makeFolders(deep);
         EXPECT_EQ(fs.type(deep), Type::Folder);
         // Making a folder that exists is no error, with or without a trailing backslash, so
         // callers needn't look first.
         fs.makeFolders(deep);
         fs.makeFolders(deep + u"\\");
         put(fs, b.folder() + u"file", "x");
         // A file is refused both as the last name and as a parent on the way, and it keeps its
         // content.
         EXPECT_THROW(fs.makeFolders(b.folder() + u"file"), Failure);
         EXPECT_THROW(fs.makeFolders(b.folder() + u"file\\sub"), Failure);
         EXPECT_EQ(fs.read(b.folder() + u"file"), "x");
     }},
    {"ReplacePutsOneFileInTheOthersPlace",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         const std::u16string doc = b.folder() + u"a.iam", temp = b.folder() + u"a.tmp";
         put(fs, doc, "old");
         put(fs, temp, "new");
         // The first argument is the source and the second the target. Afterwards the source name
         // is gone, which is why temp can be written afresh below.
         fs.replace(temp, doc);
         EXPECT_EQ(fs.read(doc), "new");
         EXPECT_EQ(fs.type(temp), Type::Missing);
         // Onto a file that is not there: a rename.
         put(fs, temp, "more");
         fs.replace(temp, b.folder() + u"b.iam");
         EXPECT_EQ(fs.read(b.folder() + u"b.iam"), "more");
         // From a file that is not there: refused, and the file is as it was.
         EXPECT_THROW(fs.replace(temp, doc), Failure);
         EXPECT_EQ(fs.read(doc), "new");
     }},
    {"RenameMovesAFileOrAFolderWithWhatItHoldsButNeverOverAnother",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         fs.makeFolders(b.folder() + u"From\\Sub");
         put(fs, b.folder() + u"From\\Sub\\x.ipt", "x");
         fs.rename(b.folder() + u"From", b.folder() + u"To");
         EXPECT_EQ(fs.read(b.folder() + u"To\\Sub\\x.ipt"), "x");
         EXPECT_EQ(fs.type(b.folder() + u"From"), Type::Missing);
         fs.rename(b.folder() + u"To\\Sub\\x.ipt", b.folder() + u"To\\y.ipt");
         EXPECT_EQ(fs.read(b.folder() + u"To\\y.ipt"), "x");
         put(fs, b.folder() + u"To\\z.ipt", "z");
         // Unlike replace(), rename() refuses a target that exists, and the target keeps its
         // content. An empty folder as the target is refused too, as the next lines check.
         EXPECT_THROW(fs.rename(b.folder() + u"To\\y.ipt", b.folder() + u"To\\z.ipt"), Failure);
         EXPECT_EQ(fs.read(b.folder() + u"To\\z.ipt"), "z");
         fs.makeFolders(b.folder() + u"From");
         EXPECT_THROW(fs.rename(b.folder() + u"To", b.folder() + u"From"), Failure);
         EXPECT_THROW(fs.rename(b.folder() + u"none.ipt", b.folder() + u"new.ipt"), Failure);
     }},
    {"RemoveTakesAFileOrAnEmptyFolder",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         fs.makeFolders(b.folder() + u"Sub");
         put(fs, b.folder() + u"Sub\\x.ipt", "x");
         // Removal doesn't reach into a folder: Sub is refused while it holds x.ipt and goes once
         // that file is gone. Removing what is no longer there throws.
         EXPECT_THROW(fs.remove(b.folder() + u"Sub"), Failure);
         fs.remove(b.folder() + u"Sub\\x.ipt");
         EXPECT_EQ(fs.type(b.folder() + u"Sub\\x.ipt"), Type::Missing);
         fs.remove(b.folder() + u"Sub");
         EXPECT_EQ(fs.type(b.folder() + u"Sub"), Type::Missing);
         EXPECT_THROW(fs.remove(b.folder() + u"Sub"), Failure);
     }},
    {"TheFinalPathOfAPlainFileOrOfNothingIsThePathItself",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         put(fs, b.folder() + u"x.ipt", "x");
         // This holds only if the bed's folder() is itself in final form, so a runner must not
         // give a folder reached through a link.
         EXPECT_EQ(fs.finalPath(b.folder() + u"x.ipt"), b.folder() + u"x.ipt");
         EXPECT_EQ(fs.finalPath(b.folder() + u"none.ipt"), b.folder() + u"none.ipt");
     }},
    {"FoldTakesEachUnitToOneUnit",
     [](FilesBed& b) {
         const files::FileSystem& fs = b.files();
         EXPECT_EQ(fs.fold(u"c:\\Bl\u00e4tter\\a.ipt"), u"C:\\BL\u00c4TTER\\A.IPT");
         EXPECT_EQ(fs.fold(u"\u00e9t\u00e9"), fs.fold(u"\u00c9T\u00c9"));
         // Folding changes case only; a trailing space still makes a different name.
         EXPECT_NE(fs.fold(u"Bolt.ipt"), fs.fold(u"Bolt.ipt "));
         EXPECT_EQ(fs.fold(u""), u"");
         // A surrogate without its partner is no valid UTF-16, yet three units must come back as
         // three. A fold that went through another encoding could drop or widen it.
         const std::u16string lone{u'a', static_cast<char16_t>(0xD800), u'b'};
         EXPECT_EQ(fs.fold(lone).size(), lone.size());
     }},
    {"TheFullPathOfAFullOneIsItsNormalForm",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         // Sub is never made in this case, so the path is worked out from its text alone: ".."
         // cancels Sub and "." drops out, which leaves a.iam.
         EXPECT_EQ(fs.fullPath(b.folder() + u"Sub\\..\\.\\a.iam"), b.folder() + u"a.iam");
         EXPECT_EQ(fs.fullPath(slashes(b.folder() + u"Sub/a.iam")), b.folder() + u"Sub\\a.iam");
     }},
    {"WorksBeyondMaxPath",
     [](FilesBed& b) {
         files::FileSystem& fs = b.files();
         std::u16string folder = b.folder() + u"Deep";
         // Each pass adds 30 characters, so the loop stops between 300 and 329, past the 260 of
         // MAX_PATH. Each single name stays at 29, well under the 255 a file system commonly
         // allows, so only the whole length is put to the test.
         while (folder.size() < 300)
             folder += u"\\A deeply nested design folder";
         fs.makeFolders(folder);
         const std::u16string doc = folder + u"\\Frame.iam";
         put(fs, doc, "{}");
         EXPECT_EQ(fs.type(doc), Type::File);
         EXPECT_EQ(fs.read(doc), "{}");
         EXPECT_EQ(names(fs.list(folder)), std::vector<std::u16string>{u"Frame.iam"});
         EXPECT_TRUE(fs.identity(doc).has_value());
         fs.remove(doc);
         EXPECT_EQ(fs.type(doc), Type::Missing);
     }},
};

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FilesContract, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::contract
