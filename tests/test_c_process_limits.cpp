// Tests of close_file_descriptors when the open-file limit is unlimited or cannot be read.
// Neither can be set up for real (the system refuses an unlimited descriptor limit), so this
// executable defines getrlimit, to which the library's call resolves: it answers as the test
// asks for the open-file limit and passes every other request to the system.
#include "c_process.h"

#include "log_capture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

enum class LimitAnswer { Real, Unlimited, Unreadable };

LimitAnswer gAnswer = LimitAnswer::Real;
long gOpenFileQueries = 0;

int realLimit(int resource, struct rlimit* limit)
{
    return int(::syscall(SYS_prlimit64, 0, resource, nullptr, limit));
}

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

}  // namespace

extern "C" int getrlimit(__rlimit_resource_t resource, struct rlimit* limit) noexcept
{
    if (resource != RLIMIT_NOFILE)
        return realLimit(resource, limit);
    gOpenFileQueries += 1;
    switch (gAnswer) {
    case LimitAnswer::Unlimited:
        limit->rlim_cur = limit->rlim_max = RLIM_INFINITY;
        return 0;
    case LimitAnswer::Unreadable:
        errno = EPERM;
        return -1;
    case LimitAnswer::Real:
        break;
    }
    return realLimit(resource, limit);
}

// Without a known limit, or with none at all, descriptors 0 to 1023 are closed and 1024 stays
// open; an unreadable limit is reported first.
TEST(ProcessCloseDescriptors, UnlimitedOrUnknownLimitsCloseTheFirst1024)
{
    struct rlimit real = {};
    ASSERT_EQ(realLimit(RLIMIT_NOFILE, &real), 0);
    if (real.rlim_max != RLIM_INFINITY && real.rlim_max < 1025)
        GTEST_SKIP() << "the hard open-file limit " << real.rlim_max
                     << " leaves no room for descriptor 1024";
    struct Case {
        const char* name;
        LimitAnswer answer;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"unlimited", LimitAnswer::Unlimited, {}},
        {"unreadable", LimitAnswer::Unreadable,
         veskutil_test::criticalMessage("close_file_descriptors: can't get file limit")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        veskutil_test::LogCapture capture;
        const int status = veskutil_test::runInChild([&]() {
            const struct rlimit roomy = {real.rlim_max, real.rlim_max};
            if (::setrlimit(RLIMIT_NOFILE, &roomy) != 0)
                return 10;
            if (::dup2(2, 5) != 5 || ::dup2(2, 1023) != 1023 || ::dup2(2, 1024) != 1024)
                return 11;
            gAnswer = c.answer;
            const long queries = gOpenFileQueries;
            close_file_descriptors();
            if (gOpenFileQueries == queries)
                return 12;  // the library did not ask this executable's getrlimit
            for (int fd : {0, 1, 2, 5, 1023}) {
                if (isOpen(fd))
                    return 20 + fd % 20;
            }
            return isOpen(1024) ? 0 : 13;
        });
        EXPECT_EQ(veskutil_test::exitStatusOf(status), 0);
        const std::vector<std::string> lines = capture.lines();
        std::vector<std::string> calls;
        for (const std::string& line : lines)
            calls.push_back(line.substr(line.find(' ') + 1));
        EXPECT_EQ(calls, c.logged);
    }
}
