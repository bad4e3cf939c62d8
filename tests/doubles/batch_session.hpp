#pragma once
// One run of the batch program against the doubles.

#include "batch/batch.hpp"
#include "batch/csv.hpp"
#include "doubles/fake_vault.hpp"

#include <string>
#include <vector>

namespace bm::fakes {

struct BatchSession {
    FakeAutomation au;
    FakeVault vault{au};
    FakeConsole con{au};
    FakeLauncher launcher{au, vault};
    FakeProfile profile;
    batch::Environment env{
        au, vault, vault, con, launcher, vault, std::chrono::milliseconds(5000), &profile};
    int exitCode = -1;

    int run(std::vector<std::u16string> args) { return exitCode = batch::run(args, env); }

    // The report's records (header first), from stdout or from a report file.
    static std::vector<std::vector<std::string>> records(const std::string& text) {
        std::vector<std::vector<std::string>> out;
        for (auto& r : batch::csv::parse(text).records)
            out.push_back(std::move(r.fields));
        return out;
    }
    std::vector<std::vector<std::string>> report() const { return records(con.stdoutText()); }
    // The rows without the header.
    std::vector<std::vector<std::string>> rows() const {
        auto r = report();
        if (!r.empty()) r.erase(r.begin());
        return r;
    }
};

} // namespace bm::fakes
