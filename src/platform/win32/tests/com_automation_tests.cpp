// The late-bound call path against a scripted IDispatch of the test's own, and component creation
// against the system's registry. Runs on Windows or under Wine.

#include "platform/win32/com_automation.hpp"
#include "platform/win32/errors.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bm::win32 {
namespace {

using automation::Arg;
using automation::CallKind;
using automation::Member;
using automation::Object;
using automation::Value;

// The one interface beyond IUnknown and IDispatch that FakeDispatch offers, so that the
// queryInterface tests can tell an offered interface from a refused one. It is kept as text
// because the tested call takes its id as a string.
constexpr wchar_t ExtraIid[] = L"{6E5B7A10-3C1D-4F0A-9B2E-1D2C3B4A5F60}";

// An IDispatch whose answers the test scripts, and which records every call it gets.
class FakeDispatch final : public IDispatch {
  public:
    // What one Invoke received, as plain values. The argument VARIANTs themselves belong to the
    // caller and may be cleared once Invoke returns, so their types are copied and their contents
    // are left for an Answer to read during the call.
    struct Call {
        DISPID dispid;
        WORD flags;
        std::vector<VARTYPE> argTypes; // in rgvarg order: last argument first
        std::vector<DISPID> named;
    };
    using Answer = std::function<HRESULT(DISPPARAMS&, VARIANT*, EXCEPINFO&)>;

    std::vector<Call> calls;
    int nameLookups = 0;
    // Starts at 1 for the reference of the test that declares the fake. Release only counts and
    // deletes nothing, so a fake can be a local or a member, and a test can read the count after
    // every other holder has let go.
    ULONG refs = 1;
    // Decides the outcome of the next calls. While it is empty, Invoke returns S_OK and leaves the
    // result as the caller passed it.
    Answer answer;
    // For comparing addresses only: no reference is taken, so it must not be called through once
    // the call is over.
    IDispatch* lastDispatchArg = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        IID extra{};
        ::IIDFromString(ExtraIid, &extra);
        // All three ids lead to the same pointer, so a call made through the extra interface is
        // recorded in the same list as a direct one.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == extra) {
            *out = static_cast<IDispatch*>(this);
            // The pointer handed out carries a reference that the caller must release. Without
            // this count, the balance checked in TearDown would come out too low.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Looks up only the first name, with exact case, and knows Echo as 7 and Other as 8. The
    // counter rises before the search, so failed lookups count too.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID,
                                            DISPID* ids) override {
        ++nameLookups;
        const std::map<std::wstring, DISPID> known{{L"Echo", 7}, {L"Other", 8}};
        const auto it = known.find(names[0]);
        if (it == known.end()) return DISP_E_UNKNOWNNAME;
        ids[0] = it->second;
        return S_OK;
    }
    // Records the call first and answers afterwards, so a call that the script makes fail still
    // appears in the list. The EXCEPINFO pointer is dereferenced only when an answer is set; such
    // a call must supply one.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT*) override {
        Call call{dispid, flags, {}, {}};
        for (UINT i = 0; i < params->cArgs; ++i) {
            call.argTypes.push_back(params->rgvarg[i].vt);
            // With several object arguments the last one met in rgvarg stays, which is the
            // earliest in the caller's order. A null object is recorded as well.
            if (params->rgvarg[i].vt == VT_DISPATCH) lastDispatchArg = params->rgvarg[i].pdispVal;
        }
        for (UINT i = 0; i < params->cNamedArgs; ++i)
            call.named.push_back(params->rgdispidNamedArgs[i]);
        calls.push_back(call);
        return answer ? answer(*params, result, *exception) : S_OK;
    }
};

// Each test gets a fresh fake and an Object that wraps it. Wrapping adds a reference, so the count
// is 2 while the test runs and must be back at 1 once the Object is reset. Any reference the call
// path takes and forgets shows up as a failure in TearDown, whatever the test itself was checking.
class ComAutomationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // S_FALSE, given when the thread already has COM, passes as success too, and it needs its
        // CoUninitialize just as S_OK does.
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override {
        // The wrapper has to go first: its reference would otherwise be counted as a leak, and it
        // would be released after COM was shut down for the thread.
        object.reset();
        EXPECT_EQ(fake.refs, 1u) << "references were leaked or over-released";
        ::CoUninitialize();
    }

    // Takes the arguments by value because invoke wants a span of mutable Arg, which a braced list
    // cannot give it directly. The vector lives until invoke returns. An Arg made with byRef still
    // refers to the test's own string, so changes reach the test in spite of the copy.
    Value call(Member member, CallKind kind, std::vector<Arg> args = {}) {
        return object->invoke(member, kind, args);
    }
    // The failure of a call, which must fail.
    Failure failureOf(const std::function<void()>& action) {
        // Only a Failure is caught; another exception type goes on to the test framework. If
        // nothing is thrown, the test is marked as failed but continues, with number 0 and an
        // empty text standing in for the result.
        try {
            action();
        } catch (const Failure& f) {
            return f;
        }
        ADD_FAILURE() << "the call did not fail";
        return Failure(0, u"");
    }

    FakeDispatch fake;
    // Declared after the fake, so that it is destroyed before the object it points to.
    Object object{std::make_shared<ComDispatch>(com_ptr<IDispatch>(&fake))};
};

// The arguments are given as string, integer, boolean, string by reference, object, and must
// arrive in the reverse order. The empty Object has to travel as VT_DISPATCH, not as an empty
// VARIANT, so that the callee still sees an object argument.
TEST_F(ComAutomationTest, ArgumentsGoLastToFirstWithTheirForms) {
    std::u16string text = u"by ref";
    Object none;
    call(Member::dispid(42), CallKind::Method,
         {Arg::byValue(std::u16string(u"s")), Arg::byValue(std::int32_t{5}), Arg::byValue(true),
          Arg::byRef(text), Arg::byValue(none)});
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].dispid, 42);
    const std::vector<VARTYPE> expected{VT_DISPATCH, VT_BYREF | VT_BSTR, VT_BOOL, VT_I4, VT_BSTR};
    EXPECT_EQ(fake.calls[0].argTypes, expected);
}

TEST_F(ComAutomationTest, ValuesArriveAsGiven) {
    std::wstring seen;
    fake.answer = [&](DISPPARAMS& p, VARIANT*, EXCEPINFO&) {
        // Three arguments in reverse order put the first at index 2 and the last at index 0. The
        // text is copied here, while the call's BSTR still exists.
        seen = std::wstring(p.rgvarg[2].bstrVal) + L"|" + std::to_wstring(p.rgvarg[1].lVal) + L"|" +
               std::to_wstring(p.rgvarg[0].boolVal);
        return S_OK;
    };
    call(
        Member::dispid(1), CallKind::Method,
        {Arg::byValue(std::u16string(u"abc")), Arg::byValue(std::int32_t{-7}), Arg::byValue(true)});
    EXPECT_EQ(seen, L"abc|-7|-1"); // VARIANT_TRUE
}

// The count of the second object goes from 1 to 2 when it is wrapped. Whatever the call adds for
// its argument must be given up again, so that leaving the block brings it back to 1.
TEST_F(ComAutomationTest, AnObjectArgumentIsTheSameDispatchAndItsReferenceIsReturned) {
    FakeDispatch other;
    {
        Object arg(std::make_shared<ComDispatch>(com_ptr<IDispatch>(&other)));
        call(Member::dispid(1), CallKind::Method, {Arg::byValue(arg)});
    }
    EXPECT_EQ(fake.lastDispatchArg, &other);
    EXPECT_EQ(other.refs, 1u);
}

// Local fulfils the abstract Dispatch interface but has no IDispatch pointer to put in a VARIANT.
// The mismatch must be found while the arguments are prepared, before Invoke is reached, hence the
// empty call list.
TEST_F(ComAutomationTest, AnObjectThatIsNoComObjectCannotBePassed) {
    class Local final : public automation::Dispatch {
        Value invoke(const Member&, CallKind, std::span<Arg>) override { return {}; }
        Object queryInterface(automation::Guid) override { return {}; }
    };
    const Object local(std::make_shared<Local>());
    const Failure f =
        failureOf([&] { call(Member::dispid(1), CallKind::Method, {Arg::byValue(local)}); });
    EXPECT_EQ(f.number(), hr::TypeMismatch);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ComAutomationTest, TheCallersStringSeesWhatTheCalleeWroteEvenWhenItFails) {
    fake.answer = [](DISPPARAMS& p, VARIANT*, EXCEPINFO&) {
        // The callee replaces an in/out string as COM prescribes: free the old BSTR, then store a
        // new one whose ownership passes to the caller. Since the test's text is a u16string, the
        // new value must be copied back into it, and that has to happen before the E_FAIL is
        // raised as a Failure.
        BSTR* target = p.rgvarg[0].pbstrVal;
        ::SysFreeString(*target);
        *target = ::SysAllocString(L"changed");
        return E_FAIL;
    };
    std::u16string text = u"original";
    failureOf([&] { call(Member::dispid(1), CallKind::Method, {Arg::byRef(text)}); });
    EXPECT_EQ(text, u"changed");
}

// One kind of call with the flags and named arguments it must produce. The name becomes part of
// the test's name, so it must be unique and made of letters and digits.
struct KindCase {
    const char* name;
    CallKind kind;
    WORD flags;
    std::vector<DISPID> named;
};

class CallKindTest : public ComAutomationTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CallKindTest, GivesTheDispatchFlagsAndNamedArguments) {
    // Every kind is called with one argument because a property put needs a new value, and
    // IDispatch expects that value to be marked with the named id DISPID_PROPERTYPUT. For the
    // other kinds the same argument must stay unnamed.
    call(Member::dispid(3), GetParam().kind, {Arg::byValue(std::int32_t{1})});
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].flags, GetParam().flags);
    EXPECT_EQ(fake.calls[0].named, GetParam().named);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CallKindTest,
    ::testing::Values(
        KindCase{"Method", CallKind::Method, DISPATCH_METHOD, {}},
        KindCase{"PropertyGet", CallKind::PropertyGet, DISPATCH_PROPERTYGET, {}},
        KindCase{"MethodOrGet", CallKind::MethodOrGet, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}},
        KindCase{"PropertyPut", CallKind::PropertyPut, DISPATCH_PROPERTYPUT, {DISPID_PROPERTYPUT}}),
    [](const auto& p) { return std::string(p.param.name); });

// Three calls use two different names, so two lookups are expected. Each call builds its Member
// anew, so the cached id has to be found by the name and not by the Member object.
TEST_F(ComAutomationTest, NamesAreLookedUpOnceThenCached) {
    call(Member::named(u"Echo"), CallKind::Method);
    call(Member::named(u"Echo"), CallKind::Method);
    call(Member::named(u"Other"), CallKind::PropertyGet);
    EXPECT_EQ(fake.nameLookups, 2);
    ASSERT_EQ(fake.calls.size(), 3u);
    EXPECT_EQ(fake.calls[0].dispid, 7);
    EXPECT_EQ(fake.calls[1].dispid, 7);
    EXPECT_EQ(fake.calls[2].dispid, 8);
}

// The fake's DISP_E_UNKNOWNNAME must end the call at the lookup: going on to Invoke would use an
// id that was never filled in.
TEST_F(ComAutomationTest, AnUnknownNameFailsWithoutACall) {
    const Failure f = failureOf([&] { call(Member::named(u"Nope"), CallKind::Method); });
    EXPECT_EQ(f.number(), hr::UnknownName);
    EXPECT_FALSE(f.description().empty());
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ComAutomationTest, ACallByDispidLooksUpNoName) {
    call(Member::dispid(0x03002502), CallKind::Method);
    EXPECT_EQ(fake.nameLookups, 0);
    EXPECT_EQ(fake.calls.at(0).dispid, 0x03002502);
}

// ---- results ----

struct ResultCase {
    const char* name;
    std::function<void(VARIANT&)> fill;
    Value expected;
    std::int32_t failure = 0; // expected failure number instead of a value
};

class ResultTest : public ComAutomationTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultTest, ConvertsAsLateBindingDoes) {
    // The fill function writes straight into the VARIANT the caller passed to Invoke. The Empty
    // case writes nothing and expects no value, so it also checks that the caller hands over an
    // initialised VARIANT.
    fake.answer = [&](DISPPARAMS&, VARIANT* result, EXCEPINFO&) {
        GetParam().fill(*result);
        return S_OK;
    };
    if (GetParam().failure != 0) {
        const Failure f = failureOf([&] { call(Member::dispid(1), CallKind::PropertyGet); });
        EXPECT_EQ(f.number(), GetParam().failure);
        EXPECT_FALSE(f.description().empty());
    } else {
        EXPECT_EQ(call(Member::dispid(1), CallKind::PropertyGet), GetParam().expected);
    }
}

// Lives at namespace scope because the ByRef case stores its address from a lambda that captures
// nothing, and the target must outlast the call. Clearing a by-reference VARIANT does not free
// what it points to.
LONG byRefTarget = 99;

INSTANTIATE_TEST_SUITE_P(
    Variants, ResultTest,
    ::testing::Values(ResultCase{"Empty", [](VARIANT&) {}, std::monostate{}},
                      ResultCase{"BoolTrue",
                                 [](VARIANT& v) {
                                     v.vt = VT_BOOL;
                                     v.boolVal = VARIANT_TRUE;
                                 },
                                 true},
                      ResultCase{"BoolFalse",
                                 [](VARIANT& v) {
                                     v.vt = VT_BOOL;
                                     v.boolVal = VARIANT_FALSE;
                                 },
                                 false},
                      ResultCase{"I1",
                                 [](VARIANT& v) {
                                     v.vt = VT_I1;
                                     v.cVal = -5;
                                 },
                                 std::int32_t{-5}},
                      ResultCase{"UI1",
                                 [](VARIANT& v) {
                                     // Unsigned types must be widened without a sign: read as a
                                     // signed byte, 200 would become -56, and the 65535 of the UI2
                                     // case would become -1 as a signed 16-bit number.
                                     v.vt = VT_UI1;
                                     v.bVal = 200;
                                 },
                                 std::int32_t{200}},
                      ResultCase{"I2",
                                 [](VARIANT& v) {
                                     v.vt = VT_I2;
                                     v.iVal = -300;
                                 },
                                 std::int32_t{-300}},
                      ResultCase{"UI2",
                                 [](VARIANT& v) {
                                     v.vt = VT_UI2;
                                     v.uiVal = 65535;
                                 },
                                 std::int32_t{65535}},
                      ResultCase{"I4",
                                 [](VARIANT& v) {
                                     v.vt = VT_I4;
                                     v.lVal = -70000;
                                 },
                                 std::int32_t{-70000}},
                      ResultCase{"Int",
                                 [](VARIANT& v) {
                                     v.vt = VT_INT;
                                     v.intVal = 42;
                                 },
                                 std::int32_t{42}},
                      ResultCase{"UI4Fits",
                                 [](VARIANT& v) {
                                     // 2147483647 is the largest value an int32 holds. The next
                                     // case is one higher and must be reported as an overflow, not
                                     // wrapped to a negative number.
                                     v.vt = VT_UI4;
                                     v.ulVal = 0x7FFFFFFF;
                                 },
                                 std::int32_t{0x7FFFFFFF}},
                      ResultCase{"UI4TooBig",
                                 [](VARIANT& v) {
                                     v.vt = VT_UI4;
                                     v.ulVal = 0x80000000u;
                                 },
                                 {},
                                 hr::Overflow},
                      ResultCase{"DoubleRoundsToEven",
                                 [](VARIANT& v) {
                                     // A half goes to the even neighbour, so 2.5 gives 2, where
                                     // rounding halves up would give 3.
                                     v.vt = VT_R8;
                                     v.dblVal = 2.5;
                                 },
                                 std::int32_t{2}},
                      ResultCase{"DoubleTooBig",
                                 [](VARIANT& v) {
                                     v.vt = VT_R8;
                                     v.dblVal = 1e12;
                                 },
                                 {},
                                 hr::Overflow},
                      ResultCase{"String",
                                 [](VARIANT& v) {
                                     // Allocated as a BSTR because the receiver of a result owns
                                     // it and frees it with SysFreeString or VariantClear.
                                     v.vt = VT_BSTR;
                                     v.bstrVal = ::SysAllocString(L"abc");
                                 },
                                 std::u16string(u"abc")},
                      ResultCase{"NullString",
                                 [](VARIANT& v) {
                                     // By COM convention a null BSTR is equal to an empty string,
                                     // so this must neither fail nor give an empty Value.
                                     v.vt = VT_BSTR;
                                     v.bstrVal = nullptr;
                                 },
                                 std::u16string()},
                      ResultCase{"NoObject",
                                 [](VARIANT& v) {
                                     // A null object is a valid result and becomes an empty
                                     // Object; the failure, if there is one, belongs to the later
                                     // use of it.
                                     v.vt = VT_DISPATCH;
                                     v.pdispVal = nullptr;
                                 },
                                 Object()},
                      ResultCase{"Null", [](VARIANT& v) { v.vt = VT_NULL; }, {}, hr::TypeMismatch},
                      ResultCase{"ByRef",
                                 [](VARIANT& v) {
                                     v.vt = VT_BYREF | VT_I4;
                                     v.plVal = &byRefTarget;
                                 },
                                 std::int32_t{99}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ComAutomationTest, AnObjectResultIsAHandleToThatObject) {
    FakeDispatch other;
    fake.answer = [&](DISPPARAMS&, VARIANT* result, EXCEPINFO&) {
        result->vt = VT_UNKNOWN; // an IUnknown is asked for its IDispatch
        result->punkVal = &other;
        // A returned pointer comes with a reference for the receiver, so the count is 2 here. The
        // query for IDispatch adds another, and both must be gone when the block ends, which the
        // check for 1 confirms.
        other.AddRef();
        return S_OK;
    };
    {
        const Object got = automation::toObject(call(Member::dispid(1), CallKind::PropertyGet));
        got->invoke(Member::dispid(5), CallKind::Method, {});
        EXPECT_EQ(other.calls.size(), 1u);
    }
    EXPECT_EQ(other.refs, 1u);
}

// ---- failures ----

struct FailureCase {
    const char* name;
    FakeDispatch::Answer answer;
    std::int32_t number;
    // Where this is empty, the test works out the expected text by the same fallback the call path
    // must follow.
    std::u16string description; // empty: the system's text, or the generic one
};

class FailureTest : public ComAutomationTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, CarriesTheNumberAndADescription) {
    fake.answer = GetParam().answer;
    const Failure f = failureOf([&] { call(Member::dispid(1), CallKind::Method); });
    EXPECT_EQ(f.number(), GetParam().number);
    // The order of preference is the callee's own description, then the system's message for the
    // number, then a generic text with the number in hexadecimal. The case with 0x8004BEEF spells
    // out the generic text, so that its wording is also checked against a fixed string.
    std::u16string expected = GetParam().description;
    if (expected.empty()) expected = systemMessage(f.number());
    if (expected.empty()) expected = u"Automation error " + hexNumber(f.number());
    EXPECT_EQ(f.description(), expected);
}

// A callee may leave EXCEPINFO unfilled and supply this function instead, to be called only if the
// caller wants the details. The DeferredFillIn case sets nothing else, so its number and text can
// only arrive if the function is called before the fields are read.
HRESULT STDMETHODCALLTYPE fillLater(EXCEPINFO* e) {
    e->scode = static_cast<SCODE>(0x80045678u);
    e->bstrDescription = ::SysAllocString(L"Filled in later");
    return S_OK;
}

// The cases cover each source of the number: scode, wCode, the deferred function, and the HRESULT
// itself when it is a plain failure. An exception with no details at all keeps DISP_E_EXCEPTION as
// its number.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, FailureTest,
    ::testing::Values(
        FailureCase{"ScodeAndDescription",
                    [](DISPPARAMS&, VARIANT*, EXCEPINFO& e) {
                        // All three strings are allocated because the caller of Invoke must free
                        // them all, though only the description is compared here.
                        e.scode = static_cast<SCODE>(0x80041234u);
                        e.bstrDescription = ::SysAllocString(L"The reference is not similar");
                        e.bstrSource = ::SysAllocString(L"Fake");
                        e.bstrHelpFile = ::SysAllocString(L"fake.hlp");
                        return DISP_E_EXCEPTION;
                    },
                    static_cast<std::int32_t>(0x80041234u), u"The reference is not similar"},
        FailureCase{"WCodeInTheControlFacility",
                    [](DISPPARAMS&, VARIANT*, EXCEPINFO& e) {
                        // A 16-bit wCode is placed in the low half of 0x800A0000: 1004 is 0x3EC,
                        // which gives 0x800A03EC.
                        e.wCode = 1004;
                        e.bstrDescription = ::SysAllocString(L"Application-defined");
                        return DISP_E_EXCEPTION;
                    },
                    static_cast<std::int32_t>(0x800A03ECu), u"Application-defined"},
        FailureCase{"NoDescriptionGivesTheSystemText",
                    [](DISPPARAMS&, VARIANT*, EXCEPINFO& e) {
                        e.scode = E_INVALIDARG;
                        return DISP_E_EXCEPTION;
                    },
                    hr::InvalidArg, u""},
        FailureCase{"DeferredFillIn",
                    [](DISPPARAMS&, VARIANT*, EXCEPINFO& e) {
                        e.pfnDeferredFillIn = &fillLater;
                        return DISP_E_EXCEPTION;
                    },
                    static_cast<std::int32_t>(0x80045678u), u"Filled in later"},
        FailureCase{"EmptyException",
                    [](DISPPARAMS&, VARIANT*, EXCEPINFO&) { return DISP_E_EXCEPTION; },
                    static_cast<std::int32_t>(DISP_E_EXCEPTION), u""},
        FailureCase{"PlainHresult",
                    [](DISPPARAMS&, VARIANT*, EXCEPINFO&) { return E_ACCESSDENIED; },
                    static_cast<std::int32_t>(E_ACCESSDENIED), u""},
        FailureCase{
            "NumberTheSystemDoesNotKnow",
            [](DISPPARAMS&, VARIANT*, EXCEPINFO&) { return static_cast<HRESULT>(0x8004BEEFu); },
            static_cast<std::int32_t>(0x8004BEEFu), u"Automation error 0x8004BEEF"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ComAutomationTest, SystemTextsHaveNoLineEnd) {
    const std::u16string text = systemMessage(E_ACCESSDENIED);
    // Calling back() on an empty string is undefined, so the test stops here if there is no text.
    // Windows ends its message texts with a carriage return and a line feed, which would otherwise
    // show up in the descriptions.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), u'\n');
    EXPECT_NE(text.back(), u'\r');
}

// ---- interfaces and creation ----

TEST_F(ComAutomationTest, QueryInterfaceGivesTheObjectThroughAnOfferedInterface) {
    const std::wstring iid(ExtraIid);
    // Copies unit by unit from wchar_t to char16_t, which is exact because both are 16 bits wide
    // on Windows.
    const Object through = object->queryInterface(std::u16string(iid.begin(), iid.end()));
    through->invoke(Member::dispid(9), CallKind::Method, {});
    EXPECT_EQ(fake.calls.at(0).dispid, 9);
}

TEST_F(ComAutomationTest, QueryInterfaceFailsForAnInterfaceNotOffered) {
    const Failure f =
        failureOf([&] { object->queryInterface(u"{C343ED83-A129-11D3-B799-0060B0F159EF}"); });
    EXPECT_EQ(f.number(), hr::NoInterface);
    EXPECT_FALSE(f.description().empty());
}

TEST_F(ComAutomationTest, QueryInterfaceFailsForAMalformedId) {
    const Failure f = failureOf([&] { object->queryInterface(u"not an id"); });
    // Only the sign is checked: a failing HRESULT has its top bit set and is negative as an int32,
    // whichever code the malformed text leads to.
    EXPECT_LT(f.number(), 0);
}

struct CreationCase {
    const char* name;
    std::function<void(ComAutomation&)> create;
    std::int32_t number;
};

class CreationTest : public ComAutomationTest,
                     public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationTest, FailsWithTheSystemsNumber) {
    // Local to the test body, so it is destroyed before TearDown shuts COM down.
    ComAutomation automation;
    const Failure f = failureOf([&] { GetParam().create(automation); });
    EXPECT_EQ(f.number(), GetParam().number);
    EXPECT_FALSE(f.description().empty());
}

// The cases separate failures that look alike. A well-formed but unregistered class id differs
// from a malformed one, while an unknown ProgID shares its number with the malformed id.
// NothingRunning names a component that can be created, so what fails is finding a running
// instance.
INSTANTIATE_TEST_SUITE_P(
    Failures, CreationTest,
    ::testing::Values(
        CreationCase{"UnknownProgId",
                     [](ComAutomation& a) { a.createByProgId(u"Brindlemark.NoSuchThing"); },
                     hr::InvalidClassString},
        CreationCase{"UnregisteredClass",
                     [](ComAutomation& a) {
                         a.createByClassId(u"{0B1D5C3E-7A2F-4E6B-9C8D-112233445566}",
                                           u"{00020400-0000-0000-C000-000000000046}");
                     },
                     hr::ClassNotRegistered},
        CreationCase{"MalformedClassId",
                     [](ComAutomation& a) {
                         // The interface id is the valid one of IDispatch, so the failure can only
                         // come from the class id.
                         a.createByClassId(u"{nope}", u"{00020400-0000-0000-C000-000000000046}");
                     },
                     hr::InvalidClassString},
        CreationCase{"NothingRunning",
                     [](ComAutomation& a) { a.attachRunning(u"Scripting.Dictionary"); },
                     hr::OperationUnavailable},
        // The batch makes its automation with no open-file dialog.
        CreationCase{"NoOpenFileDialog", [](ComAutomation& a) { a.createNativeFilePicker(); },
                     static_cast<std::int32_t>(E_NOTIMPL)}),
    [](const auto& p) { return std::string(p.param.name); });

// Goes through the whole path without the fake: creation from the registry, name lookup, a method
// with two arguments, and property reads with and without an argument. After one Add, Count must
// be 1 and Item must return the 5 stored under the key.
TEST_F(ComAutomationTest, ARealComponentAnswersByName) {
    ComAutomation automation;
    const Object dictionary = automation.createByProgId(u"Scripting.Dictionary");
    // Kept in a named vector because invoke takes a span of mutable Arg, which needs storage that
    // lasts through the call.
    std::vector<Arg> add{Arg::byValue(std::u16string(u"key")), Arg::byValue(std::int32_t{5})};
    dictionary->invoke(Member::named(u"Add"), CallKind::Method, add);
    EXPECT_EQ(dictionary->invoke(Member::named(u"Count"), CallKind::PropertyGet, {}),
              Value(std::int32_t{1}));
    std::vector<Arg> key{Arg::byValue(std::u16string(u"key"))};
    EXPECT_EQ(dictionary->invoke(Member::named(u"Item"), CallKind::PropertyGet, key),
              Value(std::int32_t{5}));
}

} // namespace
} // namespace bm::win32
