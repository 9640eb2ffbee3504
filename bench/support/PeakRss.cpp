// peak-rss FILE PROGRAM [ARGS...]: runs the program, writes its peak resident
// memory in KiB to FILE and exits as the program did.
//
// A process started straight from a benchmark reports at least the
// benchmark's own peak: exec records the peak of the memory it replaces, and
// a spawned child shares (or copies) the benchmark's. This small program
// starts the measured one from its own small memory instead.
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak-rss FILE PROGRAM [ARGS...]\n");
        return 125;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return 126;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0)
        return 126;
    if (std::FILE *file = std::fopen(argv[1], "w")) {
        std::fprintf(file, "%ld\n", usage.ru_maxrss);
        std::fclose(file);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
