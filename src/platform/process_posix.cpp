/*
 * Starts a program with fork and execv and collects its output through pipes. The child takes its
 * own process group, resets its signal mask and SIGPIPE, redirects standard output and error,
 * changes folder and execs; a failing step writes a StartFailure to a third pipe, whose end
 * otherwise closes on exec. The parent learns the start's outcome from that pipe, then polls both
 * output pipes until they close and waits for the child's end, both against one Deadline.
 */
#ifndef _WIN32

#include "platform/paths.hpp"
#include "platform/process.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace brushcast {

namespace {

using process_detail::Deadline;

std::string reason(int error) {
    return std::generic_category().message(error);
}

// Owns one descriptor, -1 when empty; a move leaves the source empty, and assigning over an open
// descriptor closes it first.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    void reset() noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// Close-on-exec pipes: the child keeps only what it duplicates onto its standard streams.
// Ends are kept above the standard descriptors so that the child's redirection cannot
// overwrite one pipe with another when the caller runs with a standard stream closed.
Pipe make_pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw ProcessError("Cannot create a pipe for a child process: " + reason(errno));
    }
    Pipe pipe{Fd(fds[0]), Fd(fds[1])};
    for (Fd* end : {&pipe.read, &pipe.write}) {
        // Example: with standard output closed the pipe may get descriptor 1; F_DUPFD_CLOEXEC
        // copies it to the lowest free number from 3, and the assignment below closes 1.
        if (end->get() <= STDERR_FILENO) {
            const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved < 0) {
                throw ProcessError("Cannot create a pipe for a child process: " + reason(errno));
            }
            *end = Fd(moved);
        }
    }
    return pipe;
}

// What the child reports through its start pipe when it cannot reach exec.
enum class Stage : int { Redirect, WorkingDir, Exec };
// Sent as raw bytes; a write this small goes through a pipe in one piece, so the parent reads all
// of it or, after exec, end of stream.
struct StartFailure {
    Stage stage;
    int error;
};

struct ChildPlan {
    const char* program;
    char* const* argv;
    const char* working_dir;
    int out;
    int err;
    int report;
};

// errno is taken before write can change it; _exit skips the exit handlers and the buffers copied
// from the parent.
[[noreturn]] void fail_in_child(const ChildPlan& plan, Stage stage) noexcept {
    const StartFailure failure{stage, errno};
    [[maybe_unused]] const auto written = ::write(plan.report, &failure, sizeof failure);
    ::_exit(127);
}

// Runs between fork and exec: async-signal-safe calls only.
[[noreturn]] void run_child(const ChildPlan& plan) noexcept {
    // Its own process group, so that a timeout can kill everything it starts.
    ::setpgid(0, 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Exec keeps an ignored signal ignored and keeps the mask; both are reset so the program
    // behaves as usual whatever the caller set.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, nullptr);
    // The pipe ends lie above 2 (make_pipe), so neither dup2 overwrites the other's source; the
    // copies lack close-on-exec and survive exec, the originals do not.
    if (::dup2(plan.out, STDOUT_FILENO) < 0 || ::dup2(plan.err, STDERR_FILENO) < 0) {
        fail_in_child(plan, Stage::Redirect);
    }
    if (::chdir(plan.working_dir) != 0) {
        fail_in_child(plan, Stage::WorkingDir);
    }
    ::execv(plan.program, plan.argv);
    fail_in_child(plan, Stage::Exec);
}

// Kills the child's process group and reaps the child unless it has been reaped already.
class Child {
public:
    explicit Child(pid_t pid) noexcept : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Reached when a throw leaves run_process after fork, so the child neither keeps running nor
    // stays a zombie.
    ~Child() {
        if (pid_ > 0) {
            kill_all();
            reap();
        }
    }

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

    // While the child is alive or a zombie its id still names the group, so this cannot hit
    // an unrelated process.
    void kill_all() const noexcept {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }

    int reap() noexcept {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    // Waits, without reaping, until the child has ended; false when the deadline passed.
    [[nodiscard]] bool wait_ended(const Deadline& deadline) const {
        // Polls with a growing pause, 1, 2, 4 and so on up to 50 ms, never sleeping past the
        // deadline.
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            siginfo_t info{};
            // WNOHANG returns at once and info is zeroed each round, so si_pid stays 0 while the
            // child runs; WNOWAIT leaves an ended child a zombie so that kill_all can still use
            // its id.
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw ProcessError("Cannot wait for a child process: " + reason(errno));
            }
            if (info.si_pid == pid_) {
                return true;
            }
            if (deadline.passed()) {
                return false;
            }
            std::this_thread::sleep_for(
                std::min(pause, std::chrono::milliseconds(deadline.remaining_ms())));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }

private:
    pid_t pid_;
};

// The parent's copy of the write end is closed before this, so read gives 0 once exec closes the
// child's; anything else means the child failed and exited with 127, so it is reaped before the
// throw.
void check_started(const Fd& report, Child& child, const ProcessRequest& request) {
    StartFailure failure{};
    ssize_t got = 0;
    do {
        got = ::read(report.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        return; // closed by exec
    }
    child.reap();
    const std::string program = path_text(request.program);
    if (got != static_cast<ssize_t>(sizeof failure)) {
        throw ProcessError("Cannot start " + program);
    }
    if (failure.stage == Stage::WorkingDir) {
        throw ProcessError("Cannot start " + program + " in " + path_text(request.working_dir) +
                           ": " + reason(failure.error));
    }
    throw ProcessError("Cannot start " + program + ": " + reason(failure.error));
}

// Reads both streams until both are closed; false when the deadline passed first.
bool collect_output(const Fd& out, const Fd& err, ProcessResult& result, const Deadline& deadline,
                    const ProcessRequest& request) {
    std::array<pollfd, 2> fds{{{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}}};
    const std::array<std::string*, 2> sinks{&result.out, &result.err};
    std::array<char, 65536> buffer{};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const long long wait = deadline.remaining_ms();
        // An unlimited deadline never reports 0 (it gives a day), so this returns only on expiry.
        if (wait == 0 && !deadline.unlimited()) {
            return false;
        }
        // wait is at most a day in ms, which fits an int; poll skips entries with a negative fd,
        // which is how a closed stream drops out.
        if (::poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ProcessError("Cannot read the output of " + path_text(request.program) + ": " +
                               reason(errno));
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            // A hang-up also sets revents; read then returns what is left, or 0 at end of stream.
            const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0) {
                fds[i].fd = -1;
            } else if (errno != EINTR && errno != EAGAIN) {
                throw ProcessError("Cannot read the output of " + path_text(request.program) +
                                   ": " + reason(errno));
            }
        }
    }
    return true;
}

// Example: SIGKILL (9) gives 137, SIGSEGV (11) gives 139.
long long exit_status(int status) {
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

} // namespace

ProcessResult run_process(const ProcessRequest& given) {
    // Made absolute before fork, since the child changes folder and the program must still name
    // the file the caller meant.
    const ProcessRequest request = process_detail::absolute_request(given);
    const Deadline deadline(request.time_limit);

    std::vector<std::string> words{request.program.native()};
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    Pipe out = make_pipe();
    Pipe err = make_pipe();
    Pipe report = make_pipe();
    const ChildPlan plan{request.program.c_str(), argv.data(),     request.working_dir.c_str(),
                         out.write.get(),         err.write.get(), report.write.get()};
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw ProcessError("Cannot start " + path_text(request.program) + ": " + reason(errno));
    }
    if (pid == 0) {
        run_child(plan);
    }
    // Also set here, so that the group exists before any kill, whichever runs first.
    ::setpgid(pid, pid);
    // From here on every throw kills the group and reaps the child.
    Child child(pid);
    // Without closing the parent's write ends, neither output pipe nor the start pipe would ever
    // reach end of stream.
    out.write.reset();
    err.write.reset();
    report.write.reset();
    check_started(report.read, child, request);

    ProcessResult result;
    // Both stages share one deadline; the output closing does not mean the child has ended.
    if (!collect_output(out.read, err.read, result, deadline, request) ||
        !child.wait_ended(deadline)) {
        child.kill_all();
        child.reap();
        process_detail::throw_timeout(request);
    }
    // Whatever the child left running dies with it.
    child.kill_all();
    // The child has already ended, so the kill above reached only what it left in its group, and
    // the status is the child's own.
    const int status = child.reap();
    result.status = exit_status(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

} // namespace brushcast

#endif
