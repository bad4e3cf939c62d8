// The worker contract's bed under Windows or Wine: worker processes over pipes. The workers are
// brindlemark-batch.exe from the same build; the one that ends unexpectedly is this program
// again, which reads its input up to the first document and ends without an answer.

#include "contract/workers_contract.hpp"
#include "platform/win32/worker_process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace bm::contract {
namespace {

constexpr const wchar_t* EndingFlag = L"--contract-ending-worker";

std::wstring besideThisProgram(const std::wstring& name) {
    const std::wstring self = win32::executablePath();
    return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

class Win32WorkersBed final : public WorkersBed {
  public:
    workers::Launcher& launcher() override { return launcher_; }
    workers::Launcher& ending() override { return ending_; }
    std::u16string document() override {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        const std::wstring path = std::wstring(temp) + L"bm-workers-none\\Frame.iam";
        return std::u16string(path.begin(), path.end());
    }

  private:
    win32::WorkerLauncher launcher_{besideThisProgram(L"brindlemark-batch.exe"), L"--worker"};
    win32::WorkerLauncher ending_{win32::executablePath(), EndingFlag};
};

int endingWorker() {
    std::string input;
    char chunk[4096];
    DWORD n = 0;
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    while (input.find("doc\t") == std::string::npos &&
           ::ReadFile(in, chunk, sizeof chunk, &n, nullptr) && n > 0)
        input.append(chunk, n);
    return 9;
}

} // namespace

std::unique_ptr<WorkersBed> makeWorkersBed() {
    return std::make_unique<Win32WorkersBed>();
}

} // namespace bm::contract

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == bm::contract::EndingFlag)
        return bm::contract::endingWorker();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
