#pragma once
// The built quelvas-core program (QUELVAS_CORE_BIN) as a child process, the
// way the application runs it: token line on its standard input, announce
// line on its standard output, and the end of standard input to stop it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace quelvas::cmd::testing {

class CoreProcess {
 public:
  // Starts the program with `args`. Its standard error is captured when
  // `captureErr`, and otherwise shared with the test.
  explicit CoreProcess(std::vector<std::string> args, bool captureErr = true) {
    int in[2], out[2], err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || (captureErr && ::pipe2(err, O_CLOEXEC))) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (captureErr) posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    args.insert(args.begin(), QUELVAS_CORE_BIN);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, QUELVAS_CORE_BIN, &fa, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (captureErr) ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  // A process still running here is killed.
  ~CoreProcess() {
    closeInput();
    if (pid > 0 && !exited_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  CoreProcess(const CoreProcess&) = delete;
  CoreProcess& operator=(const CoreProcess&) = delete;

  void write(const std::string& s) { ASSERT_EQ(::write(in_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // Standard output up to and including the first newline (or its end).
  std::string readLine() { return lineOf(out_); }
  // The same of the captured standard error.
  std::string readErrLine() { return lineOf(err_); }
  // Waits for the exit, at most `limit`; the exit status, or -1 when the
  // process did not end in time.
  int wait(std::chrono::milliseconds limit) {
    if (exited_) return status_;
    int pfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pfd < 0) return -1;
    pollfd p{pfd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(limit.count()));
    ::close(pfd);
    if (n != 1) return -1;
    return reap();
  }
  // Closes standard input and waits for the exit, however long it takes;
  // the exit status.
  int stop() {
    closeInput();
    return exited_ ? status_ : reap();
  }
  static std::string lineOf(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  static std::string drain(int fd) {
    std::string s;
    char buf[512];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  std::string restOfOut() { return drain(out_); }
  std::string err() { return drain(err_); }

  pid_t pid = -1;

 private:
  int reap() {
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid) return -1;
    exited_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }

  int in_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace quelvas::cmd::testing
