#include "platform/win32/worker_process.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/raii.hpp"

#include <windows.h>

#include <vector>

namespace bm::win32 {

namespace {

// How long a worker may take to end after its input ended, before it is ended.
constexpr DWORD EndGraceMs = 60000;
// How long a worker that is given up on may finish the document it is on.
constexpr DWORD AbandonGraceMs = 10000;

class WorkerProcess final : public workers::Channel {
  public:
    WorkerProcess(unique_handle process, unique_handle input, unique_handle output)
        : process_(std::move(process)), input_(std::move(input)), output_(std::move(output)) {}

    // With both pipes closed the worker fails its next write and ends; one that does not is
    // ended.
    ~WorkerProcess() override {
        input_.reset();
        output_.reset();
        if (process_ && ::WaitForSingleObject(process_.get(), AbandonGraceMs) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_.get(), 1);
            ::WaitForSingleObject(process_.get(), 5000);
        }
    }

    void send(std::string_view line) override {
        if (!input_) throw failure(HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE));
        std::string text(line);
        text += '\n';
        std::string_view rest(text);
        while (!rest.empty()) {
            DWORD written = 0;
            if (!::WriteFile(input_.get(), rest.data(), static_cast<DWORD>(rest.size()), &written,
                             nullptr))
                throw lastErrorFailure();
            rest.remove_prefix(written);
        }
    }

    void closeInput() override { input_.reset(); }

    std::optional<std::string> receive() override {
        for (;;) {
            if (const std::size_t end = buffer_.find('\n', scanned_); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            if (!output_) return std::nullopt;
            char chunk[65536];
            DWORD n = 0;
            if (!::ReadFile(output_.get(), chunk, sizeof chunk, &n, nullptr)) {
                const DWORD error = ::GetLastError();
                if (error != ERROR_BROKEN_PIPE) throw failure(HRESULT_FROM_WIN32(error));
                n = 0;
            }
            if (n == 0) {
                output_.reset();
                if (buffer_.empty()) return std::nullopt;
                std::string line = std::move(buffer_);
                buffer_.clear();
                return line;
            }
            buffer_.append(chunk, n);
        }
    }

    int wait() override {
        input_.reset();
        if (::WaitForSingleObject(process_.get(), EndGraceMs) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_.get(), 1);
            ::WaitForSingleObject(process_.get(), 5000);
        }
        DWORD code = 1;
        if (!::GetExitCodeProcess(process_.get(), &code)) throw lastErrorFailure();
        return static_cast<int>(code);
    }

  private:
    unique_handle process_, input_, output_;
    std::string buffer_;
    std::size_t scanned_ = 0;
};

// A pipe whose one end the child inherits; the parent's end is not inheritable, so a worker
// started later can't hold it open.
void makePipe(unique_handle& read, unique_handle& write, bool childReads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!::CreatePipe(read.put(), write.put(), &sa, 0)) throw lastErrorFailure();
    HANDLE parentEnd = childReads ? write.get() : read.get();
    if (!::SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0)) throw lastErrorFailure();
}

} // namespace

std::wstring executablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw lastErrorFailure();
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        if (buffer.size() >= 0x10000) throw failure(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

WorkerLauncher::WorkerLauncher(std::wstring program, std::wstring arguments)
    : program_(std::move(program)), arguments_(std::move(arguments)) {}

std::unique_ptr<workers::Channel> WorkerLauncher::start() {
    unique_handle childIn, parentIn, parentOut, childOut, childErr;
    makePipe(childIn, parentIn, true);
    makePipe(parentOut, childOut, false);
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE &&
        !::DuplicateHandle(::GetCurrentProcess(), err, ::GetCurrentProcess(), childErr.put(), 0,
                           TRUE, DUPLICATE_SAME_ACCESS))
        childErr.reset();

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn.get();
    si.hStdOutput = childOut.get();
    si.hStdError = childErr.get();
    std::wstring line = L"\"" + program_ + L"\" " + arguments_;
    PROCESS_INFORMATION pi{};
    // No window of its own: a worker of a program without a console would otherwise get one.
    if (!::CreateProcessW(program_.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &si, &pi))
        throw lastErrorFailure();
    unique_handle thread(pi.hThread);
    unique_handle process(pi.hProcess);
    // The child's ends close here, so that the pipes break when the child ends.
    return std::make_unique<WorkerProcess>(std::move(process), std::move(parentIn),
                                           std::move(parentOut));
}

} // namespace bm::win32
