#include "common/report.h"

#include "common/settings.h"

#include <cstdarg>
#include <cstdio>

namespace {

void print(const char* format, std::va_list arguments)
{
    std::vfprintf(stderr, format, arguments);
}

}  // namespace

int fail(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    print(format, arguments);
    va_end(arguments);
    return -1;
}

void statistic(int level, const char* format, ...)
{
    if (verbosity < level)
        return;
    std::va_list arguments;
    va_start(arguments, format);
    print(format, arguments);
    va_end(arguments);
}

void say(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    print(format, arguments);
    va_end(arguments);
}
