/*
 * Starts a program with fork and exec, sends its output and errors to temporary files, and returns
 * their text with the exit code or signal. Both ways of running share start, which sets up the
 * child, and finish, which waits for it and then reads and removes the files. run_program supplies
 * the input as a file and waits at once. LiveProcess keeps the writing end of a pipe instead, so
 * that a test can write, send signals and wait in its own order; a started child has to reach
 * finish once, through wait or the destructor.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

void write_all(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than offered, so the loop resumes at `done`.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            throw std::runtime_error("write failed");
        done += static_cast<std::size_t>(n);
    }
}

std::string temp_file(const std::string& contents)
{
    // A writable array, because mkstemp replaces the X's in place. Whoever receives the name has
    // to remove the file.
    char name[] = "/tmp/species-scores-run-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    write_all(fd, contents);
    ::close(fd);
    return name;
}

std::string slurp_and_remove(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

struct Child {
    int pid;
    std::string out_path, err_path;
};

// Starts argv with standard input from in_fd, output to temporary files.
Child start(const std::vector<std::string>& argv, const RunOptions& options, int in_fd, int close_in_child)
{
    Child child{-1, temp_file(""), temp_file("")};
    std::vector<char*> args;
    // The pointers refer to argv's own strings, which have to stay alive until the exec.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    child.pid = ::fork();
    if (child.pid < 0)
        throw std::runtime_error("fork failed");
    // From here to the exec the child leaves only through _exit, so it never returns into the
    // test's code or flushes its buffers: 126 means the setup failed, 127 that the exec did.
    if (child.pid == 0) {
        const int out = ::open(child.out_path.c_str(), O_WRONLY | O_TRUNC);
        const int err = ::open(child.err_path.c_str(), O_WRONLY | O_TRUNC);
        if (out < 0 || err < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        // The child inherits the pipe's writing end. If it kept it, its standard input would never
        // reach end of file, even after the test closed its own end.
        if (close_in_child >= 0)
            ::close(close_in_child);
        if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
            ::_exit(126);
        if (options.file_size_limit) {
            struct rlimit limit;
            // Setting the hard limit as well keeps an unprivileged program from raising it again.
            // The captured output goes to regular files, so it falls under this limit too.
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(*options.file_size_limit);
            ::signal(SIGXFSZ, SIG_DFL); // as a user's shell leaves it
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        if (options.address_space_limit) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(*options.address_space_limit);
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(126);
        }
        ::signal(SIGINT, options.ignore_interrupt ? SIG_IGN : SIG_DFL);
        ::execvp(args[0], args.data()); // a bare name is looked up in PATH
        ::_exit(127);
    }
    return child;
}

RunResult finish(const Child& child)
{
    int status = 0;
    // Waits again only when a signal interrupted the wait; any other
    // failure (no such child) ends the wait.
    while (::waitpid(child.pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    RunResult result;
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    // Read only after the wait, when the child has written everything.
    result.out = slurp_and_remove(child.out_path);
    result.err = slurp_and_remove(child.err_path);
    return result;
}

} // namespace

bool RunResult::aborted() const { return signal == SIGABRT; }

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options)
{
    const std::string in_path = temp_file(options.input);
    const int in = ::open(in_path.c_str(), O_RDONLY);
    if (in < 0)
        throw std::runtime_error("open failed");
    const Child child = start(argv, options, in, -1);
    ::close(in);
    // The child keeps its open descriptor, so the input stays readable after the name is gone.
    std::remove(in_path.c_str());
    return finish(child);
}

LiveProcess::LiveProcess(const std::vector<std::string>& argv, const RunOptions& options)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const Child child = start(argv, options, fds[0], fds[1]);
    ::close(fds[0]);
    pid_ = child.pid;
    input_ = fds[1];
    out_path_ = child.out_path;
    err_path_ = child.err_path;
}

LiveProcess::~LiveProcess()
{
    close_input();
    // Skipped after wait(), which sets pid_ to -1; kill with -1 would signal every process the
    // user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

void LiveProcess::write(const std::string& text) { write_all(input_, text); }

bool LiveProcess::wait_until_waiting_for_input()
{
    // Both conditions are needed: an empty pipe may mean the program is still computing, and a
    // sleeping program may have input left. The state is the third field of stat, so the program's
    // name must not contain blanks.
    for (int tries = 0; tries < 10000; ++tries) {
        int pending = 0;
        ::ioctl(input_, FIONREAD, &pending);
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        if (pending == 0 && state == "S")
            return true;
        ::usleep(1000);
    }
    return false;
}

void LiveProcess::send(int signal) { ::kill(pid_, signal); }

void LiveProcess::close_input()
{
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
}

RunResult LiveProcess::wait()
{
    // A program that reads to end of file would otherwise never finish.
    close_input();
    const RunResult result = finish(Child{pid_, out_path_, err_path_});
    pid_ = -1;
    return result;
}

} // namespace test_support
