// The open-file dialog's members, filter, flags, start folder and the reading of its answer; the
// dialog itself is not shown here (the end-to-end cases show it).

#include "platform/win32/errors.hpp"
#include "platform/win32/native_file_picker.hpp"

#include <commdlg.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bm::win32 {
namespace {

using automation::Arg;
using automation::CallKind;
using automation::Member;
using automation::Value;

using namespace std::string_literals;

// The filter as the program writes it, with bars between the parts, and the form the dialog
// structure wants, with nuls between them. The expected text is a wstring because it contains nuls
// itself.
struct FilterCase {
    const char* name;
    std::u16string filter;
    std::wstring expected;
};

class DialogFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DialogFilterTest, SeparatesWithNulsAndEndsInTwo) {
    // wstring comparison covers the full length, so missing or surplus nuls at the end are
    // noticed.
    EXPECT_EQ(dialogFilter(GetParam().filter), GetParam().expected);
}

// The s suffix matters: built from a plain literal, the wstring would stop at the first nul. Of
// the two nuls at the end, one closes the last pattern and the other closes the list. A trailing
// bar makes no difference, and an empty filter stays empty without any nuls.
INSTANTIATE_TEST_SUITE_P(
    Filters, DialogFilterTest,
    ::testing::Values(FilterCase{"Empty", u"", L""},
                      FilterCase{"OnePairWithTrailingBar", u"Parts (*.ipt)|*.ipt|",
                                 L"Parts (*.ipt)\0*.ipt\0\0"s},
                      FilterCase{"OnePairWithoutTrailingBar", u"Parts (*.ipt)|*.ipt",
                                 L"Parts (*.ipt)\0*.ipt\0\0"s},
                      FilterCase{"TwoPairs", u"All|*.ipt;*.iam|Drawings|*.idw|",
                                 L"All\0*.ipt;*.iam\0Drawings\0*.idw\0\0"s}),
    [](const auto& p) { return std::string(p.param.name); });

struct FlagsCase {
    const char* name;
    std::int32_t requested;
    DWORD expected;
};

class DialogFlagsTest : public ::testing::TestWithParam<FlagsCase> {};

// The requested flags are cut down to what the program can handle, and OFN_EXPLORER is added even
// when nothing was asked for.
TEST_P(DialogFlagsTest, KeepsWhatPickingOneExistingFileNeeds) {
    EXPECT_EQ(dialogFlags(GetParam().requested), GetParam().expected);
}

// Multiple selection must go because it changes the answer into a folder followed by several
// names, which classicAnswer refuses. A hook would need a callback to go with it, and the help
// button a window to notify.
INSTANTIATE_TEST_SUITE_P(
    Flags, DialogFlagsTest,
    ::testing::Values(FlagsCase{"None", 0, OFN_EXPLORER},
                      FlagsCase{"TheProgramsFlags", 0xC7A35,
                                OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                                    OFN_EXPLORER},
                      FlagsCase{"HookHelpAndMultipleSelectionDropped",
                                OFN_ENABLEHOOK | OFN_SHOWHELP | OFN_ALLOWMULTISELECT, OFN_EXPLORER},
                      FlagsCase{"CreatePromptReadOnlyShareAwareShortNamesDropped",
                                OFN_CREATEPROMPT | OFN_READONLY | OFN_SHAREAWARE | OFN_NOLONGNAMES,
                                OFN_EXPLORER}),
    [](const auto& p) { return std::string(p.param.name); });

// The defaults and the expected value are FOS_ bits while the request uses OFN_ bits. The two sets
// number their bits differently, so flags have to be translated and cannot be copied across.
struct OptionsCase {
    const char* name;
    FILEOPENDIALOGOPTIONS defaults;
    std::int32_t requested;
    FILEOPENDIALOGOPTIONS expected;
};

class DialogOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(DialogOptionsTest, OneExistingFileOfTheFileSystem) {
    EXPECT_EQ(dialogOptions(GetParam().defaults, GetParam().requested), GetParam().expected);
}

// FOS_FORCEFILESYSTEM is added in each case, and an unrelated default such as FOS_NOCHANGEDIR
// survives. The two must-exist options follow the request and not the defaults: in the second case
// both are on by default, the request leaves them out, and they are cleared.
INSTANTIATE_TEST_SUITE_P(Options, DialogOptionsTest,
                         ::testing::Values(OptionsCase{"TheProgramsFlags", FOS_NOCHANGEDIR, 0xC7A35,
                                                       FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM |
                                                           FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST},
                                           OptionsCase{"MultipleSelectionNeverKept",
                                                       FOS_ALLOWMULTISELECT | FOS_PATHMUSTEXIST |
                                                           FOS_FILEMUSTEXIST,
                                                       OFN_ALLOWMULTISELECT, FOS_FORCEFILESYSTEM},
                                           OptionsCase{"OnlyThePathMustExist", 0, OFN_PATHMUSTEXIST,
                                                       FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST}),
                         [](const auto& p) { return std::string(p.param.name); });

// The same bar-separated filter split into description and pattern pairs, for the dialog that
// takes a list of types in place of one string.
TEST(DialogFileTypes, AreTheFiltersPairs) {
    using Types = std::vector<std::pair<std::wstring, std::wstring>>;
    EXPECT_EQ(dialogFileTypes(u"All Types (*.ipt;*.iam)|*.ipt;*.iam|Parts (*.ipt)|*.ipt|"),
              (Types{{L"All Types (*.ipt;*.iam)", L"*.ipt;*.iam"}, {L"Parts (*.ipt)", L"*.ipt"}}));
    // A description with no pattern after it is dropped, while the complete pair before it is
    // kept.
    EXPECT_EQ(dialogFileTypes(u"Parts|*.ipt|Lonely description"), (Types{{L"Parts", L"*.ipt"}}));
    EXPECT_EQ(dialogFileTypes(u""), Types{});
}

struct StartFolderCase {
    const char* name;
    // Computes the folder from the temp path at run time, because that path differs from machine
    // to machine.
    std::function<std::wstring(const std::wstring& temp)> folder;
    bool kept;
};

class StartFolderTest : public ::testing::TestWithParam<StartFolderCase> {};

// A folder that cannot be used gives an empty string and not a failure; one that can be used comes
// back unchanged.
TEST_P(StartFolderTest, IsKeptOnlyWhenTheDialogCanTakeIt) {
    wchar_t temp[MAX_PATH + 1] = {};
    // GetTempPathW returns 0 on failure; going on would test the cases against an empty path.
    ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::wstring folder = GetParam().folder(temp);
    const std::u16string given(folder.begin(), folder.end());
    EXPECT_EQ(usableStartFolder(given), GetParam().kept ? folder : std::wstring());
}

// The temp path ends in a backslash, so a name can be appended directly. The last case is far
// longer than MAX_PATH, to show that an overlong path is refused too.
INSTANTIATE_TEST_SUITE_P(
    StartFolders, StartFolderTest,
    ::testing::Values(
        StartFolderCase{"ExistingFolder", [](const std::wstring& dir) { return dir; }, true},
        StartFolderCase{"Empty", [](const std::wstring&) { return std::wstring(); }, false},
        StartFolderCase{
            "Missing", [](const std::wstring& dir) { return dir + L"bm-no-such-folder\\"; }, false},
        StartFolderCase{"AFileNotAFolder",
                        [](const std::wstring&) {
                            // The running test program is a path that surely exists but is a file,
                            // so a check for mere existence would not be enough.
                            wchar_t self[MAX_PATH] = {};
                            ::GetModuleFileNameW(nullptr, self, MAX_PATH);
                            return std::wstring(self);
                        },
                        false},
        StartFolderCase{
            "FiveThousandCharacters",
            [](const std::wstring& dir) { return dir + std::wstring(5000, L'F') + L"\\"; }, false}),
    [](const auto& p) { return std::string(p.param.name); });

struct AnswerCase {
    const char* name;
    std::wstring buffer;
    // Index in the buffer where the file name starts. In "C:\Parts\a.ipt" it is 9, just after the
    // second backslash.
    std::size_t offset;
    std::wstring expected; // empty: refused
};

class ClassicAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// A refused answer has no value, which value_or turns into the empty string that the cases use for
// it.
TEST_P(ClassicAnswerTest, TakesOneWholePathOnly) {
    const auto answer = classicAnswer(GetParam().buffer, GetParam().offset);
    EXPECT_EQ(answer.value_or(L""), GetParam().expected);
}

// The first two cases share offset 9 and differ in the character before it: a backslash for one
// whole path, a nul when the folder stands alone and several names follow. An offset of 0 leaves
// no room for a folder, and 40 lies outside the buffer. A buffer without a nul is taken to its
// end.
INSTANTIATE_TEST_SUITE_P(
    Answers, ClassicAnswerTest,
    ::testing::Values(AnswerCase{"OneFile", L"C:\\Parts\\a.ipt\0\0"s, 9, L"C:\\Parts\\a.ipt"},
                      AnswerCase{"SeveralFiles", L"C:\\Parts\0a.ipt\0b.ipt\0\0"s, 9, L""},
                      AnswerCase{"NoFolder", L"a.ipt\0"s, 0, L""},
                      AnswerCase{"OffsetPastTheEnd", L"C:\\a.ipt\0"s, 40, L""},
                      AnswerCase{"NoNulInTheBuffer", L"C:\\Parts\\a.ipt"s, 9, L"C:\\Parts\\a.ipt"}),
    [](const auto& p) { return std::string(p.param.name); });

// Drives the picker through invoke with member names and call kinds, as a late-bound caller would,
// without opening the dialog. Each test gets a new picker, so values written in one do not show up
// in another.
class NativeFilePickerTest : public ::testing::Test {
  protected:
    Value get(std::u16string name) {
        return picker.invoke(Member::named(std::move(name)), CallKind::PropertyGet, {});
    }
    void put(std::u16string name, Arg arg) {
        // Named so that the argument outlives the call; invoke sees it through a span that owns
        // nothing.
        std::vector<Arg> args{std::move(arg)};
        picker.invoke(Member::named(std::move(name)), CallKind::PropertyPut, args);
    }
    // Gives 0 when nothing was thrown, so a case that expects a failure number then fails on the
    // comparison.
    std::int32_t failureNumber(const std::function<void()>& action) {
        try {
            action();
        } catch (const Failure& f) {
            return f.number();
        }
        return 0;
    }

    NativeFilePicker picker{[] { return HWND{}; }};
};

struct PropertyCase {
    const char* name;
    std::u16string member;
    Value value;
};

class PickerPropertyTest : public NativeFilePickerTest,
                           public ::testing::WithParamInterface<PropertyCase> {};

// Writes and reads back under the same spelling. In "AnyCase" the lower-case name has to be
// recognised, since an unknown name would throw.
TEST_P(PickerPropertyTest, KeepsWhatWasWritten) {
    put(GetParam().member, Arg::byValue(GetParam().value));
    EXPECT_EQ(get(GetParam().member), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Members, PickerPropertyTest,
    ::testing::Values(PropertyCase{"Filter", u"Filter", std::u16string(u"Parts|*.ipt|")},
                      PropertyCase{"DialogTitle", u"DialogTitle", std::u16string(u"Multiple Open")},
                      PropertyCase{"Flags", u"Flags", std::int32_t{0xC7A35}},
                      PropertyCase{"InitDir", u"InitDir", std::u16string(u"C:\\Parts\\")},
                      PropertyCase{"FileName", u"FileName", std::u16string(u"C:\\Parts\\a.ipt")},
                      PropertyCase{"AnyCase", u"filename", std::u16string(u"x")}),
    [](const auto& p) { return std::string(p.param.name); });

// The property holds the text itself, so passing a reference must work just like passing the
// value.
TEST_F(NativeFilePickerTest, AStringByReferenceIsTakenByValue) {
    std::u16string dir = u"C:\\Parts\\";
    put(u"InitDir", Arg::byRef(dir));
    EXPECT_EQ(get(u"InitDir"), Value(dir));
}

// Reading the name before a file has been picked gives an empty string and not a failure or an
// empty Value.
TEST_F(NativeFilePickerTest, FileNameStartsEmpty) {
    EXPECT_EQ(get(u"FileName"), Value(std::u16string()));
}

struct MisuseCase {
    const char* name;
    // Receives the fixture's picker and must make it throw a Failure; returning normally counts as
    // 0.
    std::function<void(NativeFilePicker&)> use;
    std::int32_t number;
};

class PickerMisuseTest : public NativeFilePickerTest,
                         public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(PickerMisuseTest, Fails) {
    EXPECT_EQ(failureNumber([&] { GetParam().use(picker); }), GetParam().number);
}

// An unknown name and a wrong way of calling are told apart: "CancelError" is UnknownName, whereas
// a DISPID, or a known method read as a property, is MemberNotFound.
INSTANTIATE_TEST_SUITE_P(
    Misuse, PickerMisuseTest,
    ::testing::Values(MisuseCase{"UnknownMember",
                                 [](NativeFilePicker& p) {
                                     p.invoke(Member::named(u"CancelError"), CallKind::PropertyGet,
                                              {});
                                 },
                                 hr::UnknownName},
                      MisuseCase{"ByDispid",
                                 [](NativeFilePicker& p) {
                                     // The picker is addressed by name alone, so even DISPID 0
                                     // finds nothing.
                                     p.invoke(Member::dispid(0), CallKind::PropertyGet, {});
                                 },
                                 hr::MemberNotFound},
                      MisuseCase{"PutWithoutValue",
                                 [](NativeFilePicker& p) {
                                     // No arguments at all, so there is nothing to store; that is
                                     // reported as a wrong parameter count and not taken as an
                                     // empty filter.
                                     p.invoke(Member::named(u"Filter"), CallKind::PropertyPut, {});
                                 },
                                 static_cast<std::int32_t>(DISP_E_BADPARAMCOUNT)},
                      MisuseCase{"FlagsFromText",
                                 [](NativeFilePicker& p) {
                                     // Flags holds a number, and "x" cannot be converted to one.
                                     std::vector<Arg> a{Arg::byValue(std::u16string(u"x"))};
                                     p.invoke(Member::named(u"Flags"), CallKind::PropertyPut, a);
                                 },
                                 hr::TypeMismatch},
                      MisuseCase{"ShowOpenAsProperty",
                                 [](NativeFilePicker& p) {
                                     // ShowOpen is a method. Refusing the property get also keeps
                                     // this test from opening a dialog and waiting for a user.
                                     p.invoke(Member::named(u"ShowOpen"), CallKind::PropertyGet,
                                              {});
                                 },
                                 hr::MemberNotFound},
                      MisuseCase{"QueryInterface",
                                 [](NativeFilePicker& p) {
                                     // Even the id of IDispatch is refused: the picker answers
                                     // invoke directly and offers no COM interface here.
                                     p.queryInterface(u"{00020400-0000-0000-C000-000000000046}");
                                 },
                                 hr::NoInterface}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::win32
