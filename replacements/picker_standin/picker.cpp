// picker_standin.dll: a scripted file picker under the common dialog's ProgID, for the
// end-to-end tests. It only exists while BM_PICKER_SCRIPT names a script file: without it the
// class cannot be created, so the program under test moves on to its other choices.
//
// Each ShowOpen appends one line to "<script>.log": the members received since the last
// ShowOpen, tab-separated, ending with "ShowOpen". It then takes the next line of the script as
// the chosen file; an empty line, "CANCEL" or the end of the script cancels (FileName "").
// "<script>.count" keeps the number of presses so far.

#include "dispatch.hpp"
#include "inproc_server.hpp"
#include "win32_support.hpp"

#include <objbase.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bm::com::Call;
using bm::com::CallKind;
using bm::com::InvokeError;
using bm::com::Member;
using bm::win32::unique_variant;

// {3E8F6A1D-92C4-4B7E-A5D0-6F1B2C9E8D47}
constexpr CLSID PickerClassId = {
    0x3E8F6A1D, 0x92C4, 0x4B7E, {0xA5, 0xD0, 0x6F, 0x1B, 0x2C, 0x9E, 0x8D, 0x47}};
constexpr const wchar_t* ProgId = L"UserAccounts.CommonDialog";
constexpr const wchar_t* ScriptVariable = L"BM_PICKER_SCRIPT";
constexpr const wchar_t* Source = L"File picker stand-in";

enum Id : DISPID { Filter = 1, DialogTitle, Flags, InitDir, ShowOpen, FileName };
constexpr std::array Members{Member{L"Filter", Filter},     Member{L"DialogTitle", DialogTitle},
                             Member{L"Flags", Flags},       Member{L"InitDir", InitDir},
                             Member{L"ShowOpen", ShowOpen}, Member{L"FileName", FileName}};

// Empty when the variable is unset, is set to nothing, or grew between the two calls; createPicker
// then refuses to make a picker.
std::wstring scriptPath() {
    const DWORD size = ::GetEnvironmentVariableW(ScriptVariable, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(ScriptVariable, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

// Splits at "\n" and drops a "\r" before it. Empty lines are kept, since each stands for one
// press: "a\r\n\r\nb" gives "a", "" and "b", while a newline at the very end adds no entry.
std::vector<std::string> lines(std::string text) {
    // A UTF-8 byte order mark would otherwise become part of the first path.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(std::move(line));
        start = end + 1;
    }
    return result;
}

// The position in the script is kept in the count file and not in the object, so a new picker goes
// on where the last one stopped.
class PickerObject final : public bm::com::DispatchObject {
  public:
    explicit PickerObject(std::wstring script)
        : DispatchObject(Source, Members, IID_IDispatch), script_(std::move(script)) {}

  protected:
    void invoke(DISPID id, const Call& call, unique_variant& result) override {
        switch (id) {
        case Filter:
            return stringProperty(call, result, L"Filter", filter_);
        case DialogTitle:
            return stringProperty(call, result, L"DialogTitle", title_);
        case InitDir:
            return stringProperty(call, result, L"InitDir", initDir_);
        case FileName:
            return stringProperty(call, result, L"FileName", fileName_);
        case Flags:
            // Puts are recorded for the log, gets are not.
            if (call.isPropertyPut()) {
                call.expect(CallKind::PropertyPut, 1);
                flags_ = call.integer(0);
                received_.push_back(L"Flags=" + std::to_wstring(flags_));
            } else {
                call.expect(CallKind::PropertyGet, 0);
                bm::com::setInteger(result, flags_);
            }
            return;
        case ShowOpen:
            call.expect(CallKind::Method, 0);
            show();
            return;
        default:
            throw InvokeError{DISP_E_MEMBERNOTFOUND};
        }
    }

  private:
    // Serves the four text members, each with its own field. A put of "*.ipt" to Filter stores it
    // and records "Filter=*.ipt"; a get of FileName after ShowOpen gives the chosen file.
    void stringProperty(const Call& call, unique_variant& result, const wchar_t* name,
                        std::wstring& value) {
        if (call.isPropertyPut()) {
            call.expect(CallKind::PropertyPut, 1);
            value = std::wstring(call.string(0));
            // The inner sum makes a std::wstring first; name + L"=" would add two pointers.
            received_.push_back(name + (L"=" + value));
        } else {
            call.expect(CallKind::PropertyGet, 0);
            bm::com::setString(result, value);
        }
    }

    // The order matters on failure: the log line is written before the script is looked at, and
    // the counter moves on only when the script could be read. If a step throws, FileName keeps
    // its former value.
    void show() {
        received_.push_back(L"ShowOpen");
        std::wstring line;
        for (std::size_t i = 0; i < received_.size(); ++i)
            line += (i ? L"\t" : L"") + received_[i];
        // Cleared before the write, so members of a press whose log line fails do not turn up in
        // the next one.
        received_.clear();
        if (!bm::win32::appendToFile(script_ + L".log", bm::win32::toUtf8(line) + "\n"))
            failWith(L"could not write " + script_ + L".log");

        const std::wstring counter = script_ + L".count";
        const auto count = bm::win32::readFile(counter);
        // The presses so far are the index of the next line: a count of 2 takes the third line and
        // is then written back as 3. A missing file counts as 0.
        const unsigned long press = count ? std::strtoul(count->c_str(), nullptr, 10) : 0;
        const auto script = bm::win32::readFile(script_);
        if (!script) failWith(L"could not read the script " + script_);
        const std::vector<std::string> choices = lines(*script);
        if (!bm::win32::writeFile(counter, std::to_string(press + 1) + "\n"))
            failWith(L"could not write " + counter);

        // Past the end of the script the counter still rises, and the empty string has the effect
        // of an empty line.
        const std::string choice = press < choices.size() ? choices[press] : std::string();
        fileName_ = choice == "CANCEL" ? std::wstring() : bm::win32::fromUtf8(choice);
    }

    [[noreturn]] static void failWith(const std::wstring& what) {
        throw bm::com::Failure{bm::win32::lastError(), L"The file picker stand-in " + what + L"."};
    }

    std::wstring script_;
    std::wstring filter_, title_, initDir_, fileName_;
    std::int32_t flags_ = 0;
    std::vector<std::wstring> received_;
};

// COM calls this, so no exception may leave it; each is turned into an HRESULT.
HRESULT createPicker(REFIID iid, void** out) noexcept {
    try {
        std::wstring script = scriptPath();
        if (script.empty()) return REGDB_E_CLASSNOTREG; // as if the component were not installed
        // The caller gets its own reference from QueryInterface; picker gives up the first one on
        // return, which destroys the object when iid was refused.
        auto picker = bm::com::adopt(new PickerObject(std::move(script)));
        return picker->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    return bm::com::inproc::dllMain(instance, reason);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    // Takes createPicker instead of the general createAndQuery because the constructor needs the
    // script path, and creation may be refused.
    return bm::com::getClassObject(clsid, PickerClassId, &createPicker, iid, out);
}

STDAPI DllCanUnloadNow() {
    return bm::com::module::idle() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    return bm::com::inproc::registerServer(PickerClassId, L"File picker stand-in", ProgId);
}

STDAPI DllUnregisterServer() {
    return bm::com::inproc::unregisterServer(PickerClassId, ProgId);
}
