/*
 * Builds document texts as strings and puts them on disk below a randomly named root that lives as
 * long as its TempFolder. Paths go in relative to that root and come back joined to it, while read
 * and write move bytes in binary mode, so a test can compare a file exactly. The free functions
 * are inline because several test sources may include the header.
 */
#pragma once
// Shared by the document server's tests: a scratch folder per test, a builder of document texts,
// and conversions for assertions.

#include "docserver/server.hpp"
#include "docserver/text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bm::docserver::testing {

namespace fs = std::filesystem;

inline std::string narrow(const std::u16string& text) {
    // Ill-formed text turns into a visible marker, so an assertion shows a mismatch instead of
    // reading an empty optional.
    return toUtf8(text).value_or("<ill-formed>");
}
inline std::u16string widen(std::string_view text) {
    return toUtf16Lossy(text);
}
inline std::u16string widen(const fs::path& path) {
    return displayPath(path);
}

struct Ref {
    std::string path;
    std::string expects;
};

// A document text as a user would write it.
inline std::string documentText(std::string_view kind, std::string_view identity,
                                const std::vector<Ref>& references = {}) {
    // Values are pasted in without escaping, so a backslash in a path has to arrive as a JSON
    // escape already.
    std::string text = R"({"format": "brindlemark-document", "version": 1, "kind": ")" +
                       std::string(kind) + R"(", "identity": ")" + std::string(identity) +
                       R"(", "references": [)";
    for (std::size_t i = 0; i < references.size(); ++i) {
        // The comma goes before the second and later entries, so no trailing one breaks the JSON;
        // an empty list gives [].
        if (i > 0) text += ", ";
        text += R"({"path": ")" + references[i].path + R"(", "expects": ")" +
                references[i].expects + R"("})";
    }
    return text + "]}\n";
}

// A fresh folder for one test, removed afterwards (read-only files included).
class TempFolder {
  public:
    TempFolder() {
        std::random_device random;
        root_ = fs::temp_directory_path() /
                ("bm-docserver-" + std::to_string(random()) + "-" + std::to_string(random()));
        fs::create_directories(root_);
    }
    ~TempFolder() {
        std::error_code ec;
        // Windows refuses to delete read-only files, so the permissions are widened first. The
        // error_code overloads keep a failed change or removal from throwing out of the
        // destructor.
        for (const auto& entry : fs::recursive_directory_iterator(root_, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    // A copy's destructor would remove the folder while the original still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& root() const { return root_; }
    fs::path operator/(const fs::path& relative) const {
        return (root_ / relative).lexically_normal();
    }

    fs::path write(const fs::path& relative, std::string_view bytes) const {
        const fs::path file = *this / relative;
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    std::string read(const fs::path& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        // A file that cannot be opened reads as an empty string, just like an empty file.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every file name under the folder, for spotting leftovers of a save.
    std::vector<std::string> fileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            if (entry.is_regular_file())
                names.push_back(entry.path().lexically_relative(root_).generic_string());
        // Directory iteration has no fixed order; sorting lets a test compare with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path root_;
};

// Test names from a table's name field.
struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return info.param.name;
    }
};

} // namespace bm::docserver::testing
