/* Loaded (LD_PRELOAD) into a serial server under test only. A pseudo-terminal has no modem
 * lines: it answers their ioctls with ENOTTY, and a server then never confirms DTR or RTS.
 * Here those ioctls succeed instead: the output lines are kept per process, and the input
 * lines (CTS, DSR, RI, DCD, as TIOCM_* bits in hex) are read from the file that
 * VANTREEL_MODEM_LINES names, so a test plays changes by rewriting it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>

static int output_lines = TIOCM_DTR | TIOCM_RTS;

static int input_lines(void)
{
    const char *path = getenv("VANTREEL_MODEM_LINES");
    if (path == NULL)
        return 0;
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return 0;
    unsigned int bits = 0;
    if (fscanf(file, "%x", &bits) != 1)
        bits = 0;
    fclose(file);
    return (int)bits & (TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR);
}

int ioctl(int fd, unsigned long request, ...)
{
    typedef int (*IoctlFunction)(int, unsigned long, ...);
    static IoctlFunction real_ioctl = NULL;
    if (real_ioctl == NULL)
        real_ioctl = (IoctlFunction)dlsym(RTLD_NEXT, "ioctl");
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);

    const int result = real_ioctl(fd, request, argument);
    if (result == 0 || (errno != ENOTTY && errno != EINVAL))
        return result;
    int *bits = argument;
    const int outputs = TIOCM_DTR | TIOCM_RTS;
    switch (request) {
    case TIOCMGET:
        *bits = output_lines | input_lines();
        return 0;
    case TIOCMSET:
        output_lines = *bits & outputs;
        return 0;
    case TIOCMBIS:
        output_lines |= *bits & outputs;
        return 0;
    case TIOCMBIC:
        output_lines &= ~(*bits & outputs);
        return 0;
    default:
        return result;
    }
}
