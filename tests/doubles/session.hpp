#pragma once
// One program run against the doubles.

#include "doubles/fake_automation.hpp"
#include "doubles/fake_file_system.hpp"
#include "doubles/fake_locks.hpp"
#include "doubles/fake_toolkit.hpp"
#include "doubles/fake_vault.hpp"
#include "driver/main.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bm::fakes {

struct Session {
    FakeToolkit tk;
    FakeAutomation au;
    FakeProcess pr;
    FakeFileSystem fs;
    FakeDocumentLocks locks;
    // The disk under "Set And Close"'s journal, and its profile; used when journal is set.
    FakeVault disk{au, false};
    FakeProfile profile;
    bool journal = false;
    int exitCode = -1;

    explicit Session(std::u16string args = u"C:\\Designs\\Frame.iam",
                     std::vector<std::u16string> refs = {u"C:\\Parts\\A.ipt",
                                                         u"C:\\Parts\\B.ipt"}) {
        pr.args = std::move(args);
        au.referencePaths = std::move(refs);
    }

    int run() {
        return exitCode = journal ? driver::Main(tk, au, pr, fs, locks, &disk, &profile)
                                  : driver::Main(tk, au, pr, fs, locks);
    }

    FakeWindow& window() { return *tk.window; }
    std::vector<std::u16string> messageTexts() const {
        std::vector<std::u16string> out;
        for (const auto& m : tk.messages)
            out.push_back(m.text);
        return out;
    }
};

// Names table cases after their `name` field.
struct CaseName {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& p) const {
        return p.param.name;
    }
};

// UTF-16 from ASCII, for readable expectations.
inline std::u16string u16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace bm::fakes
