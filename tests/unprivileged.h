// Permission bits do not stop root, and CI runs as root: a test of a refusal
// by them makes its requests in a forked child that becomes the user nobody.
// As any other user the child stays who it is, whom the bits already stop.
#pragma once
#ifndef _WIN32

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace unprivileged {

// As root, makes this process nobody for good: no supplementary groups,
// nobody's group and user as the real, effective and saved IDs. Empty when
// done (or not root), else why it failed. For a forked child: the process
// never gets root back.
inline std::string BecomeNobody() {
    if (geteuid() != 0) return "";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return "there is no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    if (setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
    if (setresgid(gid, gid, gid) != 0) return std::string("setresgid: ") + std::strerror(errno);
    if (setresuid(uid, uid, uid) != 0) return std::string("setresuid: ") + std::strerror(errno);
    if (setresuid(0, 0, 0) == 0) return "root could be taken back";
    return "";
}

// Why a forked child cannot become nobody (see BecomeNobody); empty when it
// can. A test that needs it skips with this reason.
inline std::string WhyNotNobody() {
    int fds[2];
    if (pipe(fds) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        close(fds[0]);
        const std::string why = BecomeNobody();
        const ssize_t written = write(fds[1], why.data(), why.size());
        _exit(written == static_cast<ssize_t>(why.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string why;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        why.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child trying it failed";
    return why;
}

// Starts Argv[0] (searched in PATH) as posix_spawnp would, with standard
// input, output and error on the files In, Out and Err (opened before the
// change of user), as nobody. 0 when started, with its process in Pid.
inline int SpawnAsNobody(pid_t& Pid, char* const* Argv, const char* In, const char* Out,
                         const char* Err) {
    Pid = fork();
    if (Pid < 0) return errno;
    if (Pid == 0) {
        const int in = open(In, O_RDONLY);
        const int out = open(Out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(Err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        const std::string why = BecomeNobody();
        if (!why.empty()) {
            const ssize_t ignored = write(2, why.data(), why.size());
            static_cast<void>(ignored);
            _exit(126);
        }
        execvp(Argv[0], Argv);
        _exit(127);
    }
    return 0;
}

}  // namespace unprivileged

#endif
