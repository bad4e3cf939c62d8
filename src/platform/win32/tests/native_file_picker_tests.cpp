// The open-file dialog's members, filter and flags; the dialog itself is not shown here.

#include "platform/win32/errors.hpp"
#include "platform/win32/native_file_picker.hpp"

#include <commdlg.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bm::win32 {
namespace {

using automation::Arg;
using automation::CallKind;
using automation::Member;
using automation::Value;

using namespace std::string_literals;

struct FilterCase {
    const char* name;
    std::u16string filter;
    std::wstring expected;
};

class DialogFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DialogFilterTest, SeparatesWithNulsAndEndsInTwo) {
    EXPECT_EQ(dialogFilter(GetParam().filter), GetParam().expected);
}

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

TEST_P(DialogFlagsTest, KeepsWhatPickingOneExistingFileNeeds) {
    EXPECT_EQ(dialogFlags(GetParam().requested), GetParam().expected);
}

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

class NativeFilePickerTest : public ::testing::Test {
  protected:
    Value get(std::u16string name) {
        return picker.invoke(Member::named(std::move(name)), CallKind::PropertyGet, {});
    }
    void put(std::u16string name, Arg arg) {
        std::vector<Arg> args{std::move(arg)};
        picker.invoke(Member::named(std::move(name)), CallKind::PropertyPut, args);
    }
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

TEST_F(NativeFilePickerTest, AStringByReferenceIsTakenByValue) {
    std::u16string dir = u"C:\\Parts\\";
    put(u"InitDir", Arg::byRef(dir));
    EXPECT_EQ(get(u"InitDir"), Value(dir));
}

TEST_F(NativeFilePickerTest, FileNameStartsEmpty) {
    EXPECT_EQ(get(u"FileName"), Value(std::u16string()));
}

struct MisuseCase {
    const char* name;
    std::function<void(NativeFilePicker&)> use;
    std::int32_t number;
};

class PickerMisuseTest : public NativeFilePickerTest,
                         public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(PickerMisuseTest, Fails) {
    EXPECT_EQ(failureNumber([&] { GetParam().use(picker); }), GetParam().number);
}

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
                                     p.invoke(Member::dispid(0), CallKind::PropertyGet, {});
                                 },
                                 hr::MemberNotFound},
                      MisuseCase{"PutWithoutValue",
                                 [](NativeFilePicker& p) {
                                     p.invoke(Member::named(u"Filter"), CallKind::PropertyPut, {});
                                 },
                                 static_cast<std::int32_t>(DISP_E_BADPARAMCOUNT)},
                      MisuseCase{"FlagsFromText",
                                 [](NativeFilePicker& p) {
                                     std::vector<Arg> a{Arg::byValue(std::u16string(u"x"))};
                                     p.invoke(Member::named(u"Flags"), CallKind::PropertyPut, a);
                                 },
                                 hr::TypeMismatch},
                      MisuseCase{"ShowOpenAsProperty",
                                 [](NativeFilePicker& p) {
                                     p.invoke(Member::named(u"ShowOpen"), CallKind::PropertyGet,
                                              {});
                                 },
                                 hr::MemberNotFound},
                      MisuseCase{"QueryInterface",
                                 [](NativeFilePicker& p) {
                                     p.queryInterface(u"{00020400-0000-0000-C000-000000000046}");
                                 },
                                 hr::NoInterface}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::win32
