// The automation contract's bed under Windows or Wine: COM, with the replacement document server
// registered, on documents written into a folder of their own.

#include "contract/automation_contract.hpp"
#include "platform/win32/com_automation.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace bm::contract {
namespace {

namespace fs = std::filesystem;

// wchar_t has 16 bits on Windows, so copying unit by unit keeps surrogate pairs whole.
std::u16string utf16(const std::wstring& w) {
    return std::u16string(w.begin(), w.end());
}
// Cuts each unit down to one char, so it suits ASCII names only. The results go into the JSON
// unescaped, so part names must hold no quotes or backslashes either.
std::string ascii(std::u16string_view s) {
    return std::string(s.begin(), s.end());
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the server opens it.
    std::ofstream(file, std::ios::binary) << text;
}

// Bolt.ipt gets the identity "Bolt.ipt, rev A". document() writes the same text as what the
// reference expects, so the two must change together.
std::string part(std::u16string_view name) {
    return R"({"format": "brindlemark-document", "version": 1, "kind": "part", "identity": ")" +
           ascii(name) + R"(, rev A", "references": []})";
}

class Win32AutomationBed final : public AutomationBed {
  public:
    // Runs before au_ is constructed, because com_ is declared first. A thread already initialized
    // the same way also counts as success and needs its own CoUninitialize.
    Win32AutomationBed() : com_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        // The temp path may hold short 8.3 names; expanding them gives the tests' expected paths
        // the long form.
        wchar_t full[MAX_PATH + 1] = {};
        ::GetLongPathNameW(temp, full, MAX_PATH + 1);
        // The process id and a counter keep beds apart, within one run and between runs side by
        // side. What an earlier process with the same id left is removed first.
        static int beds = 0;
        folder_ = fs::path(full) / (L"bm-contract-" + std::to_wstring(::GetCurrentProcessId()) +
                                    L"-" + std::to_wstring(++beds));
        fs::remove_all(folder_);
    }
    ~Win32AutomationBed() override {
        // The overload with an error code doesn't throw on a file still in use, which would end
        // the program from a destructor.
        std::error_code ec;
        fs::remove_all(folder_, ec);
        if (com_) ::CoUninitialize();
    }

    automation::Automation& automation() override { return au_; }
    std::u16string document(const std::vector<std::u16string>& parts) override {
        std::string references;
        // Both copies of a part carry the same identity, so the one under Moved meets the
        // reference's expectation as well. No parts give an empty references list.
        for (const auto& p : parts) {
            write(folder_ / L"Parts" / std::wstring(p.begin(), p.end()), part(p));
            write(folder_ / L"Moved" / std::wstring(p.begin(), p.end()), part(p));
            references += std::string(references.empty() ? "" : ", ") + R"({"path": "Parts/)" +
                          ascii(p) + R"(", "expects": ")" + ascii(p) + R"(, rev A"})";
        }
        const fs::path doc = folder_ / L"Frame.iam";
        write(doc, R"({"format": "brindlemark-document", "version": 1, "kind": "assembly", )"
                   R"("identity": "Contract frame", "references": [)" +
                       references + "]}");
        return utf16(doc.wstring());
    }
    std::u16string partPath(const std::u16string& part) override {
        return utf16((folder_ / L"Parts" / std::wstring(part.begin(), part.end())).wstring());
    }
    std::u16string movedPart(const std::u16string& part) override {
        return utf16((folder_ / L"Moved" / std::wstring(part.begin(), part.end())).wstring());
    }

    // Nothing in this bed makes the folder Gone.
    std::optional<std::u16string> missingPart() override {
        return utf16((folder_ / L"Gone" / L"Bolt.ipt").wstring());
    }

  private:
    bool com_;
    win32::ComAutomation au_;
    fs::path folder_;
};

} // namespace

std::unique_ptr<AutomationBed> makeAutomationBed() {
    return std::make_unique<Win32AutomationBed>();
}

} // namespace bm::contract
