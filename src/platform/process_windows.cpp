/*
 * Starts a program with CreateProcessW and collects its output through two overlapped named pipes.
 * Batch files are refused; the child is created suspended, put in a job that kills its members
 * when the last handle closes, then resumed, and the parent closes its copies of the client ends
 * so that each pipe breaks once every writer is gone. The loop waits on both streams' events and
 * the process handle until the process has ended and both pipes are broken, or kills the job at
 * the deadline. Child is declared after both streams, so it is destroyed first, before the streams
 * cancel their reads.
 */
#ifdef _WIN32

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <windows.h>

namespace brushcast {

namespace {

using process_detail::Deadline;

std::string reason(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

// Empty when null or INVALID_HANDLE_VALUE, the two values Windows APIs use for no handle.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    [[nodiscard]] HANDLE get() const noexcept { return handle_; }
    [[nodiscard]] bool valid() const noexcept {
        return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    }
    void reset() noexcept {
        if (valid()) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

// Quoted so that the C runtime and CommandLineToArgvW give the child back the exact text:
// backslashes double only before a quote or the closing quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
    line.push_back(L' ');
    // An empty argument falls through to quoting, or it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line.append(argument);
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Example: a\"b gives "a\\\"b" (one backslash before a quote becomes three), while C:\my
        // dir keeps its single backslash.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

std::wstring command_line(const ProcessRequest& request) {
    // The program's own name cannot hold a quote; the runtime reads it without escapes.
    std::wstring line = L"\"" + request.program.native() + L"\"";
    for (const std::string& argument : request.arguments) {
        // Each argument is turned from the platform's encoding into the wide text CreateProcessW
        // takes.
        append_argument(line, to_path(argument).native());
    }
    return line;
}

// Windows runs batch files through cmd.exe, which would read the arguments as commands.
void refuse_batch_file(const ProcessRequest& request) {
    // Example: RUN.Bat gives .bat after lowering and is refused.
    const std::string suffix = latin1_lower(path_suffix(request.program));
    if (suffix == ".bat" || suffix == ".cmd") {
        throw ProcessError("Cannot start " + path_text(request.program) +
                           ": batch files would run through the command shell");
    }
}

// One direction of output: an overlapped named pipe read by this thread, and the write end
// the child inherits.
class OutputStream {
public:
    OutputStream(std::string& sink, const void* tag) : sink_(sink) {
        // The name joins the process id, the stream's tag and the tick count, so two streams of
        // one run differ; FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail rather than join an
        // existing pipe of that name.
        const std::wstring name = L"\\\\.\\pipe\\brushcast-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(reinterpret_cast<std::uintptr_t>(tag)) + L"-" +
                                  std::to_wstring(GetTickCount64());
        pipe_ = Handle(CreateNamedPipeW(
            name.c_str(),
            PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            static_cast<DWORD>(buffer_.size()), 0, nullptr));
        if (!pipe_.valid()) {
            fail("Cannot create a pipe for a child process");
        }
        // Only the client end is inheritable; the server end is made without security attributes,
        // so the child never holds the read side. The client is opened without
        // FILE_FLAG_OVERLAPPED, for the child's plain writes.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        child_end_ = Handle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        // Manual reset; each overlapped ReadFile resets it when it starts.
        event_ = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!child_end_.valid() || !event_.valid()) {
            fail("Cannot create a pipe for a child process");
        }
    }
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    // A read still pending writes into buffer_: cancel it and wait before the buffer goes.
    ~OutputStream() {
        if (pending_) {
            CancelIoEx(pipe_.get(), &overlapped_);
            DWORD got = 0;
            GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE);
        }
    }

    [[nodiscard]] HANDLE child_end() const noexcept { return child_end_.get(); }
    // Called once the child exists; while the parent kept this copy the pipe would never break.
    void close_child_end() noexcept { child_end_.reset(); }
    [[nodiscard]] bool open() const noexcept { return open_; }
    [[nodiscard]] HANDLE event() const noexcept { return event_.get(); }

    // Reads what is there until a read has to wait (or the pipe is closed).
    void start_reading() {
        while (open_) {
            overlapped_ = OVERLAPPED{};
            overlapped_.hEvent = event_.get();
            // No byte count with overlapped I/O; the count comes from GetOverlappedResult.
            if (ReadFile(pipe_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr,
                         &overlapped_)) {
                take_result();
                continue;
            }
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                pending_ = true;
                return;
            }
            // ERROR_BROKEN_PIPE means every writer has closed: the end of the output.
            if (error != ERROR_BROKEN_PIPE) {
                fail("Cannot read the output of a child process");
            }
            open_ = false;
        }
    }

    // The event was signalled: take the data and read on.
    void on_signalled() {
        pending_ = false;
        take_result();
        start_reading();
    }

private:
    // The read has completed (at once or after a wait).
    void take_result() {
        DWORD got = 0;
        // The read has completed, so waiting here does not block.
        if (GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE)) {
            sink_.append(buffer_.data(), got);
            return;
        }
        if (GetLastError() != ERROR_BROKEN_PIPE) {
            fail("Cannot read the output of a child process");
        }
        open_ = false;
    }

    [[noreturn]] static void fail(const std::string& what) {
        throw ProcessError(what + ": " + reason(GetLastError()));
    }

    // Refers to a string of the caller's ProcessResult, which must outlive the stream.
    std::string& sink_;
    Handle pipe_;
    Handle child_end_;
    Handle event_;
    OVERLAPPED overlapped_{};
    std::array<char, 65536> buffer_{};
    bool pending_ = false;
    bool open_ = true;
};

// A job that kills every process in it when its last handle closes, so that nothing the
// compiler starts outlives it. Invalid when the system refuses a job.
Handle make_job() {
    // An invalid job makes Child fall back to TerminateProcess, which reaches the child alone.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) {
        return job;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        job.reset();
    }
    return job;
}

// Standard input for the child: an inheritable copy of ours, or none.
Handle inherited_input() {
    // A process without standard input gives the child none.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE copy = nullptr;
    // A duplicate is made inheritable, since the child receives only inheritable handles.
    if (input == nullptr || input == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    return Handle(copy);
}

// The started child; kills it (and its job) unless it ended on its own.
class Child {
public:
    Child(Handle process, Handle job) : process_(std::move(process)), job_(std::move(job)) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!ended_) {
            kill();
        }
    }

    [[nodiscard]] HANDLE process() const noexcept { return process_.get(); }
    void mark_ended() noexcept { ended_ = true; }

    // Exit code 1 for the killed processes; the wait makes sure the process has ended before the
    // caller throws or reads on.
    void kill() noexcept {
        if (job_.valid()) {
            TerminateJobObject(job_.get(), 1);
        } else {
            TerminateProcess(process_.get(), 1);
        }
        WaitForSingleObject(process_.get(), INFINITE);
        ended_ = true;
    }

    // Whatever the child left running in its job.
    void end_leftovers() noexcept {
        // Called after the child ended on its own; TerminateJobObject takes whatever it started
        // and left running.
        if (job_.valid()) {
            TerminateJobObject(job_.get(), 1);
        }
    }

private:
    Handle process_;
    Handle job_;
    bool ended_ = false;
};

struct Started {
    Handle process;
    Handle job; // invalid when the system refused one
};

Started start_child(const ProcessRequest& request, OutputStream& out, OutputStream& err) {
    std::wstring line = command_line(request);
    const Handle input = inherited_input();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = out.child_end();
    startup.hStdError = err.child_end();
    // The job exists before the process, so the process can be placed in it before it runs.
    Started started{Handle(), make_job()};
    PROCESS_INFORMATION info{};
    // An exact application name means no search; inherit TRUE passes all inheritable handles,
    // among them the input copy and both client ends.
    if (!CreateProcessW(request.program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED, nullptr, request.working_dir.c_str(), &startup, &info)) {
        const DWORD code = GetLastError();
        std::string where;
        // When the working folder is not a directory, it is named in the message.
        if (!std::filesystem::is_directory(request.working_dir)) {
            where = " in " + path_text(request.working_dir);
        }
        throw ProcessError("Cannot start " + path_text(request.program) + where + ": " +
                           reason(code));
    }
    // Both handles close on return or throw; the thread handle serves only to resume.
    const Handle thread(info.hThread);
    started.process = Handle(info.hProcess);
    // Suspended until it is in the job, so that nothing it starts escapes.
    if (started.job.valid() && !AssignProcessToJobObject(started.job.get(), info.hProcess)) {
        started.job.reset();
    }
    ResumeThread(thread.get());
    out.close_child_end();
    err.close_child_end();
    return started;
}

} // namespace

ProcessResult run_process(const ProcessRequest& given) {
    const ProcessRequest request = process_detail::absolute_request(given);
    const Deadline deadline(request.time_limit);
    // Checked before any pipe or process is made.
    refuse_batch_file(request);

    ProcessResult result;
    // Each tag is its sink's address, so the two pipe names differ even within one tick.
    OutputStream out(result.out, &result.out);
    OutputStream err(result.err, &result.err);
    Started started = start_child(request, out, err);
    // Built at once so that any throw from here on kills the job.
    Child child(std::move(started.process), std::move(started.job));
    out.start_reading();
    err.start_reading();

    bool running = true;
    // Ends only when the process has ended and both pipes are broken; data written just before
    // exit is still read after the process handle signals.
    while (running || out.open() || err.open()) {
        std::array<HANDLE, 3> waits{};
        std::array<OutputStream*, 3> streams{};
        DWORD count = 0;
        for (OutputStream* stream : {&out, &err}) {
            if (stream->open()) {
                streams[count] = stream;
                waits[count++] = stream->event();
            }
        }
        // The process has no stream; its null entry in streams tells it apart at the dispatch
        // below.
        if (running) {
            waits[count++] = child.process();
        }
        // remaining_ms is at most a day, well within a DWORD; an unlimited deadline waits without
        // a timeout.
        const DWORD wait =
            deadline.unlimited() ? INFINITE : static_cast<DWORD>(deadline.remaining_ms());
        const DWORD signalled = WaitForMultipleObjects(count, waits.data(), FALSE, wait);
        if (signalled == WAIT_TIMEOUT) {
            // If the clock still shows time left, the loop waits again.
            if (deadline.passed()) {
                child.kill();
                process_detail::throw_timeout(request);
            }
            continue;
        }
        const DWORD index = signalled - WAIT_OBJECT_0;
        // WAIT_FAILED and the WAIT_ABANDONED_0 values both give an index past the handles waited
        // on.
        if (index >= count) {
            throw ProcessError("Cannot wait for " + path_text(request.program) + ": " +
                               reason(GetLastError()));
        }
        if (streams[index] != nullptr) {
            streams[index]->on_signalled();
        } else {
            // The process has ended; it drops out of the waits while the pipes drain.
            running = false;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(child.process(), &code);
    // Marked ended first, so the destructor leaves it alone; end_leftovers still kills what it
    // left in the job.
    child.mark_ended();
    child.end_leftovers();
    result.status = static_cast<long long>(code);
    return result;
}

} // namespace brushcast

#endif
