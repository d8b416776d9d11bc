// child-usage: runs a command and prints what the kernel accounted to that command alone.
//
//     child-usage COMMAND [ARGUMENT ...]
//
// It forks, executes COMMAND (standard input, output and error on /dev/null), waits for it with
// wait4 and prints one line on its own standard output:
//
//     EXIT_STATUS USER_MICROSECONDS SYSTEM_MICROSECONDS MAX_RSS_KIB
//
// The figures are the command's own (and those of any children it waited for): this program's
// start-up is not in them. Linked statically and doing almost nothing before the fork, it leaves
// the child a resident-memory high-water mark of a few dozen KiB, which the kernel carries over
// the exec into the command's peak RSS; a child forked from a large process (a Python script)
// would start from that process's peak instead. Exit status: the command's, 126 when it could
// not be executed, 125 for a usage or system error.
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static long long microseconds(struct timeval t) {
    return (long long)t.tv_sec * 1000000 + t.tv_usec;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: child-usage COMMAND [ARGUMENT ...]\n", stderr);
        return 125;
    }
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        perror("child-usage");
        return 125;
    }
    const pid_t child = fork();
    if (child < 0) {
        perror("child-usage: fork");
        return 125;
    }
    if (child == 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[1], argv + 1);
        _exit(126);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) {
        perror("child-usage: wait4");
        return 125;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    printf("%d %lld %lld %ld\n", code, microseconds(usage.ru_utime), microseconds(usage.ru_stime),
           usage.ru_maxrss);
    return fflush(stdout) == 0 ? code : 125;
}
