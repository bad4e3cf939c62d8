#include "window/file_directory.hpp"

#include "platform/failure.hpp"

namespace bm::window {

std::u16string FileDirectory(const std::u16string& FullPath, std::u16string& FileName) {
    // An empty path splits into no pieces at all, so there is no last piece to take.
    if (FullPath.empty()) throw Failure(hr::BadIndex, u"Subscript out of range");
    const auto cut = FullPath.rfind(u'\\');
    const std::size_t lastPieceStart = cut == std::u16string::npos ? 0 : cut + 1;
    std::u16string folder = FullPath.substr(0, lastPieceStart);
    FileName = FullPath.substr(lastPieceStart);
    return folder;
}

} // namespace bm::window
