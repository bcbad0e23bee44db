// Runs a program as a child process with an argument vector, capturing its standard output
// and standard error.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/scrivlet/TempDir.h"
#include "tools/support/FilePower.h"

extern char** environ;

struct RunResult {
  int status = -1;     // exit status, or -1 when it did not exit normally
  int signal = 0;      // the signal that ended it
  std::string out;
  std::string err;
};

// `stdout_path`, when given, is opened as standard output instead of capturing it (a device
// such as /dev/full).
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd = "", const std::string& stdout_path = "") {
  TempDir capture;
  std::string out_file = stdout_path.empty() ? capture.File("stdout") : stdout_path;
  std::string err_file = capture.File("stderr");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  RunResult result;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (stdout_path.empty()) result.out = TempDir::Read(out_file);
  result.err = TempDir::Read(err_file);
  return result;
}

// As RunProgram, in a forked child that gives up the power to pass file permission checks
// before it starts the program, so that a file's mode stops the program even when the test
// runs as root.
inline RunResult RunProgramBoundByModes(const std::string& program, const std::vector<std::string>& args) {
  TempDir capture;
  std::string out_file = capture.File("stdout");
  std::string err_file = capture.File("stderr");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  RunResult result;
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (!GiveUpFilePower()) _exit(125);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  result.out = TempDir::Read(out_file);
  result.err = TempDir::Read(err_file);
  return result;
}

// Runs a shell command line built by the test itself (the checkers xmllint and tidy);
// returns its exit status.
inline int RunChecker(const std::vector<std::string>& args, std::string* output = nullptr) {
  RunResult r = RunProgram("/usr/bin/env", args);
  if (output != nullptr) *output = r.out + r.err;
  return r.status;
}
