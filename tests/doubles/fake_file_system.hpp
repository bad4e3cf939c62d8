#pragma once
// A double of the file system seam: files are a table, and checks are answered on command.

#include "platform/file_system.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bm::fakes {

class FakeFileSystem final : public filecheck::FileSystem {
  public:
    void setSink(filecheck::CheckSink* sink) override { sink_ = sink; }
    void check(std::uint64_t ticket, const std::u16string& path, filecheck::Order order,
               std::chrono::milliseconds after) override;
    void cancel(std::uint64_t ticket) override;
    void setView(std::int32_t first, std::int32_t last) override { views.push_back({first, last}); }
    std::vector<std::u16string> filesIn(const std::u16string& folder) override;
    // The table's answer, at once.
    filecheck::Answer lookNow(const std::u16string& path) override;
    bool sameName(const std::u16string& a, const std::u16string& b) const override;

    struct Request {
        std::uint64_t ticket;
        std::u16string path;
        std::chrono::milliseconds after;
        filecheck::Order order;
    };

    // The table's answer for a path: a file, a folder (missing), or one on an unreachable share
    // or whose existence can't be told.
    filecheck::Answer existence(const std::u16string& path) const;
    // Answers every open check from the table, in the order asked; call it inside the pump.
    void answerAll();
    // Answers the open check of this path (the latest one asked), if any.
    bool answer(const std::u16string& path, filecheck::Answer answer);
    std::vector<std::u16string> openPaths() const;

    std::set<std::u16string> files;       // full paths, compared as sameName does
    std::set<std::u16string> uncertain;   // full paths whose existence can't be told
    std::set<std::u16string> unreachable; // full paths whose share can't be reached
    // Folders, ending in a backslash; a folder that holds one of the files is there as well.
    std::set<std::u16string> folders;
    std::set<std::u16string> unreadableFolders;
    std::vector<Request> requests; // every check asked, in order
    std::vector<std::uint64_t> cancelled;
    std::vector<std::pair<std::int32_t, std::int32_t>> views; // every setView, in order
    std::vector<std::u16string> listed;                       // folders asked for filesIn
    std::vector<std::u16string> looked;                       // paths asked for lookNow
    filecheck::CheckSink* sink() const { return sink_; }

  private:
    std::map<std::uint64_t, Request> open_;
    std::vector<std::uint64_t> order_;
    filecheck::CheckSink* sink_ = nullptr;
};

// Upper case of one UTF-16 unit as Windows' file systems fold it, for ASCII and Latin-1.
char16_t foldCase(char16_t c);

} // namespace bm::fakes
